// Checking the server base address. The address comes from the executable's
// slot, an environment variable or the command line, so it is parsed with
// the usual URL rules (scheme, "//" authority, path, query, fragment) and
// every part the program does not use is dropped.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "internal/api/api.h"
#include "internal/text/text.h"

namespace ostriva::api {
namespace {

constexpr std::string_view kInvalid = "sunucu adresi geçersiz";
constexpr std::string_view kNeedsHTTPS = "sunucu adresi https:// ile başlamalı";
constexpr std::string_view kHasPath = "sunucu adresinde yol olmamalı";

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  return (c | 0x20) - 'a' + 10;
}

// The parts of an address the check looks at.
struct URL {
  std::string scheme;  // lower case
  std::string host;    // host and port as written, percent escapes decoded
  std::string path;    // decoded
};

// Characters a host may hold besides letters, digits and escapes (and any
// byte of a non-ASCII character).
bool hostChar(char c) {
  if (isAlpha(c) || isDigit(c) || static_cast<unsigned char>(c) >= 0x80) return true;
  return std::string_view("!$&'()*+,;=:[]<>\"-_.~").find(c) != std::string_view::npos;
}

enum class Part { Host, Path, Fragment };

// Decodes percent escapes; nothing when one is malformed or the part holds
// a character it may not. A host may not spell an ASCII character as an
// escape, except "%25" (a zone's "%").
std::optional<std::string> unescape(std::string_view s, Part part) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    char c = s[i];
    if (c == '%') {
      if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) return std::nullopt;
      if (part == Part::Host && hexValue(s[i + 1]) < 8 && s.substr(i, 3) != "%25")
        return std::nullopt;
      out.push_back(static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2])));
      i += 3;
      continue;
    }
    if (part == Part::Host && !hostChar(c)) return std::nullopt;
    out.push_back(c);
    ++i;
  }
  return out;
}

// "" or ":" followed by digits only.
bool validOptionalPort(std::string_view p) {
  if (p.empty()) return true;
  if (p[0] != ':') return false;
  for (char c : p.substr(1))
    if (!isDigit(c)) return false;
  return true;
}

std::optional<std::string> parseHost(std::string_view host) {
  if (!host.empty() && host[0] == '[') {
    std::size_t close = host.rfind(']');
    if (close == std::string_view::npos) return std::nullopt;
    if (!validOptionalPort(host.substr(close + 1))) return std::nullopt;
  } else if (std::size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    if (!validOptionalPort(host.substr(colon))) return std::nullopt;
  }
  return unescape(host, Part::Host);
}

bool validUserinfo(std::string_view s) {
  for (char c : s) {
    if (isAlpha(c) || isDigit(c)) continue;
    if (std::string_view("-._:~!$&'()*+,;=%@").find(c) == std::string_view::npos) return false;
  }
  return true;
}

std::optional<URL> parseURL(std::string_view raw) {
  for (char c : raw)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;

  std::string_view rest = raw;
  std::string_view fragment;
  if (std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
    fragment = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
  }
  if (!unescape(fragment, Part::Fragment)) return std::nullopt;

  URL u;
  // A scheme is a letter followed by letters, digits, '+', '-' or '.', up to
  // the first ':'; anything else before a ':' means there is none.
  for (std::size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    if (isAlpha(c)) continue;
    if (isDigit(c) || c == '+' || c == '-' || c == '.') {
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return std::nullopt;
      u.scheme = text::lower(rest.substr(0, i));
      rest = rest.substr(i + 1);
    }
    break;
  }

  // A single '?' at the very end asks for an empty query.
  if (std::size_t q = rest.find('?'); q != std::string_view::npos) rest = rest.substr(0, q);

  // Without "//" there is no authority and so no host; the caller refuses
  // such an address whatever else it holds.
  if (rest.substr(0, 2) != "//") return u;
  std::string_view authority = rest.substr(2);
  rest = {};
  if (std::size_t slash = authority.find('/'); slash != std::string_view::npos) {
    rest = authority.substr(slash);
    authority = authority.substr(0, slash);
  }
  std::string_view hostPart = authority;
  if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    std::string_view userinfo = authority.substr(0, at);
    if (!validUserinfo(userinfo)) return std::nullopt;
    hostPart = authority.substr(at + 1);
  }
  std::optional<std::string> host = parseHost(hostPart);
  if (!host) return std::nullopt;
  u.host = std::move(*host);

  std::optional<std::string> path = unescape(rest, Part::Path);
  if (!path) return std::nullopt;
  u.path = std::move(*path);
  return u;
}

// The host without its port and without the brackets of an IPv6 literal.
std::string_view hostname(std::string_view hostPort) {
  std::string_view host = hostPort;
  if (std::size_t colon = host.rfind(':');
      colon != std::string_view::npos && validOptionalPort(host.substr(colon)))
    host = host.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  return host;
}

// Dotted decimal, four fields of 0 to 255 without leading zeros.
std::optional<std::array<std::uint8_t, 4>> parseIPv4(std::string_view s) {
  std::array<std::uint8_t, 4> out{};
  for (int field = 0; field < 4; ++field) {
    if (field > 0) {
      if (s.empty() || s[0] != '.') return std::nullopt;
      s.remove_prefix(1);
    }
    std::size_t n = 0;
    int v = 0;
    while (n < s.size() && n < 4 && isDigit(s[n])) v = v * 10 + (s[n++] - '0');
    if (n == 0 || n > 3 || v > 255 || (n > 1 && s[0] == '0')) return std::nullopt;
    out[field] = static_cast<std::uint8_t>(v);
    s.remove_prefix(n);
  }
  if (!s.empty()) return std::nullopt;
  return out;
}

// Eight groups of up to four hexadecimal digits, "::" standing for one or
// more zero groups, the last two groups optionally written as IPv4.
std::optional<std::array<std::uint8_t, 16>> parseIPv6(std::string_view s) {
  std::array<std::uint8_t, 16> out{};
  int ellipsis = -1;  // byte where "::" stands, if any
  int i = 0;          // bytes filled
  if (s.starts_with("::")) {
    ellipsis = 0;
    s.remove_prefix(2);
  }
  while (!s.empty() && i < 16) {
    std::size_t n = 0;
    unsigned v = 0;
    while (n < s.size() && n < 4 && isHex(s[n]))
      v = v * 16 + static_cast<unsigned>(hexValue(s[n++]));
    if (n == 0) return std::nullopt;
    if (n < s.size() && s[n] == '.') {
      if (i > 12) return std::nullopt;
      auto v4 = parseIPv4(s);
      if (!v4) return std::nullopt;
      for (int k = 0; k < 4; ++k) out[i + k] = (*v4)[k];
      i += 4;
      s = {};
      break;
    }
    if (n < s.size() && isHex(s[n])) return std::nullopt;  // more than four digits
    out[i] = static_cast<std::uint8_t>(v >> 8);
    out[i + 1] = static_cast<std::uint8_t>(v);
    i += 2;
    s.remove_prefix(n);
    if (s.empty()) break;
    if (s[0] != ':') return std::nullopt;
    s.remove_prefix(1);
    if (s.empty()) return std::nullopt;  // a lone ':' at the end
    if (s[0] == ':') {
      if (ellipsis >= 0) return std::nullopt;
      ellipsis = i;
      s.remove_prefix(1);
    }
  }
  if (!s.empty()) return std::nullopt;
  if (i < 16) {
    if (ellipsis < 0) return std::nullopt;
    int tail = i - ellipsis;
    for (int k = tail - 1; k >= 0; --k) out[16 - tail + k] = out[ellipsis + k];
    for (int k = ellipsis; k < 16 - tail; ++k) out[k] = 0;
  } else if (ellipsis >= 0) {
    return std::nullopt;  // "::" must stand for at least one group
  }
  return out;
}

}  // namespace

namespace detail {

bool isLoopbackHost(std::string_view host) {
  if (host == "localhost") return true;
  if (auto v4 = parseIPv4(host)) return (*v4)[0] == 127;
  auto v6 = parseIPv6(host);
  if (!v6) return false;
  const auto& b = *v6;
  bool zeroTen = true;
  for (int k = 0; k < 10; ++k) zeroTen = zeroTen && b[k] == 0;
  if (!zeroTen) return false;
  bool loopback6 = b[10] == 0 && b[11] == 0 && b[12] == 0 && b[13] == 0 && b[14] == 0 && b[15] == 1;
  bool mapped127 = b[10] == 0xff && b[11] == 0xff && b[12] == 127;
  return loopback6 || mapped127;
}

}  // namespace detail

Result<std::string> ValidateBase(std::string_view address) {
  std::string_view s = text::trimSpace(address);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);

  std::optional<URL> u = parseURL(s);
  if (!u || hostname(u->host).empty()) return Error(std::string(kInvalid));
  bool loopback = detail::isLoopbackHost(hostname(u->host));
  if (u->scheme != "https" && !(u->scheme == "http" && loopback))
    return Error(std::string(kNeedsHTTPS));
  if (!u->path.empty() && u->path != "/") return Error(std::string(kHasPath));
  return u->scheme + "://" + u->host;
}

}  // namespace ostriva::api
