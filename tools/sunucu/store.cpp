#include <sqlite3.h>

#include <memory>
#include <string>

#include "tools/sunucu/sunucu.h"

namespace ostriva::sunucu {

struct Store::Impl {
  sqlite3* db = nullptr;
  ~Impl() { sqlite3_close(db); }

  Error fail(const char* what) const {
    return Error(std::string(what) + ": " + sqlite3_errmsg(db));
  }
};

namespace {

struct StmtCloser {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtCloser>;

std::string column(sqlite3_stmt* s, int i) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
  return p == nullptr ? "" : std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s, i)));
}

}  // namespace

Store::Store(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Store::~Store() = default;

Result<std::unique_ptr<Store>> Store::open(const std::string& path) {
  auto impl = std::make_unique<Impl>();
  if (sqlite3_open_v2(path.c_str(), &impl->db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK)
    return impl->fail("veritabanı açılamadı");
  sqlite3_busy_timeout(impl->db, 5000);
  const char* schema =
      "CREATE TABLE IF NOT EXISTS raporlar ("
      " kod TEXT PRIMARY KEY,"
      " zaman TEXT NOT NULL,"
      " rapor TEXT NOT NULL)";
  if (sqlite3_exec(impl->db, schema, nullptr, nullptr, nullptr) != SQLITE_OK)
    return impl->fail("veritabanı hazırlanamadı");
  return std::unique_ptr<Store>(new Store(std::move(impl)));
}

Result<bool> Store::insert(const std::string& code, const std::string& time,
                           std::string_view json) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(impl_->db,
                         "INSERT OR IGNORE INTO raporlar (kod, zaman, rapor) VALUES (?, ?, ?)", -1,
                         &raw, nullptr) != SQLITE_OK)
    return impl_->fail("rapor kaydedilemedi");
  Stmt s(raw);
  sqlite3_bind_text(raw, 1, code.data(), static_cast<int>(code.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(raw, 2, time.data(), static_cast<int>(time.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(raw, 3, json.data(), static_cast<int>(json.size()), SQLITE_TRANSIENT);
  if (sqlite3_step(raw) != SQLITE_DONE) return impl_->fail("rapor kaydedilemedi");
  return sqlite3_changes(impl_->db) == 1;
}

Result<std::vector<Store::Row>> Store::rows() {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(impl_->db, "SELECT kod, zaman, rapor FROM raporlar ORDER BY rowid", -1,
                         &raw, nullptr) != SQLITE_OK)
    return impl_->fail("raporlar okunamadı");
  Stmt s(raw);
  std::vector<Row> out;
  int rc = 0;
  while ((rc = sqlite3_step(raw)) == SQLITE_ROW)
    out.push_back({column(raw, 0), column(raw, 1), column(raw, 2)});
  if (rc != SQLITE_DONE) return impl_->fail("raporlar okunamadı");
  return out;
}

}  // namespace ostriva::sunucu
