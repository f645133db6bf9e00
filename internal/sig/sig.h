// The signature list: its JSON document, validation, the built-in list and
// the compiled Matcher that every scan step asks which signatures a name,
// path or file digest belongs to.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"

namespace ostriva::sig {

struct Signature {
  std::string ID;
  std::string Ad;
  std::string Kategori;
  std::int64_t Agirlik = 0;
  std::string Eslesme;
  std::vector<std::string> Desen;
  std::vector<std::string> Uzanti;
};

struct HashEntry {
  std::string SHA256;
  std::string Imza;
};

struct List {
  std::int64_t Surum = 0;
  std::vector<Signature> Imzalar;
  std::vector<HashEntry> Hash;
  std::vector<std::string> Beyaz;
};

class Matcher;

// Decodes and validates a signature list document (for example the body
// downloaded from the server). Never returns a partial Matcher.
Result<Matcher> Parse(std::string_view document);

// The Matcher of the list built into the program, compiled anew on each
// call. A built-in list that fails to compile ends the process with
// "gömülü imza listesi bozuk: <error>".
Matcher Default();

// The built-in document's bytes.
std::string_view builtinDocument();

}  // namespace ostriva::sig
