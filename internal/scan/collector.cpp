#include <string>
#include <utility>

#include "internal/scan/scan.h"
#include "internal/text/text.h"

namespace ostriva::scan {

namespace {
constexpr std::string_view kSummaryValue = "(aynı türden başka kayıtlar)";
constexpr std::string_view kSummaryDetail = " kayıt daha vardı, rapora eklenmedi";

// The last element of a path, separators at its end ignored.
std::string_view lastElement(std::string_view path) {
  while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.remove_suffix(1);
  const std::size_t at = path.find_last_of("\\/");
  return at == std::string_view::npos ? path : path.substr(at + 1);
}
}  // namespace

Collector::Collector(std::int64_t cap, AllowTest allow) : Cap(cap), Allow(std::move(allow)) {}

Collector NewCollector(std::int64_t cap, AllowTest allow) {
  return Collector(cap, std::move(allow));
}

void Collector::Add(model::Finding f) {
  const std::string name(lastElement(f.Deger));
  Add(std::move(f), name);
}

void Collector::Add(model::Finding f, std::string_view name) {
  // The whitelist only reads the matcher: asking it before the lock keeps the
  // walkers from queueing behind one another's substring searches. Only the
  // name counts: D:\Oyun\WinDivert\Eulen.exe is no WinDivert file, and
  // neither the folders above a file nor the detail text can excuse it.
  if (Allow) {
    const std::string_view texts[] = {name};
    if (Allow(texts)) return;
  }
  std::string key;
  key.reserve(f.Imza.size() + 1 + f.Deger.size());
  key += f.Imza;
  key += '|';
  key += text::lower(f.Deger);

  const std::lock_guard lock(mu);
  // The key is remembered before the cap is consulted, so a refused finding
  // offered again is not counted as refused a second time.
  if (!seen.insert(std::move(key)).second) return;
  std::int64_t& accepted = perSig[f.Imza];
  if (accepted < Cap) {
    ++accepted;
    list.push_back(std::move(f));
  } else {
    ++suppressed[f.Imza];
  }
}

model::FindingList Collector::Findings() const {
  const std::lock_guard lock(mu);
  if (list.empty() && suppressed.empty()) return std::nullopt;
  std::vector<model::Finding> out;
  out.reserve(list.size() + suppressed.size());
  out.insert(out.end(), list.begin(), list.end());
  for (const auto& [id, count] : suppressed) {
    out.push_back({id, "dosya", std::string(kSummaryValue),
                   std::to_string(count) + std::string(kSummaryDetail), false, ""});
  }
  return out;
}

AllowTest allowedBy(const sig::Matcher& m) {
  return [&m](std::span<const std::string_view> texts) { return m.Allowed(texts); };
}

void addMatches(Collector& c, const sig::Matcher& m, std::string_view name, std::string_view value,
                std::string_view source, bool deleted, std::string_view detail,
                std::string_view time) {
  for (const sig::Signature* s : m.MatchName(name)) {
    c.Add({s->ID, std::string(source), std::string(value), std::string(detail), deleted,
           std::string(time)},
          name);
  }
}

}  // namespace ostriva::scan
