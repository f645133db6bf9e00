// The staff console at /yonetim/: plain pages rendered here, no script,
// one style sheet, under a Content-Security-Policy that allows nothing
// else. Reports come from players and are hostile: every value from one is
// shown as text, never placed in a script, a style or an address.
#include <algorithm>
#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "tools/sunucu/service.h"

namespace ostriva::sunucu {
namespace {

using json = nlohmann::json;

// The session cookie holds a random id; the store keeps only its SHA-256, looked up on every
// request after login.
constexpr std::string_view kSessionCookie = "otv_oturum";
// Holds the login form's token, checked against the form's hidden field because no session exists
// yet.
constexpr std::string_view kLoginCookie = "otv_giris";
// 12 hours (43200 s), used both for the stored expiry and for the cookie's Max-Age, so the two end
// together.
constexpr std::int64_t kSessionSeconds = 12 * 3600;
// Rows per page of the report list. The "Sonraki" link appears only when a page comes back full.
constexpr std::int64_t kPageSize = 50;
// Upper bound on the findings rows drawn for one report; the heaviest are kept and a notice states
// the full count.
constexpr std::size_t kShownFindings = 1000;
// Minimum password length for a new staff account, matched by the form's minlength of 10.
constexpr std::size_t kMinPassword = 10;

// ---- text -----------------------------------------------------------------

// Characters that would change how the text around them reads: controls,
// and the invisible marks that reorder or hide text.
bool hidden(char32_t c) {
  // Covers the C0 controls, DEL and the C1 controls, the zero-width and direction marks, the bidi
  // embeddings, overrides and isolates, the byte-order mark, and the line and paragraph
  // separators.
  return c < 0x20 || (c >= 0x7f && c <= 0x9f) || (c >= 0x200b && c <= 0x200f) ||
         (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069) || c == 0xfeff ||
         c == 0x2028 || c == 0x2029;
}

// One UTF-8 sequence at `i`: its code point and length, or U+FFFD and 1
// for a byte that starts no valid sequence.
std::pair<char32_t, std::size_t> decode(std::string_view s, std::size_t i) {
  // Reads bytes as unsigned so lead bytes of 0x80 and above compare correctly.
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return {c, 1};
  // Continuation bytes (0x80–0xBF) and the overlong leads 0xC0 and 0xC1 get n = 0 and become a
  // single U+FFFD. A sequence cut off at the end of the string is handled the same way.
  std::size_t n = c >= 0xf0 && c <= 0xf4 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c < 0xe0 ? 2 : 0;
  if (n == 0 || i + n > s.size()) return {0xfffd, 1};
  char32_t cp = c & (n == 2 ? 0x1f : n == 3 ? 0x0f : 0x07);
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xc0) != 0x80) return {0xfffd, 1};
    cp = cp << 6 | (b(i + k) & 0x3f);
  }
  // Rejects overlong 3- and 4-byte forms, code points above U+10FFFF, and UTF-16 surrogates. Each
  // rejected lead byte becomes one replacement character, and decoding resumes at the next byte.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10ffff)) ||
      (cp >= 0xd800 && cp <= 0xdfff))
    return {0xfffd, 1};
  return {cp, n};
}

// Text for an HTML element's content or a quoted attribute value.
std::string esc(std::string_view s) {
  std::string out;
  out.reserve(s.size() + s.size() / 8);
  for (std::size_t i = 0; i < s.size();) {
    auto [cp, n] = decode(s, i);
    if (hidden(cp)) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(cp));
      out += buf;
    } else if (cp == 0xfffd && n == 1) {
      out += "\xEF\xBF\xBD";
    } else if (cp == '&') {
      out += "&amp;";
    } else if (cp == '<') {
      out += "&lt;";
    } else if (cp == '>') {
      out += "&gt;";
    } else if (cp == '"') {
      out += "&quot;";
    } else if (cp == '\'') {
      out += "&#39;";
    } else {
      out.append(s.substr(i, n));
    }
    i += n;
  }
  return out;
}

// Keeps only the unreserved URL characters and percent-encodes every other byte in uppercase hex,
// so "a b/é" gives "a%20b%2F%C3%A9". Its output never needs HTML escaping.
std::string urlEncode(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Decodes form encoding: '+' becomes a space, and "%XY" with two hex digits becomes one byte. A
// '%' without two valid digits after it is kept as it is, so "a%2Bb+c" gives "a+b c" while "50%"
// stays "50%".
std::string urlDecode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size()) {
      auto hexv = [](char c) {
        return c >= '0' && c <= '9'   ? c - '0'
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                      : -1;
      };
      int hi = hexv(s[i + 1]), lo = hexv(s[i + 2]);
      if (hi < 0 || lo < 0) {
        out += s[i];
        continue;
      }
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

using Fields = std::map<std::string, std::string>;

// Splits on '&' and then on the first '='. Pairs with an empty name are dropped, the first value
// for a name wins, and a name with no '=' maps to "". For example, "a=1&a=2&b" gives {a: "1", b:
// ""}.
Fields parseForm(std::string_view s) {
  Fields out;
  while (!s.empty()) {
    std::size_t amp = s.find('&');
    std::string_view pair = s.substr(0, amp);
    std::size_t eq = pair.find('=');
    std::string name = urlDecode(pair.substr(0, eq));
    if (!name.empty() && !out.contains(name))
      out[name] = eq == std::string_view::npos ? "" : urlDecode(pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    s.remove_prefix(amp + 1);
  }
  return out;
}

// Strips only spaces and tabs, the whitespace allowed around Cookie header pairs.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Returns the value of the first "name=value" pair whose name matches exactly, or "" when none
// does. An absent cookie and an empty value therefore look the same to callers.
std::string cookie(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    std::size_t semi = header.find(';');
    std::string_view part = trim(header.substr(0, semi));
    std::size_t eq = part.find('=');
    if (eq != std::string_view::npos && part.substr(0, eq) == name)
      return std::string(part.substr(eq + 1));
    if (semi == std::string_view::npos) break;
    header.remove_prefix(semi + 1);
  }
  return "";
}

// The fields of a multipart/form-data body (the list upload).
Fields parseMultipart(std::string_view contentType, std::string_view body) {
  // Needs a boundary parameter. Surrounding quotes are removed, and anything after a ';' is
  // dropped.
  Fields out;
  std::size_t at = contentType.find("boundary=");
  if (at == std::string_view::npos) return out;
  std::string_view boundary = contentType.substr(at + 9);
  boundary = boundary.substr(0, boundary.find(';'));
  boundary = trim(boundary);
  if (boundary.size() >= 2 && boundary.front() == '"' && boundary.back() == '"')
    boundary = boundary.substr(1, boundary.size() - 2);
  if (boundary.empty()) return out;
  const std::string delim = "\r\n--" + std::string(boundary);
  // A leading CRLF is added so the first delimiter, which has no CRLF before it in the body,
  // matches the same "\r\n--boundary" pattern as every later one.
  std::string text = "\r\n" + std::string(body);
  std::size_t pos = text.find(delim);
  while (pos != std::string::npos) {
    std::size_t start = pos + delim.size();
    // A delimiter followed by "--" is the closing one, and a part with no later delimiter is
    // ignored.
    if (text.compare(start, 2, "--") == 0) break;
    std::size_t next = text.find(delim, start);
    if (next == std::string::npos) break;
    std::string_view part = std::string_view(text).substr(start, next - start);
    if (part.starts_with("\r\n")) part.remove_prefix(2);
    // A part's headers end at the first blank line. The name comes from the first name="..." in
    // them, and the value is every byte up to the CRLF before the next delimiter. The first part
    // with a given name wins.
    std::size_t end = part.find("\r\n\r\n");
    if (end != std::string_view::npos) {
      std::string_view headers = part.substr(0, end);
      std::size_t n = headers.find("name=\"");
      if (n != std::string_view::npos) {
        std::string_view rest = headers.substr(n + 6);
        std::string name(rest.substr(0, rest.find('"')));
        if (!out.contains(name)) out[name] = std::string(part.substr(end + 4));
      }
    }
    pos = next;
  }
  return out;
}

// ORs together the XOR of every byte pair instead of stopping at the first difference, so
// equal-length tokens take the same time to compare. Empty never matches, so a missing form field
// and a missing cookie, both "", are not taken as equal.
bool sameToken(const std::string& a, const std::string& b) {
  if (a.size() != b.size() || a.empty()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::int64_t unixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Accepts digits only, with no sign or spaces. The 12-digit cap keeps the value below 10^12, so
// the accumulation cannot overflow before the range check. For example, "007" gives 7, and "-1" or
// "" give nullopt.
std::optional<std::int64_t> number(std::string_view s, std::int64_t lo, std::int64_t hi) {
  if (s.empty() || s.size() > 12) return std::nullopt;
  std::int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  if (v < lo || v > hi) return std::nullopt;
  return v;
}

// Checks only the YYYY-MM-DD shape; a month of 13 or a day of 99 still passes.
bool isDate(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// Same rule as the report checker's machine test: 16 lowercase hexadecimal characters.
bool isMachine(std::string_view s) {
  return s.size() == 16 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// ---- pages ----------------------------------------------------------------

constexpr std::string_view kStyle = R"(:root{color-scheme:light dark;--k:#8882}
body{font:15px/1.45 system-ui,sans-serif;margin:0}
header{display:flex;flex-wrap:wrap;gap:.2em 1em;align-items:center;padding:.6em 1em;border-bottom:1px solid var(--k)}
header strong{margin-right:1em}header form{margin-left:auto}
main{padding:1em;max-width:80em}
table{border-collapse:collapse;margin:.5em 0 1.5em}
th,td{border:1px solid var(--k);padding:.25em .5em;text-align:left;vertical-align:top}
td{overflow-wrap:anywhere;max-width:40em;white-space:pre-wrap}
.uyari{border-left:4px solid #c33;padding:.3em .8em}
.tamam{border-left:4px solid #3a3;padding:.3em .8em}
.temiz{font-size:1.3em;font-weight:bold}
.guclu{font-weight:bold;color:#c33}.orta{color:#c80}
form.satir{display:inline}
label{display:block;margin:.4em 0}
input,button{font:inherit}
)";

// An empty `staff` means no navigation or logout form is drawn, as on the login and error pages.
// `body` is inserted raw by render.
struct Page {
  std::string title, staff, csrf, body;
  int status = 200;
};

// The policy allows only the console's own stylesheet, images and form targets, and forbids
// framing. HSTS is sent only over TLS, where the browser honours it.
void secure(Answer& a, bool tls) {
  a.headers.emplace_back("Content-Security-Policy",
                         "default-src 'none'; style-src 'self'; img-src 'self'; "
                         "form-action 'self'; frame-ancestors 'none'; base-uri 'none'");
  a.headers.emplace_back("X-Content-Type-Options", "nosniff");
  a.headers.emplace_back("X-Frame-Options", "DENY");
  // Not no-referrer: under it the browser sends "Origin: null" with the
  // console's own forms, and the origin check below could not tell them.
  a.headers.emplace_back("Referrer-Policy", "same-origin");
  a.headers.emplace_back("Cache-Control", "no-store");
  if (tls) a.headers.emplace_back("Strict-Transport-Security", "max-age=31536000");
}

// Only the title and staff name are escaped here; `body` goes in as given, so each caller must
// escape any report or user value it places in it.
Answer render(const Page& p, bool tls) {
  std::string h =
      "<!doctype html><html lang=\"tr\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width\">"
      "<title>" +
      esc(p.title) +
      " · Ostriva yönetim</title><link rel=\"stylesheet\" href=\"/yonetim/stil.css\"></head>"
      "<body><header><strong>Ostriva yönetim</strong>";
  if (!p.staff.empty()) {
    h += "<nav><a href=\"/yonetim/kod\">Kod sorgula</a> · <a href=\"/yonetim/raporlar\">Son "
         "raporlar</a> · <a href=\"/yonetim/imza\">İmza listesi</a> · <a "
         "href=\"/yonetim/indirme\">İndirme</a> · <a href=\"/yonetim/yetkililer\">Yetkililer</a>"
         "</nav><form method=\"post\" action=\"/yonetim/cikis\"><input type=\"hidden\" "
         "name=\"csrf\" value=\"" +
         esc(p.csrf) + "\"><button>Çıkış (" + esc(p.staff) + ")</button></form>";
  }
  h += "</header><main><h1>" + esc(p.title) + "</h1>" + p.body + "</main></body></html>";
  Answer a{p.status, std::move(h), ""};
  a.contentType = "text/html; charset=utf-8";
  secure(a, tls);
  return a;
}

// A 303 makes the browser follow with a GET, so reloading after a POST does not resend the form.
Answer redirect(const std::string& to) {
  Answer a{303, "", ""};
  a.contentType = "text/plain; charset=utf-8";
  a.headers.emplace_back("Location", to);
  a.headers.emplace_back("Cache-Control", "no-store");
  return a;
}

// Path limits the cookie to the console, and SameSite=Strict keeps it off requests started by
// other sites. An empty value with maxAge 0 deletes it, and Secure is added only over TLS.
std::string cookieLine(std::string_view name, const std::string& value, std::int64_t maxAge,
                       bool tls) {
  return std::string(name) + "=" + value + "; Path=/yonetim/; Max-Age=" + std::to_string(maxAge) +
         "; HttpOnly; SameSite=Strict" + (tls ? "; Secure" : "");
}

std::string hiddenCsrf(const std::string& token) {
  return "<input type=\"hidden\" name=\"csrf\" value=\"" + esc(token) + "\">";
}

// Gives the display text for a string, a boolean ("evet" or "hayır") or an integer. A missing key,
// a non-object, a floating number, null, an array or an object all give "".
std::string str(const json& obj, const char* key) {
  if (!obj.is_object()) return "";
  auto it = obj.find(key);
  if (it == obj.end()) return "";
  if (it->is_string()) return it->get<std::string>();
  if (it->is_boolean()) return it->get<bool>() ? "evet" : "hayır";
  if (it->is_number_integer()) return std::to_string(it->get<std::int64_t>());
  return "";
}

// Cut-offs: 80 and above is güçlü, 40 to 79 is orta, anything lower is zayıf. strengthClass uses
// the same cut-offs to pick the row's style class.
const char* strength(std::int64_t w) { return w >= 80 ? "güçlü" : w >= 40 ? "orta" : "zayıf"; }
const char* strengthClass(std::int64_t w) { return w >= 80 ? "guclu" : w >= 40 ? "orta" : "zayif"; }

// Adds the Turkish letters for display. Any other word is returned as it is and escaped by the
// caller.
std::string statusWord(const std::string& w) {
  if (w == "tamam") return "tamam";
  if (w == "kismi") return "kısmi";
  if (w == "hata") return "hata";
  if (w == "atlandi") return "atlandı";
  return w;
}

// The code goes into the link's query through urlEncode and into the visible text through esc.
// Highest weight and finding count come from the stored summary rather than from reparsing the
// report.
std::string reportRows(const std::vector<Store::Row>& rows) {
  if (rows.empty()) return "<p>Kayıt yok.</p>";
  std::string h =
      "<table><thead><tr><th>Kod</th><th>Alındı (UTC)</th><th>En yüksek ağırlık</th>"
      "<th>Bulgu</th></tr></thead><tbody>";
  for (const Store::Row& r : rows) {
    h += "<tr><td><a href=\"/yonetim/kod?kod=" + urlEncode(r.code) + "\">" + esc(r.code) +
         "</a></td><td>" + esc(r.time) + "</td><td>" + std::to_string(r.summary.highest) +
         "</td><td>" + std::to_string(r.summary.findings) + "</td></tr>";
  }
  return h + "</tbody></table>";
}

}  // namespace

// Builds a plain-text summary line that is not HTML-escaped. It gives the highest weight among
// findings with a known signature, then the distinct signature names by descending weight, with a
// stable sort that keeps ties in first-seen order. At most 10 names are listed, so 12 distinct
// names give ten plus " ve 2 imza daha". It also counts the findings with no listed signature, and
// adds the console link only when a public address is set.
std::string notice(const std::string& code, std::string_view report, const sig::Matcher& list,
                   const std::string& publicAddress) {
  json doc = json::parse(report, nullptr, false);
  std::vector<std::pair<std::int64_t, std::string>> found;
  std::size_t unknown = 0;
  std::int64_t highest = 0;
  // A report that does not parse, or that has no findings list, gives highest 0 and no names.
  if (doc.is_object() && doc.contains("bulgular") && doc["bulgular"].is_array()) {
    for (const json& f : doc["bulgular"]) {
      const sig::Signature* s = list.ByID(str(f, "imza"));
      if (s == nullptr) {
        ++unknown;
        continue;
      }
      highest = std::max(highest, s->Agirlik);
      // Dedupes by name, so several findings of one signature are listed once, at that signature's
      // weight.
      if (std::none_of(found.begin(), found.end(),
                       [&](const auto& p) { return p.second == s->Ad; }))
        found.emplace_back(s->Agirlik, s->Ad);
    }
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::string text = "Ostriva: " + code + " raporunda en yüksek ağırlık " +
                     std::to_string(highest) + ". İmzalar: ";
  constexpr std::size_t kNames = 10;
  for (std::size_t i = 0; i < found.size() && i < kNames; ++i)
    text += (i ? ", " : "") + found[i].second;
  if (found.size() > kNames) text += " ve " + std::to_string(found.size() - kNames) + " imza daha";
  if (unknown > 0)
    text += std::string(found.empty() ? "" : "; ") + std::to_string(unknown) +
            " bulgu listede olmayan imzayla";
  text += ".";
  if (!publicAddress.empty()) text += " " + publicAddress + "/yonetim/kod?kod=" + code;
  return text;
}

// Order matters: method check, the stylesheet (needing no login), the cross-site origin check,
// form parsing, and the login page. Every other path then needs a stored session and, for a POST,
// that session's CSRF token before any handler runs. A path and method pair that matches nothing
// gives a 404 page.
Answer Service::console(const Request& r) {
  // The query is cut off before routing, so "/yonetim/kod?kod=x" routes as "/yonetim/kod".
  const std::string_view path = std::string_view(r.target).substr(0, r.target.find('?'));
  const std::string query =
      r.target.find('?') == std::string::npos ? "" : r.target.substr(r.target.find('?') + 1);
  const bool post = r.method == "POST";
  if (r.method != "GET" && !post) return render({"Yöntem desteklenmiyor", "", "", "", 405}, r.tls);

  // Served before the session check so the login page can load its style, and without the HTML
  // security headers.
  if (path == "/yonetim/stil.css") {
    Answer a{200, std::string(kStyle), ""};
    a.contentType = "text/css; charset=utf-8";
    a.headers.emplace_back("X-Content-Type-Options", "nosniff");
    return a;
  }

  // A form posted from another site is refused even before its token is
  // looked at. ("null" comes from privacy settings and sandboxed frames:
  // the token decides.)
  if (post && !r.origin.empty() && r.origin != "null") {
    std::string_view o = r.origin;
    o.remove_prefix(
        std::min(o.size(), o.find("://") == std::string_view::npos ? o.size() : o.find("://") + 3));
    if (o != r.host)
      return render({"İstek reddedildi", "", "", "<p>Başka bir siteden gelen form.</p>", 403},
                    r.tls);
  }
  // Multipart bodies come only from the list upload form; other POST bodies are read as
  // URL-encoded, and a GET gets no fields.
  Fields form = post ? (r.contentType.starts_with("multipart/form-data")
                            ? parseMultipart(r.contentType, r.body)
                            : parseForm(r.body))
                     : Fields{};

  if (path == "/yonetim/giris") {
    const std::string loginToken = cookie(r.cookie, kLoginCookie);
    // Every rendering of the login form mints a new token and sets it as a cookie valid for 3600
    // seconds. A form left open past that, or from an older page, then fails the check below.
    auto loginPage = [&](int status, const std::string& message) {
      const std::string token = randomToken();
      std::string body;
      if (!message.empty()) body += "<p class=\"uyari\">" + esc(message) + "</p>";
      body += "<form method=\"post\" action=\"/yonetim/giris\">" + hiddenCsrf(token) +
              "<label>Ad <input name=\"ad\" autocomplete=\"username\" required></label>"
              "<label>Parola <input name=\"parola\" type=\"password\" "
              "autocomplete=\"current-password\" required></label><button>Giriş</button></form>";
      Answer a = render({"Giriş", "", "", body, status}, r.tls);
      a.headers.emplace_back("Set-Cookie", cookieLine(kLoginCookie, token, 3600, r.tls));
      return a;
    };
    if (!post) return loginPage(200, "");
    if (!sameToken(form["csrf"], loginToken))
      return loginPage(403, "Oturum formu geçersiz ya da süresi dolmuş; yeniden deneyin.");
    const std::string name = form["ad"];
    const auto now = Throttle::Clock::now();
    const std::string byClient = "istemci " + r.client, byName = "ad " + name;
    // Failures are counted both by client address and by name, and the longer of the two waits
    // applies, so neither switching names nor switching addresses avoids the limit.
    const std::int64_t wait = std::max(throttle_.wait(byClient, now), throttle_.wait(byName, now));
    if (wait > 0)
      return loginPage(429, "Çok fazla başarısız deneme. " + std::to_string(wait) +
                                " saniye sonra yeniden deneyin.");
    // Names that fail validStaffName never reach the store and are treated exactly like an unknown
    // name.
    Result<std::optional<std::string>> hash =
        validStaffName(name) ? store_.staffHash(name)
                             : Result<std::optional<std::string>>(std::nullopt);
    if (!hash.ok()) return loginPage(500, "Veritabanı okunamadı.");
    // An unknown name costs as much time as a wrong password.
    static const std::string decoy = hashPassword(randomToken());
    // verifyPassword runs before the has_value test so the hashing happens for unknown names too;
    // the decoy alone can never produce ok.
    const bool ok = verifyPassword(hash.value() ? *hash.value() : decoy, form["parola"]) &&
                    hash.value().has_value();
    if (!ok) {
      throttle_.failed(byClient, now);
      // Only well-formed names get a per-name failure counter.
      if (validStaffName(name)) throttle_.failed(byName, now);
      return loginPage(401, "Ad ya da parola yanlış.");
    }
    throttle_.succeeded(byClient);
    throttle_.succeeded(byName);
    // The browser gets `id`, and the store gets only its SHA-256. Each session also gets its own
    // CSRF token and expires kSessionSeconds from now.
    const std::string id = randomToken();
    if (Error e =
            store_.addSession(sha256Hex(id), {name, randomToken(), unixNow() + kSessionSeconds}))
      return loginPage(500, "Oturum açılamadı.");
    store_.log(nowUTC(), name, "giriş yaptı");
    Answer a = redirect("/yonetim/kod");
    a.headers.emplace_back("Set-Cookie", cookieLine(kSessionCookie, id, kSessionSeconds, r.tls));
    // Deletes the login cookie now that a session exists.
    a.headers.emplace_back("Set-Cookie", cookieLine(kLoginCookie, "", 0, r.tls));
    return a;
  }

  // Every other page needs a session.
  const std::string sid = cookie(r.cookie, kSessionCookie);
  std::optional<Store::Session> session;
  if (!sid.empty()) {
    // The store matches the hashed id and judges expiry against the current time; an empty or
    // unknown cookie leaves `session` empty.
    Result<std::optional<Store::Session>> s = store_.session(sha256Hex(sid), unixNow());
    if (!s.ok()) return render({"Hata", "", "", "<p>Veritabanı okunamadı.</p>", 500}, r.tls);
    session = s.value();
  }
  if (!session) {
    // A POST without a session gets a 403 page rather than a redirect, so the form is dropped
    // instead of being replayed after login.
    if (post)
      return render(
          {"Oturum gerekli", "", "", "<p><a href=\"/yonetim/giris\">Giriş yapın</a>.</p>", 403},
          r.tls);
    return redirect("/yonetim/giris");
  }
  const std::string& staff = session->name;
  // Every state-changing request after login must carry the session's own token in its "csrf"
  // field, including the list upload.
  if (post && !sameToken(form["csrf"], session->csrf))
    return render({"İstek reddedildi", staff, session->csrf,
                   "<p class=\"uyari\">Form belirteci geçersiz; sayfayı yenileyip yeniden "
                   "deneyin.</p>",
                   403},
                  r.tls);
  auto page = [&](std::string title, std::string body, int status = 200) {
    return render({std::move(title), staff, session->csrf, std::move(body), status}, r.tls);
  };
  Fields q = parseForm(query);

  if (path == "/yonetim/cikis" && post) {
    // The session row is removed and the cookie cleared, so the old id cannot be used again.
    store_.removeSession(sha256Hex(sid));
    store_.log(nowUTC(), staff, "çıkış yaptı");
    Answer a = redirect("/yonetim/giris");
    a.headers.emplace_back("Set-Cookie", cookieLine(kSessionCookie, "", 0, r.tls));
    return a;
  }

  if ((path == "/yonetim" || path == "/yonetim/") && !post) return redirect("/yonetim/kod");

  // The typed code is echoed back escaped in the form. It is normalized before lookup so lowercase
  // letters, spaces or a missing prefix still find the report, and each opened report is written
  // to the staff log.
  if (path == "/yonetim/kod" && !post) {
    std::string lookup =
        "<form method=\"get\" action=\"/yonetim/kod\"><label>Oyuncunun kodu <input name=\"kod\" "
        "value=\"" +
        esc(q["kod"]) +
        "\" placeholder=\"OTV-XXXX-XXXX\" required></label><button>Aç</button></form>";
    if (q["kod"].empty()) return page("Kod sorgula", lookup);
    const std::string code = normalizeCode(q["kod"]);
    if (code.empty())
      return page("Kod sorgula", lookup + "<p class=\"uyari\">Bu bir Ostriva kodu değil.</p>", 400);
    Result<std::optional<Store::Row>> row = store_.report(code);
    if (!row.ok())
      return page("Kod sorgula", lookup + "<p class=\"uyari\">Veritabanı okunamadı.</p>", 500);
    if (!row.value())
      return page("Kod sorgula",
                  lookup + "<p class=\"uyari\">" + esc(code) + " koduyla bir rapor yok.</p>", 404);
    const Store::Row& rep = *row.value();
    store_.log(nowUTC(), staff, "raporu görüntüledi: " + rep.code);
    json doc = json::parse(rep.json, nullptr, false);
    // A stored report that no longer parses is shown with blank fields instead of an error.
    if (!doc.is_object()) doc = json::object();
    const json sys = doc.value("sistem", json::object());
    std::string h = lookup + "<h2>" + esc(rep.code) + "</h2><table><tbody>";
    auto row2 = [&](const std::string& k, const std::string& v) {
      h += "<tr><th>" + esc(k) + "</th><td>" + esc(v) + "</td></tr>";
    };
    row2("Alındı (UTC)", rep.time);
    row2("Program sürümü", str(doc, "surum"));
    row2("İmza listesi sürümü", str(doc, "imza_surumu"));
    row2("Tarama başlangıcı", str(doc, "baslangic"));
    row2("Süre (sn)", str(doc, "sure_sn"));
    row2("Tamamlandı", str(doc, "tamamlandi"));
    row2("İşletim sistemi", str(sys, "os"));
    row2("Yönetici hakları", str(sys, "yonetici"));
    row2("Dil", str(sys, "dil"));
    h += "<tr><th>Makine</th><td>";
    // The machine is linked only when the stored summary holds a well-formed 16-hex id; otherwise
    // the raw value is shown as escaped text.
    if (!rep.summary.machine.empty())
      h += "<a href=\"/yonetim/makine?no=" + urlEncode(rep.summary.machine) + "\">" +
           esc(rep.summary.machine) + "</a> (makine geçmişi)";
    else
      h += esc(str(sys, "makine"));
    h += "</td></tr>";
    const json fivem = doc.value("fivem", json::object());
    row2("FiveM bulundu", str(fivem, "bulundu"));
    if (!str(fivem, "yol").empty()) row2("FiveM klasörü", str(fivem, "yol"));
    if (!str(fivem, "gta_yolu").empty()) row2("GTA V klasörü", str(fivem, "gta_yolu"));
    const json stats = doc.value("istatistik", json::object());
    row2("Taranan dosya", str(stats, "dosya_taranan"));
    row2("Özeti alınan dosya", str(stats, "hash_alinan"));
    row2("Sürücü ve hizmet", str(stats, "suruculer"));
    row2("Çalıştırma kaydı", str(stats, "calistirilan"));
    row2("Yüklü program", str(stats, "programlar"));
    row2("Çalışan işlem", str(stats, "islemler"));
    h += "</tbody></table><h2>Adımlar</h2><table><thead><tr><th>Adım</th><th>Durum</th>"
         "<th>Not</th><th>Süre (sn)</th></tr></thead><tbody>";
    if (doc.contains("moduller") && doc["moduller"].is_array())
      for (const json& m : doc["moduller"])
        h += "<tr><td>" + esc(str(m, "ad")) + "</td><td>" + esc(statusWord(str(m, "durum"))) +
             "</td><td>" + esc(str(m, "not")) + "</td><td>" + esc(str(m, "sure_sn")) + "</td></tr>";
    h += "</tbody></table><h2>Bulgular</h2>";
    // Holding the shared_ptr keeps this matcher, and the Signature pointers taken from it, alive
    // even if another request switches the served list meanwhile.
    std::shared_ptr<const List> l = list();
    struct Shown {
      std::int64_t weight;
      const json* f;
      const sig::Signature* s;
    };
    std::vector<Shown> shown;
    // Findings whose signature is not in the list get weight 0, and the stable sort keeps report
    // order among equal weights.
    if (doc.contains("bulgular") && doc["bulgular"].is_array())
      for (const json& f : doc["bulgular"]) {
        const sig::Signature* s = l->matcher.ByID(str(f, "imza"));
        shown.push_back({s ? s->Agirlik : 0, &f, s});
      }
    std::stable_sort(shown.begin(), shown.end(),
                     [](const Shown& a, const Shown& b) { return a.weight > b.weight; });
    if (shown.empty()) {
      h += "<p class=\"temiz tamam\">temiz</p>";
    } else {
      if (shown.size() > kShownFindings)
        h += "<p class=\"uyari\">" + std::to_string(shown.size()) + " bulgudan en ağır " +
             std::to_string(kShownFindings) + " tanesi gösteriliyor.</p>";
      h += "<table><thead><tr><th>Ağırlık</th><th>Güç</th><th>İmza</th><th>Kategori</th>"
           "<th>Kaynak</th><th>Değer</th><th>Ayrıntı</th><th>Silinmiş</th><th>Zaman</th></tr>"
           "</thead><tbody>";
      for (std::size_t i = 0; i < shown.size() && i < kShownFindings; ++i) {
        const Shown& s = shown[i];
        const json& f = *s.f;
        h += std::string("<tr class=\"") + strengthClass(s.weight) + "\"><td>" +
             std::to_string(s.weight) + "</td><td>" + strength(s.weight) + "</td><td>" +
             esc(s.s ? s.s->Ad : str(f, "imza") + " (listede yok)") + "</td><td>" +
             esc(s.s ? s.s->Kategori : "") + "</td><td>" + esc(str(f, "kaynak")) + "</td><td>" +
             esc(str(f, "deger")) + "</td><td>" + esc(str(f, "detay")) + "</td><td>" +
             (f.value("silinmis", false) == true ? "evet" : "") + "</td><td>" +
             esc(str(f, "zaman")) + "</td></tr>";
      }
      h += "</tbody></table>";
    }
    return page("Kod sorgula", h);
  }

  if (path == "/yonetim/raporlar" && !post) {
    Store::Filter f;
    f.limit = kPageSize;
    // The page number runs from 1 to 1000000 and defaults to 1; page 3 gives offset 100.
    // Out-of-range or malformed filter values are ignored instead of rejected.
    const std::int64_t pageNo = number(q["sayfa"], 1, 1000000).value_or(1);
    f.offset = (pageNo - 1) * kPageSize;
    if (auto w = number(q["en_az"], 0, 1000000000)) f.minWeight = *w;
    if (isDate(q["bas"])) f.from = q["bas"];
    if (isDate(q["bit"])) f.to = q["bit"];
    Result<std::vector<Store::Row>> rows = store_.recent(f);
    if (!rows.ok())
      return page("Son raporlar", "<p class=\"uyari\">Veritabanı okunamadı.</p>", 500);
    std::string h =
        "<form method=\"get\" action=\"/yonetim/raporlar\"><label>En yüksek ağırlık en az "
        "<input name=\"en_az\" type=\"number\" min=\"0\" value=\"" +
        (f.minWeight >= 0 ? std::to_string(f.minWeight) : "") +
        "\"></label><label>Başlangıç tarihi <input name=\"bas\" type=\"date\" value=\"" +
        esc(f.from) + "\"></label><label>Bitiş tarihi <input name=\"bit\" type=\"date\" value=\"" +
        esc(f.to) + "\"></label><button>Süz</button></form>" + reportRows(rows.value());
    // Carries the current filters into the paging links. It is built only from validated values,
    // and then escaped once for the attribute, which turns each "&" into "&amp;".
    std::string keep = "&en_az=" + (f.minWeight >= 0 ? std::to_string(f.minWeight) : "") +
                       "&bas=" + urlEncode(f.from) + "&bit=" + urlEncode(f.to);
    h += "<p>Sayfa " + std::to_string(pageNo);
    if (pageNo > 1)
      h += " · <a href=\"/yonetim/raporlar?sayfa=" + std::to_string(pageNo - 1) + esc(keep) +
           "\">Önceki</a>";
    // The next link appears when the page is full, so a last page of exactly 50 rows still links
    // to an empty one.
    if (static_cast<std::int64_t>(rows->size()) == kPageSize)
      h += " · <a href=\"/yonetim/raporlar?sayfa=" + std::to_string(pageNo + 1) + esc(keep) +
           "\">Sonraki</a>";
    return page("Son raporlar", h + "</p>");
  }

  if (path == "/yonetim/makine" && !post) {
    const std::string id = q["no"];
    if (!isMachine(id))
      return page("Makine geçmişi", "<p class=\"uyari\">Makine kimliği geçersiz.</p>", 400);
    Result<std::vector<Store::Row>> rows = store_.byMachine(id);
    if (!rows.ok())
      return page("Makine geçmişi", "<p class=\"uyari\">Veritabanı okunamadı.</p>", 500);
    return page("Makine geçmişi", "<p>Makine <code>" + esc(id) +
                                      "</code>: " + std::to_string(rows->size()) +
                                      " rapor, en yenisi üstte.</p>" + reportRows(rows.value()));
  }

  if (path == "/yonetim/imza") {
    std::string message;
    int status = 200;
    // The upload is parsed before the empty check, but an empty file still reports "Dosya
    // seçilmedi". A list that does not parse is never stored, and one that parses is stored first
    // and only then made the served list.
    if (post) {
      const std::string& doc = form["dosya"];
      Result<sig::Matcher> m = sig::Parse(doc);
      if (doc.empty()) {
        message = "<p class=\"uyari\">Dosya seçilmedi.</p>";
        status = 400;
      } else if (!m.ok()) {
        message = "<p class=\"uyari\">Liste reddedildi: " + esc(m.error().text()) + "</p>";
        status = 400;
      } else {
        Result<std::int64_t> n = store_.addList(nowUTC(), staff, m->Version(), doc);
        // A failed store write skips setList; either failure is shown with status 500 and nothing
        // is logged.
        Error e = n.ok() ? setList(n.value()) : n.error();
        if (e) {
          message = "<p class=\"uyari\">" + esc(e.text()) + "</p>";
          status = 500;
        } else {
          store_.log(nowUTC(), staff,
                     "imza listesi yükledi: kayıt " + std::to_string(n.value()) + ", sürüm " +
                         std::to_string(m->Version()));
          message = "<p class=\"tamam\">Liste yüklendi ve sunuluyor (sürüm " +
                    std::to_string(m->Version()) + ").</p>";
        }
      }
    }
    // Read after any upload, so the page already names the newly served list.
    std::shared_ptr<const List> l = list();
    Result<std::vector<Store::ListRow>> all = store_.lists();
    std::string h = message + "<p>Sunulan liste: kayıt " + std::to_string(l->number) + ", sürüm " +
                    std::to_string(l->matcher.Version()) + ", " +
                    std::to_string(l->matcher.list().Imzalar.size()) +
                    " imza.</p><form method=\"post\" action=\"/yonetim/imza\" "
                    "enctype=\"multipart/form-data\">" +
                    hiddenCsrf(session->csrf) +
                    "<label>Yeni liste (JSON) <input type=\"file\" name=\"dosya\" "
                    "accept=\".json,application/json\" required></label><button>Yükle</button>"
                    "</form><h2>Sürümler</h2><table><thead><tr><th>Kayıt</th><th>Sürüm</th>"
                    "<th>Zaman (UTC)</th><th>Yükleyen</th><th></th></tr></thead><tbody>";
    if (all.ok())
      for (const Store::ListRow& row : all.value()) {
        h += "<tr><td>" + std::to_string(row.number) + "</td><td>" + std::to_string(row.version) +
             "</td><td>" + esc(row.time) + "</td><td>" + esc(row.by) + "</td><td>";
        // Only lists other than the one being served get a restore button, each posting its record
        // number with the session's token.
        if (row.number == l->number)
          h += "sunuluyor";
        else
          h += "<form class=\"satir\" method=\"post\" action=\"/yonetim/imza/geri\">" +
               hiddenCsrf(session->csrf) + "<input type=\"hidden\" name=\"no\" value=\"" +
               std::to_string(row.number) + "\"><button>Geri yükle</button></form>";
        h += "</td></tr>";
      }
    return page("İmza listesi", h + "</tbody></table>", status);
  }

  if (path == "/yonetim/imza/geri" && post) {
    // The record number must be a positive integer; setList decides whether such a record exists.
    // *n is only read once e is empty, which requires n.
    auto n = number(form["no"], 1, INT64_MAX / 10);
    Error e = n ? setList(*n) : Error("kayıt numarası geçersiz");
    if (e) return page("İmza listesi", "<p class=\"uyari\">" + esc(e.text()) + "</p>", 400);
    store_.log(nowUTC(), staff, "imza listesini geri yükledi: kayıt " + std::to_string(*n));
    return redirect("/yonetim/imza");
  }

  if (path == "/yonetim/indirme" && !post) {
    std::string h;
    // The link is offered only when the server was started with a public address, since the
    // downloaded program reports to that address.
    if (config_.publicAddress.empty()) {
      h = "<p class=\"uyari\">İndirme kapalı: sunucuyu <code>--genel-adres "
          "https://...</code> ile başlatın.</p>";
    } else {
      const std::string link = config_.publicAddress + "/indir/Ostriva.exe";
      h = "<p>Oyunculara bu bağlantıyı verin; indirilen program raporunu bu sunucuya "
          "gönderir:</p><p><a href=\"/indir/Ostriva.exe\">" +
          esc(link) + "</a></p>";
      // Runs the download handler only to learn whether the file can be served, and shows its
      // message when the status is not 200.
      Answer probe = download();
      if (probe.status != 200) h += "<p class=\"uyari\">" + esc(probe.body) + "</p>";
    }
    return page("İndirme", h);
  }

  if (path == "/yonetim/yetkililer") {
    std::string message;
    int status = 200;
    // Adding and removing staff post to their own paths, so a POST here is refused.
    if (post) return page("Yetkililer", "<p class=\"uyari\">Bilinmeyen işlem.</p>", 400);
    Result<std::vector<Store::Staff>> all = store_.staff();
    // The page shows at most the 200 log rows the store returns. A failed read of either list
    // leaves that table empty.
    Result<std::vector<Store::LogRow>> log = store_.logRows(200);
    std::string h = message +
                    "<table><thead><tr><th>Ad</th><th>Eklendi (UTC)</th><th></th></tr>"
                    "</thead><tbody>";
    if (all.ok())
      for (const Store::Staff& s : all.value())
        h += "<tr><td>" + esc(s.name) + "</td><td>" + esc(s.time) +
             "</td><td><form class=\"satir\" method=\"post\" "
             "action=\"/yonetim/yetkililer/sil\">" +
             hiddenCsrf(session->csrf) + "<input type=\"hidden\" name=\"ad\" value=\"" +
             esc(s.name) + "\"><button>Sil</button></form></td></tr>";
    h += "</tbody></table><h2>Yetkili ekle</h2><form method=\"post\" "
         "action=\"/yonetim/yetkililer/ekle\">" +
         hiddenCsrf(session->csrf) +
         "<label>Ad <input name=\"ad\" pattern=\"[a-z0-9._\\-]{2,32}\" required></label>"
         "<label>Parola (en az 10 karakter) <input name=\"parola\" type=\"password\" "
         "autocomplete=\"new-password\" minlength=\"10\" required></label><label>Parola "
         "(yeniden) <input name=\"parola2\" type=\"password\" autocomplete=\"new-password\" "
         "required></label><button>Ekle</button></form><h2>Kayıt</h2><table><thead><tr>"
         "<th>Zaman (UTC)</th><th>Yetkili</th><th>İşlem</th></tr></thead><tbody>";
    if (log.ok())
      for (const Store::LogRow& e : log.value())
        h += "<tr><td>" + esc(e.time) + "</td><td>" + esc(e.who) + "</td><td>" + esc(e.what) +
             "</td></tr>";
    return page("Yetkililer", h + "</tbody></table>", status);
  }

  if (path == "/yonetim/yetkililer/ekle" && post) {
    const std::string name = form["ad"];
    std::string err;
    // Checks in this order: the name rule, then the length, then that the two passwords match.
    // Only the first problem is reported.
    if (!validStaffName(name))
      err = "Ad 2-32 karakter olmalı: küçük harf (a-z), rakam, nokta, alt çizgi, tire.";
    else if (form["parola"].size() < kMinPassword)
      err = "Parola en az 10 karakter olmalı.";
    else if (form["parola"] != form["parola2"])
      err = "İki parola aynı değil.";
    if (err.empty()) {
      std::string hash = hashPassword(form["parola"]);
      // An empty hash means hashing failed. addStaff returning false means the name already
      // exists.
      Result<bool> added = hash.empty() ? Result<bool>(Error("parola özeti alınamadı"))
                                        : store_.addStaff(name, hash, nowUTC());
      if (!added.ok())
        err = added.error().text();
      else if (!added.value())
        err = "Bu adla bir yetkili zaten var.";
    }
    if (!err.empty())
      return page(
          "Yetkililer",
          "<p class=\"uyari\">" + esc(err) + "</p><p><a href=\"/yonetim/yetkililer\">Geri</a></p>",
          400);
    store_.log(nowUTC(), staff, "yetkili ekledi: " + name);
    return redirect("/yonetim/yetkililer");
  }

  if (path == "/yonetim/yetkililer/sil" && post) {
    const std::string name = form["ad"];
    Result<std::vector<Store::Staff>> all = store_.staff();
    std::string err;
    // Refuses when at most one staff account exists, before checking the name, so the last account
    // can never be removed.
    if (!all.ok())
      err = all.error().text();
    else if (all->size() <= 1)
      err = "Son yetkili silinemez.";
    if (err.empty()) {
      Result<bool> removed = store_.removeStaff(name);
      if (!removed.ok())
        err = removed.error().text();
      else if (!removed.value())
        err = "Böyle bir yetkili yok.";
    }
    if (!err.empty())
      return page(
          "Yetkililer",
          "<p class=\"uyari\">" + esc(err) + "</p><p><a href=\"/yonetim/yetkililer\">Geri</a></p>",
          400);
    store_.log(nowUTC(), staff, "yetkili sildi: " + name);
    // Removing your own account sends you to the login page.
    return redirect(name == staff ? "/yonetim/giris" : "/yonetim/yetkililer");
  }

  return page("Bulunamadı", "<p>Böyle bir sayfa yok.</p>", 404);
}

}  // namespace ostriva::sunucu
