#include "stockimport/core/db/sqlite_connection.h"

// Has to stand before the include, since the header declares sqlite3_key only when this is
// defined.
#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

#include <memory>
#include <system_error>
#include <unordered_map>

#include "common/platform/utf8_path.h"
#include "common/time/day_date.h"
#include "stockimport/core/db/named_params.h"
#include "stockimport/core/errors.h"

namespace stockimport::db {
namespace {

std::string SavepointName(std::string_view name) { return "\"" + PlainIdentifier(name) + "\""; }

struct Prepared {
  sqlite3_stmt* statement = nullptr;
  std::vector<std::string> names;
};

// Leaves a cached statement ready for its next use on every path.
class StatementUse {
 public:
  explicit StatementUse(sqlite3_stmt* statement) : statement_(statement) {}
  // The reset ends the run and lets go of its read lock. Clearing the bindings drops the pointers
  // to the caller's text, which is bound without a copy and may be gone before the next use.
  ~StatementUse() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }
  StatementUse(const StatementUse&) = delete;
  StatementUse& operator=(const StatementUse&) = delete;

 private:
  sqlite3_stmt* statement_;
};

class SqliteConnection final : public Connection {
 public:
  explicit SqliteConnection(sqlite3* db) : db_(db) {}

  ~SqliteConnection() override {
    // Statements must be finalized first: sqlite3_close refuses, and leaves the database open,
    // while one of them remains.
    for (auto& [text, prepared] : statements_) sqlite3_finalize(prepared.statement);
    // Closing with a transaction still open rolls it back.
    sqlite3_close(db_);
  }

  Result Select(std::string_view sql, const Params& params) override {
    Prepared& prepared = Prepare(sql);
    StatementUse use(prepared.statement);
    Bind(prepared, params);
    sqlite3_stmt* st = prepared.statement;
    std::vector<std::string> columns;
    int count = sqlite3_column_count(st);
    for (int i = 0; i < count; ++i) {
      const char* name = sqlite3_column_name(st, i);
      columns.emplace_back(name ? name : "");
    }
    std::vector<std::vector<Field>> rows;
    for (;;) {
      int rc = sqlite3_step(st);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) Fail(rc);
      std::vector<Field>& row = rows.emplace_back();
      row.reserve(count);
      for (int i = 0; i < count; ++i) row.push_back(ReadField(st, i));
    }
    return Result(std::move(columns), std::move(rows));
  }

  long long Execute(std::string_view sql, const Params& params) override {
    Prepared& prepared = Prepare(sql);
    StatementUse use(prepared.statement);
    Bind(prepared, params);
    int rc;
    // Rows that the statement returns are stepped over and dropped, because it has finished only
    // at SQLITE_DONE.
    while ((rc = sqlite3_step(prepared.statement)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) Fail(rc);
    // Counts the rows of the latest insert, update or delete. Statements such as BEGIN leave the
    // earlier count standing, so the result means something only after a write.
    return sqlite3_changes(db_);
  }

  void Begin() override { Execute("BEGIN IMMEDIATE", {}); }
  void Commit() override { Execute("COMMIT", {}); }
  void Rollback() override { Execute("ROLLBACK", {}); }
  bool HasSavepoints() const override { return true; }
  bool HasDerivedUnions() const override { return true; }
  void Savepoint(std::string_view name) override { Execute("SAVEPOINT " + SavepointName(name), {}); }
  void ReleaseSavepoint(std::string_view name) override { Execute("RELEASE " + SavepointName(name), {}); }
  void RollbackToSavepoint(std::string_view name) override { Execute("ROLLBACK TO " + SavepointName(name), {}); }
  // BEGIN IMMEDIATE holds the file's write lock already.
  void LockTable(std::string_view table) override { PlainIdentifier(table); }

 private:
  // Another program's lock, still held after the busy timeout, is a
  // refusal (lock_refusal.h).
  [[noreturn]] void Fail(int rc) {
    const char* message = sqlite3_errmsg(db_);
    std::string text = message && *message ? message : sqlite3_errstr(rc);
    const int primary = rc & 0xFF;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) throw DatabaseBusyError(text);
    throw DatabaseError(text);
  }

  Prepared& Prepare(std::string_view sql) {
    std::string key(sql);
    auto found = statements_.find(key);
    if (found != statements_.end()) return found->second;
    PositionalSql positional = ToPositional(sql);
    sqlite3_stmt* statement = nullptr;
    const char* tail = nullptr;
    // The size includes the terminating zero, which spares SQLite a copy of the text.
    int rc =
        sqlite3_prepare_v2(db_, positional.sql.c_str(), static_cast<int>(positional.sql.size() + 1), &statement, &tail);
    if (rc != SQLITE_OK) {
      sqlite3_finalize(statement);
      Fail(rc);
    }
    // Blank text or a lone comment compiles without an error but gives no statement.
    if (statement == nullptr) throw DatabaseError("empty statement");
    // SQLite compiles only the first statement and points tail at the rest. "DELETE FROM a; "
    // passes, while "DELETE FROM a; DELETE FROM b" is refused at the second D; otherwise the
    // second delete would be dropped silently. A comment after the semicolon is refused too.
    for (; tail && *tail; ++tail) {
      if (*tail != ' ' && *tail != '\t' && *tail != '\r' && *tail != '\n' && *tail != ';') {
        sqlite3_finalize(statement);
        throw DatabaseError("one statement at a time");
      }
    }
    Prepared& prepared = statements_[key];
    prepared.statement = statement;
    prepared.names = std::move(positional.names);
    return prepared;
  }

  void Bind(const Prepared& prepared, const Params& params) {
    std::vector<const Value*> values = BindOrder(prepared.names, params);
    sqlite3_stmt* st = prepared.statement;
    for (size_t i = 0; i < values.size(); ++i) {
      const Value& v = *values[i];
      int index = static_cast<int>(i + 1);
      int rc = SQLITE_OK;
      switch (v.GetKind()) {
        case Value::Kind::kNull:
          rc = sqlite3_bind_null(st, index);
          break;
        case Value::Kind::kText:
          // The Params outlive the statement's run, so SQLite need not copy.
          rc = sqlite3_bind_text(st, index, v.GetText().data(), static_cast<int>(v.GetText().size()), SQLITE_STATIC);
          break;
        case Value::Kind::kFloat:
          rc = sqlite3_bind_double(st, index, v.GetNumber());
          break;
        case Value::Kind::kInteger:
          rc = sqlite3_bind_int(st, index, v.GetInteger());
          break;
        case Value::Kind::kDate: {
          std::string text = common::FormatIsoDate(v.GetNumber());
          // This text dies at the end of the case, before the statement runs, so SQLite has to
          // take a copy.
          rc = sqlite3_bind_text(st, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
          break;
        }
        case Value::Kind::kDateTime: {
          std::string text = common::FormatIsoDateTime(v.GetNumber());
          rc = sqlite3_bind_text(st, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
          break;
        }
      }
      if (rc != SQLITE_OK) Fail(rc);
    }
  }

  static Field ReadField(sqlite3_stmt* st, int column) {
    // SQLite types each value, not the column, so one column can give a number in one row and text
    // in the next.
    switch (sqlite3_column_type(st, column)) {
      case SQLITE_NULL:
        return Field();
      case SQLITE_INTEGER:
      case SQLITE_FLOAT:
        return Field::FromNumber(sqlite3_column_double(st, column));
      default: {
        const unsigned char* text = sqlite3_column_text(st, column);
        // Asked for after sqlite3_column_text, so that it counts the bytes of the UTF-8 form just
        // produced.
        int size = sqlite3_column_bytes(st, column);
        return Field::FromText(std::string(reinterpret_cast<const char*>(text), text ? size : 0));
      }
    }
  }

  sqlite3* db_;
  std::unordered_map<std::string, Prepared> statements_;
};

// Runs a statement that returns at most one integer, for the pragmas and the
// probe of an opening connection.
long long QueryInteger(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
  long long value = 0;
  if (rc == SQLITE_OK) {
    rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
      value = sqlite3_column_int64(st, 0);
      rc = SQLITE_OK;
    } else if (rc == SQLITE_DONE) {
      rc = SQLITE_OK;
    }
  }
  // Copied before the finalize, which may change the connection's message.
  std::string message = rc == SQLITE_OK ? "" : sqlite3_errmsg(db);
  sqlite3_finalize(st);
  if (rc != SQLITE_OK) throw ConnectionError("the local database cannot be opened: " + message);
  return value;
}

enum class OpenMode { kExisting, kNew };

std::unique_ptr<Connection> Open(const std::filesystem::path& file, const std::string& key,
                                 const SqliteOptions& options, OpenMode mode) {
  int flags = SQLITE_OPEN_READWRITE | (mode == OpenMode::kNew ? SQLITE_OPEN_CREATE : 0);
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(common::PathToUtf8(file).c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually returns a handle even when opening fails. It holds the message and still has
    // to be closed.
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    throw ConnectionError("the local database cannot be opened: " + message);
  }
  // Closed again when any step below fails.
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> opened(db, &sqlite3_close);
  if (sqlite3_key(db, key.data(), static_cast<int>(key.size())) != SQLITE_OK)
    throw ConnectionError("the local database cannot be opened: " + std::string(sqlite3_errmsg(db)));
  sqlite3_busy_timeout(db, static_cast<int>(options.busyTimeout.count()));
  // A wrong key is only noticed at the first read: read at once.
  QueryInteger(db, "SELECT count(*) FROM sqlite_master");
  // An empty file passes the read above but has no pages. A new database also has none until its
  // first write, so only an existing one is tested.
  if (mode == OpenMode::kExisting && QueryInteger(db, "PRAGMA page_count") == 0)
    throw ConnectionError("the local database cannot be opened: the file holds no database");
  // Every page read is decrypted; keep a whole import's pages in memory.
  QueryInteger(db, "PRAGMA cache_size = -65536");
  // By default LIKE ignores the case of ASCII letters; the setting holds for this connection only.
  QueryInteger(db, "PRAGMA case_sensitive_like = ON");
  auto connection = std::make_unique<SqliteConnection>(db);
  // Released only after the SqliteConnection exists, so a failure to create it still closes the
  // database.
  opened.release();  // the connection closes it from now on
  return connection;
}

}  // namespace

std::unique_ptr<Connection> OpenSqliteDatabase(const std::filesystem::path& file, const std::string& key,
                                               const SqliteOptions& options) {
  return Open(file, key, options, OpenMode::kExisting);
}

std::unique_ptr<Connection> CreateSqliteDatabase(const std::filesystem::path& file, const std::string& key,
                                                 const SqliteOptions& options) {
  std::error_code ec;
  // SQLITE_OPEN_CREATE would quietly open an existing file, hence the check. symlink_status looks
  // at a link itself, so a link to a missing target also counts as existing.
  if (std::filesystem::exists(std::filesystem::symlink_status(file, ec)))
    throw ConnectionError("a file already exists at " + common::PathToUtf8(file));
  return Open(file, key, options, OpenMode::kNew);
}

}  // namespace stockimport::db
