/*
 * Pins Parse and the Matcher down to exact texts and orders. It covers which documents are
 * rejected and with what message, and how the decoder treats key case, repeated keys, nulls,
 * integer bounds and bad text. It covers what compilation keeps of patterns, filters, whitelist
 * entries and digests, and the contents of the built-in list. It runs MatchName, Allowed,
 * HashMatch and ByID on the built-in list and on small lists written inline. mustParse turns a
 * parse failure into a test failure and an empty Matcher, so later checks fail instead of
 * crashing.
 */
#include "internal/sig/sig.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace ostriva::sig {
namespace {

using Ids = std::vector<std::string>;

// Identifiers rather than pointers, so a mismatch prints readable values.
Ids ids(const std::vector<const Signature*>& sigs) {
  Ids out;
  for (const Signature* s : sigs) out.push_back(s->ID);
  return out;
}

// A one-signature document around the given signature members.
std::string oneSig(const std::string& members) {
  // The members follow the fixed identifier "ab", so they must be valid JSON object members.
  return R"({"imzalar": [{"id": "ab", )" + members + "}]}";
}

Matcher mustParse(std::string_view doc) {
  Result<Matcher> r = Parse(doc);
  EXPECT_TRUE(r.ok()) << r.error().text();
  // An empty Matcher matches nothing, so checks after a failed parse fail rather than touch a
  // missing value.
  if (!r.ok()) return Matcher();
  return std::move(r).value();
}

TEST(Parse, RejectsWithExactMessage) {
  // One character past the 40-character limit.
  const std::string id41(41, 'a');
  struct Case {
    const char* what;
    std::string doc;
    std::string want;
  } cases[] = {
      {"null document", "null", "imza listesi boş"},
      {"no imzalar", R"({"surum": 3})", "imza listesi boş"},
      {"empty imzalar", R"({"imzalar": []})", "imza listesi boş"},
      {"null imzalar", R"({"imzalar": null})", "imza listesi boş"},
      {"later null empties the list", R"({"imzalar": [{"id": "ab"}], "IMZALAR": null})",
       "imza listesi boş"},
      {"upper-case letter", R"({"imzalar": [{"id": "Ab"}]})", R"(geçersiz imza kimliği: "Ab")"},
      {"one character", R"({"imzalar": [{"id": "a"}]})", R"(geçersiz imza kimliği: "a")"},
      {"41 characters", R"({"imzalar": [{"id": ")" + id41 + R"("}]})",
       "geçersiz imza kimliği: \"" + id41 + "\""},
      {"missing id", R"({"imzalar": [{"ad": "x"}]})", R"(geçersiz imza kimliği: "")"},
      {"null element", R"({"imzalar": [null]})", R"(geçersiz imza kimliği: "")"},
      {"not trimmed", R"({"imzalar": [{"id": " ab"}]})", R"(geçersiz imza kimliği: " ab")"},
      {"quote, backslash and control character escaped",
       R"({"imzalar": [{"id": "a\"b\\c\n\u0001"}]})", R"(geçersiz imza kimliği: "a\"b\\c\n\x01")"},
      {"duplicate", R"({"imzalar": [{"id": "ab"}, {"id": "cd"}, {"id": "ab"}]})",
       "imza iki kez var: ab"},
      {"duplicate before an invalid id",
       R"({"imzalar": [{"id": "ab"}, {"id": "ab"}, {"id": "X"}]})", "imza iki kez var: ab"},
      {"invalid id before a duplicate", R"({"imzalar": [{"id": "ab"}, {"id": "X"}, {"id": "ab"}]})",
       R"(geçersiz imza kimliği: "X")"},
  };
  // Each case must fail with exactly its text. A null "imzalar", even under a later key that
  // differs only in case, empties the list. The first bad signature in list order decides between
  // invalid and duplicate. The quoted identifier escapes quote, backslash and control characters.
  for (const auto& c : cases) {
    Result<Matcher> r = Parse(c.doc);
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error().text(), c.want) << c.what;
    // Validation errors carry no cause, unlike the decoder errors below.
    EXPECT_EQ(r.error().cause(), nullptr) << c.what;
  }
}

TEST(Parse, UndecodableDocumentWrapsTheDecoderError) {
  const std::string prefix = "imza listesi okunamadı: ";
  // Each of these fails to decode: trailing data, a byte order mark, a top level that is not an
  // object, and wrongly typed members. So does a "surum" that is not an exact 64-bit integer (3.0,
  // 1e2, one past either bound). So do a trailing comma, raw control characters and invalid bytes
  // outside strings.
  const char* cases[] = {
      "",
      "{",
      "{\"imzalar\": [{\"id\": \"ab\"}]} x",
      "{\"imzalar\": [{\"id\": \"ab\"}]}{}",
      "\xEF\xBB\xBF{\"imzalar\": [{\"id\": \"ab\"}]}",  // byte order mark
      "[]",
      "\"liste\"",
      "5",
      "true",
      "{\"surum\": \"3\", \"imzalar\": [{\"id\": \"ab\"}]}",
      "{\"surum\": 3.0, \"imzalar\": [{\"id\": \"ab\"}]}",
      "{\"surum\": 1e2, \"imzalar\": [{\"id\": \"ab\"}]}",
      "{\"surum\": 9223372036854775808, \"imzalar\": [{\"id\": \"ab\"}]}",
      "{\"surum\": -9223372036854775809, \"imzalar\": [{\"id\": \"ab\"}]}",
      "{\"surum\": 1e400, \"imzalar\": [{\"id\": \"ab\"}]}",
      "{\"imzalar\": [{\"id\": \"ab\", \"agirlik\": \"5\"}]}",
      "{\"imzalar\": [{\"id\": \"ab\", \"agirlik\": true}]}",
      "{\"imzalar\": [{\"id\": 5}]}",
      "{\"imzalar\": [{\"id\": \"ab\", \"desen\": \"x\"}]}",
      "{\"imzalar\": [{\"id\": \"ab\", \"desen\": [1]}]}",
      "{\"imzalar\": [{\"id\": \"ab\", \"uzanti\": {}}]}",
      "{\"imzalar\": {\"id\": \"ab\"}}",
      "{\"imzalar\": [\"ab\"]}",
      "{\"imzalar\": [{\"id\": \"ab\"}], \"hash\": [\"00\"]}",
      "{\"imzalar\": [{\"id\": \"ab\"}], \"beyaz\": \"x\"}",
      "{\"imzalar\": [{\"id\": \"ab\"}], \"beyaz\": [null, 1]}",
      "{\"imzalar\": [{\"id\": \"ab\"}],}",
      "{\"imzalar\": [{\"id\": \"ab\"}], \"x\": \"\x01\"}",  // raw control character
      "{\"imzalar\": [{\"id\": \"ab\"}], \"x\": \"\\q\"}",   // unknown escape
      "{\"imzalar\": [{\"id\": \"ab\"}], \"x\": --1e999}",
      "{\"imzalar\": [{\"id\": \"ab\"}], \"x\": 01}",
      "{\"x\": \xff, \"imzalar\": [{\"id\": \"ab\"}]}",  // invalid byte outside a string
      "{\"imzalar\": [{\"id\": \"ab\"}]} \xEF\xBB\xBF",
  };
  for (std::string doc : cases) {
    Result<Matcher> r = Parse(doc);
    ASSERT_FALSE(r.ok()) << doc;
    const std::string& got = r.error().text();
    ASSERT_EQ(got.substr(0, prefix.size()), prefix) << doc;
    ASSERT_NE(r.error().cause(), nullptr) << doc;
    EXPECT_FALSE(r.error().cause()->text().empty()) << doc;
    // The whole message is the prefix followed by the cause's non-empty text.
    EXPECT_EQ(got, prefix + r.error().cause()->text()) << doc;
  }
  // Nesting: 10000 levels are read, 10001 are not (here under an unknown
  // key, inside the document's own object).
  auto nested = [](std::size_t levels) {
    // levels-1 brackets inside the document's object give `levels` levels: nested(10000) holds
    // 9999 arrays.
    return R"({"x": )" + std::string(levels - 1, '[') + std::string(levels - 1, ']') +
           R"(, "imzalar": [{"id": "ab"}]})";
  };
  EXPECT_TRUE(Parse(nested(10000)).ok());
  Result<Matcher> deep = Parse(nested(10001));
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error().text().substr(0, prefix.size()), prefix);
}

TEST(Parse, IdentifierLengthBounds) {
  // "a-_09" plus 35 letters is exactly 40 characters and uses every allowed kind of character.
  const std::string id40 = "a-_09" + std::string(35, 'z');
  Matcher m = mustParse(R"({"imzalar": [{"id": "ab"}, {"id": ")" + id40 + R"("}]})");
  EXPECT_NE(m.ByID("ab"), nullptr);
  EXPECT_NE(m.ByID(id40), nullptr);
}

TEST(Parse, DecodesKeysWithoutRegardToCaseAndLaterKeysWin) {
  // U+212A KELVIN SIGN folds to "k" and U+017F LONG S to "s"; U+0130 has no
  // simple folding, so "İD" is an unknown key.
  Matcher m = mustParse(
      "{\"SURUM\": 1, \"Surum\": 2, \"surum\": 9, \"\\u017Furum\": 7, \"not\": {\"a\": [1, "
      "{\"b\": null}], \"c\": 1e400},"
      " \"Imzalar\": [{\"ID\": \"ab\", \"\\u212Aategori\": \"arac\", \"Agirlik\": -4,"
      " \"ad\": \"first\", \"AD\": \"second\", \"Eslesme\": null, \"İD\": \"zz\","
      " \"desen\": [\"x\"], \"desen\": [\"y\", null], \"extra\": [[[]]]}],"
      " \"beyaz\": [\"a\"], \"beyaz\": null}");
  // All four "surum" keys match without regard to case; the last is "ſurum", which folds to
  // "surum", so its 7 wins.
  EXPECT_EQ(m.Version(), 7);
  ASSERT_EQ(m.list().Imzalar.size(), 1u);
  const Signature& s = m.list().Imzalar[0];
  EXPECT_EQ(s.ID, "ab");
  EXPECT_EQ(s.Kategori, "arac");
  EXPECT_EQ(s.Agirlik, -4);
  // "AD" comes after "ad" and replaces it; "İD" is unknown, so the identifier stays "ab".
  EXPECT_EQ(s.Ad, "second");
  // A null "eslesme" leaves the empty default.
  EXPECT_EQ(s.Eslesme, "");
  // The second "desen" replaces the first, and its null element becomes an empty string.
  EXPECT_EQ(s.Desen, (std::vector<std::string>{"y", ""}));
  // A later null clears an array, while a null after a scalar keeps the scalar, as the next test
  // shows.
  EXPECT_TRUE(m.list().Beyaz.empty());
}

TEST(Parse, NullLeavesScalarsAsTheyAre) {
  Matcher m = mustParse(
      R"({"surum": 5, "surum": null, "imzalar": [{"id": "ab", "ad": "x", "ad": null,
          "agirlik": 9, "agirlik": null}]})");
  EXPECT_EQ(m.Version(), 5);
  EXPECT_EQ(m.list().Imzalar[0].Ad, "x");
  EXPECT_EQ(m.list().Imzalar[0].Agirlik, 9);
}

TEST(Parse, IntegerRange) {
  Matcher m = mustParse(
      R"({"surum": 9223372036854775807, "imzalar": [{"id": "ab", "agirlik": -9223372036854775808},
          {"id": "cd", "agirlik": -0}]})");
  // Both ends of the 64-bit range are read, and -0 becomes 0.
  EXPECT_EQ(m.Version(), INT64_MAX);
  EXPECT_EQ(m.list().Imzalar[0].Agirlik, INT64_MIN);
  EXPECT_EQ(m.list().Imzalar[1].Agirlik, 0);
}

TEST(Parse, BadTextBecomesReplacementCharacters) {
  // Invalid UTF-8 bytes, one U+FFFD each; unpaired surrogate escapes too; a
  // proper pair stays one character.
  Matcher m = mustParse(
      "{\"imzalar\": [{\"id\": \"ab\", \"ad\": \"a\xff\xc3z\", \"kategori\": "
      "\"\\ud800x\\udc00\\ud83d\\ude00\"}]}");
  // \xff is one invalid byte and \xc3 is a lead byte without its continuation, so each becomes one
  // U+FFFD.
  EXPECT_EQ(m.list().Imzalar[0].Ad, "a\uFFFD\uFFFDz");
  EXPECT_EQ(m.list().Imzalar[0].Kategori, "\uFFFDx\uFFFD\U0001F600");
}

TEST(Parse, CompilesPatternsFiltersWhitelistAndDigests) {
  const std::string digest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string other = "f" + digest.substr(1);
  const std::string doc = R"({"imzalar": [
      {"id": "s1", "desen": ["  RedEngine ", "", "   ", "ŞİFRE"], "uzanti": [".EXE", " .Dll", "exe"]},
      {"id": "s2", "eslesme": "kelime", "desen": ["Hack", " esp ", "two words", "hack"]},
      {"id": "s3", "eslesme": "Kelime", "desen": ["hack"]},
      {"id": "s4", "eslesme": "kelime", "desen": ["hack"]},
      {"id": "s5", "desen": [" ", ""]}],
    "beyaz": ["  WinDivert  ", "", " \t ", "GoodbyeDPI"],
    "hash": [
      {"sha256": ")" + upper +
                          R"(", "imza": "s1"},
      {"sha256": ")" + digest.substr(1) +
                          R"(", "imza": "s1"},
      {"sha256": " )" + digest.substr(1) +
                          R"(", "imza": "s1"},
      {"sha256": ")" + other +
                          R"(", "imza": "nope"},
      {"sha256": ")" + other +
                          R"(", "imza": "s2"},
      {"sha256": ")" + other +
                          R"(", "imza": "s4"},
      null]})";
  Matcher m = mustParse(doc);

  // Of s1 only "redengine" and "şifre" survive the blank and empty entries. s3's "Kelime" is not
  // exactly "kelime", so its "hack" is a substring pattern of signature 2. s5 contributes none.
  ASSERT_EQ(m.alt().size(), 3u);
  EXPECT_EQ(m.alt()[0].pat, "redengine");
  EXPECT_EQ(m.alt()[0].sig, 0u);
  EXPECT_EQ(m.alt()[1].pat, "şifre");  // U+0130 lower-cases to a plain "i"
  EXPECT_EQ(m.alt()[2].pat, "hack");
  EXPECT_EQ(m.alt()[2].sig, 2u);
  // s2 gives "hack" twice, lower-cased from "Hack" and "hack", so index 1 appears twice before
  // s4's 3; "two words" is stored even though a token never holds a space.
  const Matcher::WordMap wantWords{{"hack", {1, 1, 3}}, {"esp", {1}}, {"two words", {1}}};
  EXPECT_EQ(m.words(), wantWords);
  // Filters are lower-cased but neither trimmed nor given a dot.
  EXPECT_EQ(m.list().Imzalar[0].Uzanti, (std::vector<std::string>{".exe", " .dll", "exe"}));
  // Whitelist entries are trimmed and lower-cased, and blank ones are dropped.
  EXPECT_EQ(m.beyaz(), (std::vector<std::string>{"windivert", "goodbyedpi"}));
  // The upper-case digest is accepted lower-cased. The 63-digit and space-prefixed digests and the
  // unknown "nope" are dropped. s2's entry for the shared digest is overwritten by s4's, and the
  // null entry adds nothing.
  EXPECT_EQ(m.HashCount(), 2u);
  EXPECT_EQ(m.hashes().at(digest), "s1");
  EXPECT_EQ(m.hashes().at(other), "s4");
  // The blank-pattern signature is known but never matches.
  ASSERT_NE(m.ByID("s5"), nullptr);
  // byID holds all five signatures, the blank one included.
  EXPECT_EQ(m.byID().size(), 5u);
}

TEST(Default, BuiltInList) {
  Matcher m = Default();
  // These counts and positions mirror the built-in document, so editing it means updating them.
  EXPECT_EQ(m.Version(), 4);
  ASSERT_EQ(m.list().Imzalar.size(), 31u);
  EXPECT_EQ(m.alt().size(), 74u);
  EXPECT_EQ(m.words().size(), 26u);
  // Each word pattern belongs to exactly one built-in signature.
  for (const auto& [w, sigs] : m.words()) EXPECT_EQ(sigs.size(), 1u) << w;
  EXPECT_EQ(m.HashCount(), 0u);
  EXPECT_TRUE(m.list().Hash.empty());
  EXPECT_EQ(m.beyaz(), (std::vector<std::string>{"goodbyedpi", "goodbye dpi", "windivert"}));

  EXPECT_EQ(m.list().Imzalar.front().ID, "hile-eulen");
  EXPECT_EQ(m.list().Imzalar[22].ID, "kural-surucu-gecici");
  EXPECT_EQ(m.list().Imzalar.back().ID, "arac-enjektor-genel");
  EXPECT_EQ(m.alt().front().pat, "eulen");
  EXPECT_EQ(m.alt().back().pat, "dll-injector");
  EXPECT_EQ(m.alt().back().sig, 30u);
  EXPECT_EQ(m.words().at("kdu"), std::vector<std::size_t>{16});

  const Signature* k = m.ByID("hile-fivem-kombine");
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->Ad, "\"FiveM + cheat/hile/hack\" adlı dosya");
  EXPECT_EQ(k->Agirlik, 70);
  EXPECT_EQ(k->Desen.size(), 20u);
  EXPECT_EQ(k->Desen[17], "anticheat bypass");
  const Signature* d = m.ByID("arac-debugger");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Ad, "Hata ayıklayıcı / bellek aracı (x64dbg, ReClass, dnSpy)");
  EXPECT_EQ(d->Kategori, "arac");
  EXPECT_EQ(d->Eslesme, "alt");
  const Signature* g = m.ByID("arac-enjektor-genel");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->Uzanti, (std::vector<std::string>{".exe", ".dll", ".zip", ".rar", ".7z"}));
  const Signature* r = m.ByID("kural-defender-dislama");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Ad, "Windows Defender'da dışlanan klasör/dosya");
  EXPECT_EQ(r->Kategori, "kural");
  EXPECT_EQ(r->Agirlik, 15);
  EXPECT_TRUE(r->Eslesme.empty());
  EXPECT_TRUE(r->Desen.empty());

  // The maintainers' note is in the document, though no field holds it.
  auto doc = nlohmann::json::parse(builtinDocument());
  EXPECT_EQ(doc.at("not").get<std::string>(),
            "Başlangıç listesidir, her şeyi yakalamaz. Yeni hile adı/hash ekledikçe 'surum' "
            "sayısını artır; tarayıcı her çalışınca bu listeyi sunucudan indirir (exe'yi yeniden "
            "derlemek gerekmez).");
  EXPECT_TRUE(doc.at("hash").empty());
}

TEST(MatchName, BuiltInListExamples) {
  Matcher m = Default();
  struct Case {
    const char* name;
    Ids want;
  } cases[] = {
      {"C:\\Games\\RedEngine.exe", {"hile-redengine"}},
      {"/home/oyuncu/Eulen", {"hile-eulen"}},
      {"my_aimbot_pro.zip", {"hile-genel"}},
      {"aimbot.txt", {}},
      {"Aimbot", {}},
      {"Wallhack_AIMBOT.exe", {"hile-genel"}},
      {"wall-hack.dll", {"hile-esp"}},
      {"ESP hack.DLL", {"hile-esp"}},
      {"hacks.txt", {}},
      {"kdu.exe", {"surucu-kdmapper"}},
      {"kdump.exe", {}},
      {"esp32.exe", {}},
      {"capcom.sys", {"surucu-capcom"}},
      {"script.ahk", {"arac-ahk"}},
      {".ahk", {"arac-ahk"}},
      {"fivem cheat.exe", {"hile-fivem-kombine", "hile-anahtar"}},
      {"cheatengine.exe", {"arac-cheatengine"}},
      {"Cheat Engine 7.5", {"arac-cheatengine"}},
      {"RedEngine red_engine.exe", {"hile-redengine"}},
      {"hile_menü.rar", {"hile-anahtar"}},
      {"HİLE_MENÜ.RAR", {"hile-anahtar"}},
      // Substring hits come in pattern-list order, not in name order, and
      // before word hits.
      {"x64dbg_cheat engine.exe", {"arac-cheatengine", "arac-debugger", "hile-anahtar"}},
      {"spoofer.bat", {"spoofer"}},
      {"spoofer", {}},
      // An invalid byte separates tokens; a non-ASCII decimal digit joins one.
      {"\xff"
       "cheat.exe",
       {"hile-anahtar"}},
      {"cheat\u0663.exe", {}},
      {"C:\\Tools\\", {}},
      {"", {}},
      // Innocent names of real software that earlier patterns accused.
      {"QmlObjectSharedEngine", {}},
      {"qmlobjectsharedengine.h", {}},
      {"ancestor_dvaered_engine.png", {}},
      {"BeforeClass.html", {}},
      {"SecureClassLoader.html", {}},
      {"dnspython.py", {}},
      // The tools those patterns meant still match.
      {"ReClass.NET.exe", {"arac-debugger"}},
      {"dnSpy.exe", {"arac-debugger"}},
      {"Red Engine.zip", {"hile-redengine"}},
  };
  // The cases cover extension filters (the same words with and without a fitting extension) and
  // word against substring matching. They also cover Turkish İ lower-casing, invalid bytes and
  // non-ASCII digits in tokens, a name ending in a separator, the empty name, and the order of
  // hits.
  for (const auto& c : cases) EXPECT_EQ(ids(m.MatchName(c.name)), c.want) << c.name;
}

TEST(MatchName, FiltersAndPatternsWithoutMatches) {
  Matcher m = mustParse(R"({"imzalar": [
      {"id": "blank", "desen": [" ", ""]},
      {"id": "nodot", "desen": ["tool"], "uzanti": ["EXE"]},
      {"id": "bare", "eslesme": "kelime", "desen": ["tool"], "uzanti": [""]},
      {"id": "sep", "eslesme": "kelime", "desen": ["my tool"]}]})");
  // "nodot"'s filter "exe" has no dot, so it never equals ".exe". "bare" wants no extension at
  // all. "my tool" is a word pattern, but tokens never hold a space.
  EXPECT_EQ(ids(m.MatchName("my tool.exe")), Ids{});
  EXPECT_EQ(ids(m.MatchName("tool.EXE")), Ids{});
  // Without a dot the extension is "", which "bare"'s empty filter entry accepts.
  EXPECT_EQ(ids(m.MatchName("my tool")), Ids{"bare"});
  // "exe" has no dot, and its only token "exe" is not a pattern.
  EXPECT_EQ(ids(m.MatchName("exe")), Ids{});
}

TEST(MatchName, CopiesAndMovesPointIntoTheirOwnList) {
  Matcher a = Default();
  // The copy and the moved-to Matcher each return pointers into their own list, since signatures
  // are referred to by index.
  Matcher b = a;
  Matcher c = std::move(a);
  for (const Matcher* m : {&b, &c}) {
    auto got = m->MatchName("capcom.sys");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], m->ByID("surucu-capcom"));
  }
  // A default-constructed Matcher matches nothing.
  EXPECT_TRUE(Matcher().MatchName("capcom.sys").empty());
}

TEST(Allowed, AnyTextContainingAnyEntry) {
  Matcher m = Default();
  // Texts are compared lower-cased, each text on its own: "goodbye" and "dpi" apart, or
  // "win-divert", contain no entry.
  EXPECT_TRUE(m.Allowed({"C:\\Tools\\GoodbyeDPI\\goodbyedpi.exe", "başka"}));
  EXPECT_TRUE(m.Allowed({"temiz", "C:\\Drivers\\WINDIVERT64.SYS"}));
  EXPECT_TRUE(m.Allowed({"GOODBYE DPI kurulumu"}));
  EXPECT_FALSE(m.Allowed({"goodbye", "dpi", "C:\\Tools\\win-divert.sys"}));
  // No texts means not allowed.
  EXPECT_FALSE(m.Allowed({}));
  const std::vector<std::string_view> texts{"a", "WinDivert"};
  EXPECT_TRUE(m.Allowed(std::span<const std::string_view>(texts)));

  Matcher none = mustParse(oneSig(R"("desen": ["x"])"));
  // A list without "beyaz" allows nothing.
  EXPECT_FALSE(none.Allowed({"goodbyedpi"}));
}

TEST(HashMatch, EitherLetterCase) {
  const std::string digest = "ABCDEF0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789";
  Matcher m = mustParse(R"({"imzalar": [{"id": "ab"}],
      "hash": [{"sha256": ")" +
                        digest + R"(", "imza": "ab"}]})");
  EXPECT_EQ(m.HashCount(), 1u);
  std::string lower = digest;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The stored digest is lower-cased, so the mixed, lower and upper forms all find it.
  for (const std::string& d : {digest, lower, upper}) {
    auto [id, found] = m.HashMatch(d);
    EXPECT_TRUE(found) << d;
    EXPECT_EQ(id, "ab") << d;
  }
  // A digest shifted by one character is not found and gives an empty identifier.
  auto [id, found] = m.HashMatch(lower.substr(1) + "0");
  EXPECT_FALSE(found);
  EXPECT_EQ(id, "");
}

TEST(ByID, LooksUpIdentifiersExactly) {
  Matcher m = Default();
  const Signature* s = m.ByID("surucu-capcom");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Ad, "Capcom.sys (kötüye kullanılan sürücü)");
  // Lookup is exact: there is no case folding, and the empty identifier is unknown.
  EXPECT_EQ(m.ByID("SURUCU-CAPCOM"), nullptr);
  EXPECT_EQ(m.ByID(""), nullptr);
}

#if GTEST_HAS_DEATH_TEST && !defined(_WIN32)
TEST(DefaultDeathTest, BrokenBuiltInListIsFatal) {
  // "{}" decodes but holds no signatures, so the process prints the fatal prefix and the parse
  // message, then exits with code 1.
  EXPECT_EXIT(detail::mustCompile("{}"), testing::ExitedWithCode(1),
              "gömülü imza listesi bozuk: imza listesi boş");
}
#endif

}  // namespace
}  // namespace ostriva::sig
