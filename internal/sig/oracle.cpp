/*
 * Finds a name's signatures the slow, literal way, as a reference for the real matcher. The base
 * name after the last slash or backslash is lower-cased, and every substring pattern is searched
 * in that whole key. Then the stem before the last dot is split into letter-and-digit tokens, and
 * each token is looked up in the word map. Both passes go through one accept step, so a signature
 * is returned once, at its first hit.
 */
#include "internal/sig/oracle.h"

#include <algorithm>
#include <set>

#include "internal/text/text.h"

namespace ostriva::sig::oracle {

std::vector<std::string> tokens(std::string_view s) {
  std::vector<std::string> out;
  std::string cur;
  for (std::size_t i = 0; i < s.size();) {
    text::Rune r = text::decodeRune(s, i);
    if (text::isLetter(r.cp) || text::isDigit(r.cp)) {
      cur.append(s.substr(i, r.len));
    } else if (!cur.empty()) {
      out.push_back(std::move(cur));
      cur.clear();
    }
    i += r.len;
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

std::vector<const Signature*> matchName(const Matcher& m, std::string_view name) {
  std::string_view base = name;
  if (auto slash = name.find_last_of("\\/"); slash != std::string_view::npos) {
    base = name.substr(slash + 1);
  }
  const std::string key = text::lower(base);
  if (key.empty()) return {};
  const auto dot = key.rfind('.');
  // With no dot the extension is "", which only a filter holding an empty entry accepts.
  const std::string ext = dot == std::string::npos ? std::string() : key.substr(dot);
  const std::string stem = dot == std::string::npos ? key : key.substr(0, dot);

  std::vector<const Signature*> result;
  std::set<std::string> taken;
  auto accept = [&](const Signature& s) {
    if (taken.count(s.ID) != 0) return;
    if (!s.Uzanti.empty() && std::find(s.Uzanti.begin(), s.Uzanti.end(), ext) == s.Uzanti.end()) {
      return;
    }
    taken.insert(s.ID);
    result.push_back(&s);
  };
  for (const auto& ap : m.alt()) {
    if (key.find(ap.pat) != std::string::npos) accept(m.list().Imzalar[ap.sig]);
  }
  if (!m.words().empty()) {
    for (const auto& tok : tokens(stem)) {
      auto it = m.words().find(tok);
      if (it == m.words().end()) continue;
      for (std::size_t sig : it->second) accept(m.list().Imzalar[sig]);
    }
  }
  return result;
}

}  // namespace ostriva::sig::oracle
