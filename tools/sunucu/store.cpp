#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <string>

#include "internal/sig/sig.h"
#include "tools/sunucu/sunucu.h"

namespace ostriva::sunucu {

// The shape of the file this version writes, kept in PRAGMA user_version:
// 0 the first server's one table, 1 the console's columns and tables.
constexpr int kSchema = 1;

// Owns the connection. The destructor also runs when sqlite3_open_v2 failed, which still hands
// back a handle that must be closed; sqlite3_close on a null handle does nothing.
struct Store::Impl {
  sqlite3* db = nullptr;
  ~Impl() { sqlite3_close(db); }

  // sqlite3_errmsg reports the connection's latest failure, so this must be called right after the
  // failing call, before another call on the connection replaces the message.
  Error fail(const char* what) const {
    return Error(std::string(what) + ": " + sqlite3_errmsg(db));
  }
};

namespace {

// Finalizing on scope exit means every early return releases its statement.
struct StmtCloser {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtCloser>;

// SQL NULL comes back as a null pointer and becomes "". The length comes from
// sqlite3_column_bytes, called after sqlite3_column_text, so text holding NUL bytes is kept whole.
std::string column(sqlite3_stmt* s, int i) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
  return p == nullptr ? "" : std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s, i)));
}

// A prepared statement with its values bound in order: texts and integers.
struct Bind {
  // Only a view is held. SQLITE_TRANSIENT in prepare makes SQLite copy the text, so a temporary
  // such as std::to_string(number) only has to live until the end of that full expression. The
  // implicit constructors let call sites mix strings and integers in one brace list.
  Bind(std::string_view t) : text(t) {}                // NOLINT: implicit by design
  Bind(const std::string& t) : text(t) {}              // NOLINT: implicit by design
  Bind(const char* t) : text(t) {}                     // NOLINT: implicit by design
  Bind(std::int64_t n) : number(n), isNumber(true) {}  // NOLINT: implicit by design
  std::string_view text;
  std::int64_t number = 0;
  bool isNumber = false;
};

// Parameters are numbered from 1 in list order, so the brace list must match the statement's ?
// marks one for one. With length -1 the SQL runs to its NUL, and only its first statement is
// prepared; scripts of several statements go through exec instead.
Stmt prepare(sqlite3* db, const char* sql, std::initializer_list<Bind> binds) {
  sqlite3_stmt* raw = nullptr;
  // A statement that fails to compile gives a null Stmt. Callers test for it and report the
  // failure through fail.
  if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) return Stmt(nullptr);
  int i = 1;
  for (const Bind& b : binds) {
    if (b.isNumber)
      sqlite3_bind_int64(raw, i++, b.number);
    else
      sqlite3_bind_text(raw, i++, b.text.data(), static_cast<int>(b.text.size()), SQLITE_TRANSIENT);
  }
  return Stmt(raw);
}

Error exec(const Store::Impl& impl, const char* sql, const char* what) {
  if (sqlite3_exec(impl.db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return impl.fail(what);
  return Error();
}

// From the first server's single table to this version's shape. The
// summaries of reports already stored are taken with the built-in list.
Error migrate(Store::Impl& impl, int from) {
  // Version 0 covers both a new empty file and the first server's file. CREATE TABLE IF NOT EXISTS
  // brings both to the three-column table before the ALTERs add the rest. SQLite only accepts ADD
  // COLUMN ... NOT NULL with a non-null default, hence DEFAULT '' and 0.
  if (from < 1) {
    if (Error e = exec(impl,
                       "CREATE TABLE IF NOT EXISTS raporlar ("
                       " kod TEXT PRIMARY KEY,"
                       " zaman TEXT NOT NULL,"
                       " rapor TEXT NOT NULL);"
                       "ALTER TABLE raporlar ADD COLUMN makine TEXT NOT NULL DEFAULT '';"
                       "ALTER TABLE raporlar ADD COLUMN en_yuksek INTEGER NOT NULL DEFAULT 0;"
                       "ALTER TABLE raporlar ADD COLUMN bulgu_sayisi INTEGER NOT NULL DEFAULT 0;"
                       "CREATE INDEX raporlar_makine ON raporlar (makine);"
                       "CREATE INDEX raporlar_zaman ON raporlar (zaman);"
                       "CREATE TABLE yetkililer (ad TEXT PRIMARY KEY, ozet TEXT NOT NULL,"
                       " zaman TEXT NOT NULL);"
                       "CREATE TABLE oturumlar (kimlik TEXT PRIMARY KEY, ad TEXT NOT NULL,"
                       " csrf TEXT NOT NULL, bitis INTEGER NOT NULL);"
                       "CREATE TABLE imza_listeleri (no INTEGER PRIMARY KEY AUTOINCREMENT,"
                       " zaman TEXT NOT NULL, yukleyen TEXT NOT NULL, surum INTEGER NOT NULL,"
                       " belge TEXT NOT NULL);"
                       "CREATE TABLE ayarlar (ad TEXT PRIMARY KEY, deger TEXT NOT NULL);"
                       "CREATE TABLE kayit (no INTEGER PRIMARY KEY AUTOINCREMENT,"
                       " zaman TEXT NOT NULL, yetkili TEXT NOT NULL, eylem TEXT NOT NULL);",
                       "veritabanı güncellenemedi"))
      return e;
    // open takes no list, so rows stored before this shape are summarized under the built-in one.
    sig::Matcher builtin = sig::Default();
    Stmt read = prepare(impl.db, "SELECT rowid, rapor FROM raporlar", {});
    if (!read) return impl.fail("veritabanı güncellenemedi");
    int rc = 0;
    // Each row's rowid (column 0) addresses its own UPDATE, prepared afresh and finalized at the
    // end of the iteration. The rc test after the loop tells the end of the table (SQLITE_DONE)
    // apart from a read error.
    while ((rc = sqlite3_step(read.get())) == SQLITE_ROW) {
      Summary s = summarize(column(read.get(), 1), builtin);
      Stmt up = prepare(impl.db,
                        "UPDATE raporlar SET makine = ?, en_yuksek = ?, bulgu_sayisi = ?"
                        " WHERE rowid = ?",
                        {s.machine, s.highest, s.findings, sqlite3_column_int64(read.get(), 0)});
      if (!up || sqlite3_step(up.get()) != SQLITE_DONE)
        return impl.fail("veritabanı güncellenemedi");
    }
    if (rc != SQLITE_DONE) return impl.fail("veritabanı güncellenemedi");
  }
  // This runs inside the caller's transaction. A failed migration therefore also rolls back the
  // version, and the next open tries again from the old number.
  return exec(impl, ("PRAGMA user_version = " + std::to_string(kSchema)).c_str(),
              "veritabanı güncellenemedi");
}

}  // namespace

Store::Store(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Store::~Store() = default;

// FULLMUTEX puts the connection in serialized mode, so the serving threads can share this one
// connection.
Result<std::unique_ptr<Store>> Store::open(const std::string& path) {
  auto impl = std::make_unique<Impl>();
  if (sqlite3_open_v2(path.c_str(), &impl->db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK)
    return impl->fail("veritabanı açılamadı");
  // Waits up to 5000 ms for another connection's lock, for example a backup run from a second
  // process, instead of failing at once with SQLITE_BUSY.
  sqlite3_busy_timeout(impl->db, 5000);
  Stmt v = prepare(impl->db, "PRAGMA user_version", {});
  if (!v || sqlite3_step(v.get()) != SQLITE_ROW) return impl->fail("veritabanı açılamadı");
  const int version = sqlite3_column_int(v.get(), 0);
  v.reset();
  if (version > kSchema)
    return Error("veritabanı açılamadı: bu dosya daha yeni bir ostriva-sunucu sürümüne ait (şema " +
                 std::to_string(version) + ", bu sürüm " + std::to_string(kSchema) +
                 "); yeni sürümle açın ya da yedekten dönün");
  // WAL: lookups go on while a report is written, and a backup can be
  // taken while serving. A 201 answer means the report is on disk.
  if (Error e = exec(*impl, "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL",
                     "veritabanı açılamadı"))
    return e;
  if (version < kSchema) {
    // The whole migration is one write transaction. On any error, ROLLBACK leaves the file at its
    // old shape and version, and migrate's error is returned.
    if (Error e = exec(*impl, "BEGIN IMMEDIATE", "veritabanı güncellenemedi")) return e;
    if (Error e = migrate(*impl, version)) {
      sqlite3_exec(impl->db, "ROLLBACK", nullptr, nullptr, nullptr);
      return e;
    }
    if (Error e = exec(*impl, "COMMIT", "veritabanı güncellenemedi")) return e;
  }
  // The constructor is private, so make_unique cannot reach it.
  return std::unique_ptr<Store>(new Store(std::move(impl)));
}

// INSERT OR IGNORE turns a duplicate kod (the primary key) into a step that still returns
// SQLITE_DONE but changes nothing. sqlite3_changes is then 0, and the result is false.
Result<bool> Store::insert(const std::string& code, const std::string& time, std::string_view json,
                           const Summary& summary) {
  Stmt s = prepare(impl_->db,
                   "INSERT OR IGNORE INTO raporlar (kod, zaman, rapor, makine, en_yuksek,"
                   " bulgu_sayisi) VALUES (?, ?, ?, ?, ?, ?)",
                   {code, time, json, summary.machine, summary.highest, summary.findings});
  if (!s || sqlite3_step(s.get()) != SQLITE_DONE) return impl_->fail("rapor kaydedilemedi");
  return sqlite3_changes(impl_->db) == 1;
}

namespace {

// Column positions follow the SELECTs: kod, zaman, makine, en_yuksek, bulgu_sayisi, then rapor.
// withJson must be false for queries that do not select rapor.
Store::Row reportRow(sqlite3_stmt* s, bool withJson) {
  Store::Row r;
  r.code = column(s, 0);
  r.time = column(s, 1);
  r.summary.machine = column(s, 2);
  r.summary.highest = sqlite3_column_int64(s, 3);
  r.summary.findings = sqlite3_column_int64(s, 4);
  if (withJson) r.json = column(s, 5);
  return r;
}

// Takes ownership of the statement, so it is finalized on return. A null statement and any step
// result other than ROW or DONE both become an error, and the rows gathered so far are dropped.
template <class T, class F>
Result<std::vector<T>> collect(const Store::Impl& impl, Stmt s, const char* what, F row) {
  if (!s) return impl.fail(what);
  std::vector<T> out;
  int rc = 0;
  while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) out.push_back(row(s.get()));
  if (rc != SQLITE_DONE) return impl.fail(what);
  return out;
}

}  // namespace

// Every report with its JSON, in insertion order, held in memory at once.
Result<std::vector<Store::Row>> Store::rows() {
  return collect<Row>(*impl_,
                      prepare(impl_->db,
                              "SELECT kod, zaman, makine, en_yuksek, bulgu_sayisi, rapor"
                              " FROM raporlar ORDER BY rowid",
                              {}),
                      "raporlar okunamadı", [](sqlite3_stmt* s) { return reportRow(s, true); });
}

// kod is the primary key, so at most one row comes back. An unknown code gives an empty optional,
// not an error.
Result<std::optional<Store::Row>> Store::report(const std::string& code) {
  Result<std::vector<Row>> r =
      collect<Row>(*impl_,
                   prepare(impl_->db,
                           "SELECT kod, zaman, makine, en_yuksek, bulgu_sayisi, rapor"
                           " FROM raporlar WHERE kod = ?",
                           {code}),
                   "rapor okunamadı", [](sqlite3_stmt* s) { return reportRow(s, true); });
  if (!r.ok()) return r.error();
  if (r->empty()) return std::optional<Row>();
  return std::optional<Row>(std::move(r->front()));
}

// Each filter value is bound twice: once for its "off" test, once for the comparison. With
// minWeight -1, "? < 0" holds and weight is not filtered. A from date D keeps "DT00:00:00Z"
// because a longer string with D as prefix sorts after D. Ties within one second fall back to
// rowid. An offset of 50 with limit 50 gives the second page.
Result<std::vector<Store::Row>> Store::recent(const Filter& f) {
  // Receipt times are "YYYY-MM-DDTHH:MM:SSZ": a day's end is its date
  // followed by anything greater than 'T'.
  const std::string to = f.to.empty() ? "" : f.to + "U";
  return collect<Row>(
      *impl_,
      prepare(impl_->db,
              "SELECT kod, zaman, makine, en_yuksek, bulgu_sayisi FROM raporlar"
              " WHERE (? < 0 OR en_yuksek >= ?) AND (? = '' OR zaman >= ?)"
              " AND (? = '' OR zaman < ?) ORDER BY zaman DESC, rowid DESC LIMIT ? OFFSET ?",
              {f.minWeight, f.minWeight, f.from, f.from, to, to, f.limit, f.offset}),
      "raporlar okunamadı", [](sqlite3_stmt* s) { return reportRow(s, false); });
}

// The makine != '' test makes an empty name return nothing, rather than every report that was
// stored without a machine identifier.
Result<std::vector<Store::Row>> Store::byMachine(const std::string& machine) {
  return collect<Row>(*impl_,
                      prepare(impl_->db,
                              "SELECT kod, zaman, makine, en_yuksek, bulgu_sayisi FROM raporlar"
                              " WHERE makine = ? AND makine != '' ORDER BY zaman DESC, rowid DESC",
                              {machine}),
                      "raporlar okunamadı", [](sqlite3_stmt* s) { return reportRow(s, false); });
}

// A name that already exists gives false and leaves its stored hash unchanged.
Result<bool> Store::addStaff(const std::string& name, const std::string& hash,
                             const std::string& time) {
  Stmt s = prepare(impl_->db, "INSERT OR IGNORE INTO yetkililer (ad, ozet, zaman) VALUES (?, ?, ?)",
                   {name, hash, time});
  if (!s || sqlite3_step(s.get()) != SQLITE_DONE) return impl_->fail("yetkili eklenemedi");
  return sqlite3_changes(impl_->db) == 1;
}

// An unknown name gives an empty optional, not an error.
Result<std::optional<std::string>> Store::staffHash(const std::string& name) {
  Result<std::vector<std::string>> r = collect<std::string>(
      *impl_, prepare(impl_->db, "SELECT ozet FROM yetkililer WHERE ad = ?", {name}),
      "yetkili okunamadı", [](sqlite3_stmt* s) { return column(s, 0); });
  if (!r.ok()) return r.error();
  if (r->empty()) return std::optional<std::string>();
  return std::optional<std::string>(r->front());
}

Result<std::vector<Store::Staff>> Store::staff() {
  return collect<Staff>(*impl_,
                        prepare(impl_->db, "SELECT ad, zaman FROM yetkililer ORDER BY ad", {}),
                        "yetkililer okunamadı", [](sqlite3_stmt* s) {
                          return Staff{column(s, 0), column(s, 1)};
                        });
}

Result<bool> Store::removeStaff(const std::string& name) {
  Stmt s = prepare(impl_->db, "DELETE FROM yetkililer WHERE ad = ?", {name});
  if (!s || sqlite3_step(s.get()) != SQLITE_DONE) return impl_->fail("yetkili silinemedi");
  // This is read before the session DELETE, whose own row count would otherwise replace it in
  // sqlite3_changes.
  const bool removed = sqlite3_changes(impl_->db) == 1;
  // Sessions under the name are deleted even when no account row was removed.
  Stmt t = prepare(impl_->db, "DELETE FROM oturumlar WHERE ad = ?", {name});
  if (!t || sqlite3_step(t.get()) != SQLITE_DONE) return impl_->fail("oturumlar silinemedi");
  return removed;
}

// A plain INSERT: an idHash already present breaks the primary key and comes back as an Error.
Error Store::addSession(const std::string& idHash, const Session& session) {
  Stmt s = prepare(impl_->db, "INSERT INTO oturumlar (kimlik, ad, csrf, bitis) VALUES (?, ?, ?, ?)",
                   {idHash, session.name, session.csrf, session.expires});
  if (!s || sqlite3_step(s.get()) != SQLITE_DONE) return impl_->fail("oturum açılamadı");
  return Error();
}

// A session whose bitis equals now is already removed: with expires 1000 and now 1000, the lookup
// finds nothing.
Result<std::optional<Store::Session>> Store::session(const std::string& idHash, std::int64_t now) {
  // Expired sessions go as they are met, with the rest of their kind.
  Stmt old = prepare(impl_->db, "DELETE FROM oturumlar WHERE bitis <= ?", {now});
  if (!old || sqlite3_step(old.get()) != SQLITE_DONE) return impl_->fail("oturum okunamadı");
  Result<std::vector<Session>> r = collect<Session>(
      *impl_,
      prepare(impl_->db, "SELECT ad, csrf, bitis FROM oturumlar WHERE kimlik = ?", {idHash}),
      "oturum okunamadı", [](sqlite3_stmt* s) {
        return Session{column(s, 0), column(s, 1), sqlite3_column_int64(s, 2)};
      });
  if (!r.ok()) return r.error();
  if (r->empty()) return std::optional<Session>();
  return std::optional<Session>(r->front());
}

// Removing an unknown identifier is not an error.
Error Store::removeSession(const std::string& idHash) {
  Stmt s = prepare(impl_->db, "DELETE FROM oturumlar WHERE kimlik = ?", {idHash});
  if (!s || sqlite3_step(s.get()) != SQLITE_DONE) return impl_->fail("oturum kapatılamadı");
  return Error();
}

// AUTOINCREMENT never hands out a number twice, and sqlite3_last_insert_rowid gives the new no.
// Adding a list does not make it the served one; activateList does that.
Result<std::int64_t> Store::addList(const std::string& time, const std::string& by,
                                    std::int64_t version, const std::string& document) {
  Stmt s = prepare(impl_->db,
                   "INSERT INTO imza_listeleri (zaman, yukleyen, surum, belge) VALUES (?, ?, ?, ?)",
                   {time, by, version, document});
  if (!s || sqlite3_step(s.get()) != SQLITE_DONE) return impl_->fail("imza listesi kaydedilemedi");
  return static_cast<std::int64_t>(sqlite3_last_insert_rowid(impl_->db));
}

// The single 'etkin_liste' row is overwritten each time. The number is stored as decimal text,
// which the list queries read back with CAST.
Error Store::activateList(std::int64_t number) {
  Stmt s =
      prepare(impl_->db, "INSERT OR REPLACE INTO ayarlar (ad, deger) VALUES ('etkin_liste', ?)",
              {std::to_string(number)});
  if (!s || sqlite3_step(s.get()) != SQLITE_DONE) return impl_->fail("imza listesi seçilemedi");
  return Error();
}

namespace {
// Positions follow kListColumns: no, surum, zaman, yukleyen, belge or '', then the active flag.
Store::ListRow listRow(sqlite3_stmt* s) {
  return Store::ListRow{sqlite3_column_int64(s, 0),
                        sqlite3_column_int64(s, 1),
                        column(s, 2),
                        column(s, 3),
                        column(s, 4),
                        sqlite3_column_int(s, 5) != 0};
}
// The last column is 1 for the active list and 0 for the others. It is NULL when no list was ever
// activated, which sqlite3_column_int reads as 0.
constexpr const char* kListColumns =
    "SELECT no, surum, zaman, yukleyen, %s,"
    " no = (SELECT CAST(deger AS INTEGER) FROM ayarlar WHERE ad = 'etkin_liste')"
    " FROM imza_listeleri ";
// "%s" is replaced by text, not through printf. Listings put '' in place of belge so the documents
// are not read; `rest` follows the trailing space.
std::string listQuery(bool document, const char* rest) {
  std::string q = kListColumns;
  q.replace(q.find("%s"), 2, document ? "belge" : "''");
  return q + rest;
}
}  // namespace

// When nothing was activated, or the stored number matches no list, the result is an empty
// optional.
Result<std::optional<Store::ListRow>> Store::activeList() {
  Result<std::vector<ListRow>> r =
      collect<ListRow>(*impl_,
                       prepare(impl_->db,
                               listQuery(true,
                                         "WHERE no = (SELECT CAST(deger AS INTEGER) FROM ayarlar"
                                         " WHERE ad = 'etkin_liste')")
                                   .c_str(),
                               {}),
                       "imza listesi okunamadı", listRow);
  if (!r.ok()) return r.error();
  if (r->empty()) return std::optional<ListRow>();
  return std::optional<ListRow>(r->front());
}

// A number with no list gives an empty optional, not an error.
Result<std::optional<Store::ListRow>> Store::list(std::int64_t number) {
  Result<std::vector<ListRow>> r = collect<ListRow>(
      *impl_, prepare(impl_->db, listQuery(true, "WHERE no = ?").c_str(), {number}),
      "imza listesi okunamadı", listRow);
  if (!r.ok()) return r.error();
  if (r->empty()) return std::optional<ListRow>();
  return std::optional<ListRow>(r->front());
}

// Newest first, each with an empty document.
Result<std::vector<Store::ListRow>> Store::lists() {
  return collect<ListRow>(*impl_,
                          prepare(impl_->db, listQuery(false, "ORDER BY no DESC").c_str(), {}),
                          "imza listeleri okunamadı", listRow);
}

// Each call appends one row; no numbers come from AUTOINCREMENT, and logRows orders by them.
Error Store::log(const std::string& time, const std::string& who, const std::string& what) {
  Stmt s = prepare(impl_->db, "INSERT INTO kayit (zaman, yetkili, eylem) VALUES (?, ?, ?)",
                   {time, who, what});
  if (!s || sqlite3_step(s.get()) != SQLITE_DONE) return impl_->fail("kayıt yazılamadı");
  return Error();
}

// Newest first. SQLite reads a negative LIMIT as no limit.
Result<std::vector<Store::LogRow>> Store::logRows(std::int64_t limit) {
  return collect<LogRow>(
      *impl_,
      prepare(impl_->db, "SELECT zaman, yetkili, eylem FROM kayit ORDER BY no DESC LIMIT ?",
              {limit}),
      "kayıt okunamadı", [](sqlite3_stmt* s) {
        return LogRow{column(s, 0), column(s, 1), column(s, 2)};
      });
}

namespace {

// The destination is opened with CREATE. Its handle is closed on every path, including a failed
// open, whose reason comes from that same handle.
Error copyInto(sqlite3* from, const std::string& to) {
  sqlite3* dst = nullptr;
  if (sqlite3_open_v2(to.c_str(), &dst, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    Error e("yedek dosyası açılamadı: " + std::string(sqlite3_errmsg(dst)));
    sqlite3_close(dst);
    return e;
  }
  sqlite3_backup* b = sqlite3_backup_init(dst, "main", from, "main");
  if (b == nullptr) {
    Error e("yedek başlatılamadı: " + std::string(sqlite3_errmsg(dst)));
    sqlite3_close(dst);
    return e;
  }
  // All pages in one step: the copy is the database as one read
  // transaction saw it, whatever the server writes meanwhile.
  int rc = sqlite3_backup_step(b, -1);
  // The result of sqlite3_backup_finish is not consulted; the step's rc decides the outcome and is
  // described with sqlite3_errstr.
  sqlite3_backup_finish(b);
  Error e;
  if (rc != SQLITE_DONE) e = Error("yedek alınamadı: " + std::string(sqlite3_errstr(rc)));
  sqlite3_close(dst);
  return e;
}

}  // namespace

// Does no check of its own for an existing file at `path`; only backupDatabase refuses one.
Error Store::backup(const std::string& path) { return copyInto(impl_->db, path); }

// An existing `to` is refused before anything is opened. A source at an older version is migrated
// in place by Store::open before it is copied, and a newer one is refused.
Error backupDatabase(const std::string& from, const std::string& to) {
  // Opening for reading stands in as the existence test.
  if (FILE* f = std::fopen(to.c_str(), "rb")) {
    std::fclose(f);
    return Error("yedek dosyası zaten var, üzerine yazılmaz: " + to);
  }
  // A mistyped path must not leave an empty database behind.
  if (FILE* f = std::fopen(from.c_str(), "rb")) {
    std::fclose(f);
  } else {
    return Error("veritabanı bulunamadı: " + from);
  }
  // The server may be running: its file is opened the way it opens it (WAL).
  auto opened = Store::open(from);
  // The error from Store::open, such as a newer schema or a file that is no database, is returned
  // as is.
  if (!opened.ok()) return opened.error();
  return opened.value()->backup(to);
}

}  // namespace ostriva::sunucu
