/*
 * Turns trace files and Debian Contents lines into records and tallies how a Matcher fares on
 * them. parseTraces and contentsPath only split text. A Tally keeps the Matcher by pointer, so the
 * Matcher must outlive it. clean and trace only add to the counters, the per-signature maps and
 * the missed list, which falsePositives and print read afterwards.
 */
#include "internal/sig/precision.h"

#include <algorithm>
#include <utility>

namespace ostriva::sig::precision {

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view baseName(std::string_view path) {
  const std::size_t at = path.find_last_of("\\/");
  return at == std::string_view::npos ? path : path.substr(at + 1);
}

}  // namespace

std::vector<Trace> parseTraces(std::string_view text) {
  std::vector<Trace> out;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = trim(text.substr(0, nl));
    // A last line with no newline takes the rest of the text, and text becomes empty so the loop
    // ends.
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (line.empty() || line.front() == '#') continue;
    // The identifier ends at the first blank; the rest, trimmed, is the name with its inner blanks
    // kept. A line holding only "yalniz" has no name and is skipped.
    std::size_t gap = 0;
    while (gap < line.size() && !blank(line[gap])) ++gap;
    const std::string_view name = trim(line.substr(gap));
    if (name.empty()) continue;
    out.push_back({std::string(line.substr(0, gap)), std::string(name)});
  }
  return out;
}

std::string_view contentsPath(std::string_view line) {
  line = trim(line);
  std::size_t end = line.size();
  while (end > 0 && !blank(line[end - 1])) --end;
  if (end == 0) return {};
  return trim(line.substr(0, end));
}

Tally::Tally(const Matcher& m, std::size_t examples) : m_(&m), examples_(examples) {}

void Tally::clean(std::string_view path) {
  ++cleanNames_;
  for (const Signature* s : m_->MatchName(path)) {
    auto it = fp_.find(s->ID);
    if (it == fp_.end()) it = fp_.emplace(s->ID, PerSig{}).first;
    PerSig& p = it->second;
    ++p.count;
    // Names are keyed by base name, so paths sharing one merge. Once kMaxNames are held, new names
    // go unrecorded while count keeps growing.
    const std::string_view base = baseName(path);
    if (auto n = p.names.find(base); n != p.names.end()) {
      ++n->second;
    } else if (p.names.size() < kMaxNames) {
      p.names.emplace(std::string(base), 1);
    }
  }
}

bool Tally::trace(const Trace& t) {
  ++traces_;
  // Only the expected signature counts: a name caught by other signatures is still a missed trace.
  for (const Signature* s : m_->MatchName(t.name)) {
    if (s->ID == t.want) return true;
  }
  missed_.push_back(t);
  return false;
}

std::int64_t Tally::falsePositives(std::int64_t minWeight) const {
  std::int64_t n = 0;
  for (const auto& [id, p] : fp_) {
    const Signature* s = m_->ByID(id);
    if (s != nullptr && s->Agirlik >= minWeight) n += p.count;
  }
  return n;
}

std::int64_t Tally::falsePositivesOf(std::string_view id) const {
  auto it = fp_.find(id);
  return it == fp_.end() ? 0 : it->second.count;
}

void Tally::print(std::ostream& out) const {
  std::vector<std::pair<const Signature*, const PerSig*>> rows;
  for (const auto& [id, p] : fp_) rows.emplace_back(m_->ByID(id), &p);
  // fp_ iterates in identifier order and the sort is stable, so signatures of equal weight stay in
  // identifier order.
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    return a.first->Agirlik > b.first->Agirlik;
  });
  out << "clean names: " << cleanNames_ << ", traces: " << traces_ << "\n";
  for (const auto& [s, p] : rows) {
    out << s->ID << " (weight " << s->Agirlik << "): " << p->count << " false positives, "
        << (p->names.size() >= kMaxNames ? "at least " : "") << p->names.size()
        << " distinct names\n";
    // The names met most often first, then in name order.
    std::vector<std::pair<std::string_view, std::int64_t>> names(p->names.begin(), p->names.end());
    std::stable_sort(names.begin(), names.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    // Only the first examples_ names are printed; the distinct count above covers them all.
    for (std::size_t i = 0; i < names.size() && i < examples_; ++i) {
      out << "    " << names[i].first << " (" << names[i].second << ")\n";
    }
  }
  for (const Trace& t : missed_) out << "missed: " << t.want << " " << t.name << "\n";
  // The weight bound is inclusive, so a signature of weight exactly 50 counts.
  out << "false_positives_weight50=" << falsePositives(50) << " traces_missed=" << missed_.size()
      << "\n";
}

}  // namespace ostriva::sig::precision
