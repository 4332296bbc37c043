/*
 * Runs SQL with named parameters over one ODBC connection. OpenOdbcDatabase builds the login
 * string, connects and hands its handles to an OdbcConnection. Select and Execute take a statement
 * from a cache keyed by its SQL text, bind the parameters into buffers that last for the call,
 * execute, and then read the rows or the row count; a StatementUse resets the cached handle on the
 * way out. The transaction and savepoint calls share two flags with them: whether a transaction is
 * open, and whether a failed statement has spoiled it. A failed statement throws DatabaseError
 * with the driver's diagnostics.
 */
#include "stockimport/core/db/odbc_connection.h"

#include "stockimport/core/db/odbc_headers.h"

#include <algorithm>
#include <deque>
#include <unordered_map>

#include "common/text/gbk.h"
#include "common/text/unicode.h"
#include "common/time/day_date.h"
#include "stockimport/core/db/named_params.h"
#include "stockimport/core/errors.h"

namespace stockimport::db {
namespace {

using WideString = std::basic_string<SQLWCHAR>;

// UTF-8 to the driver's UTF-16 units. Throws DatabaseError for bytes that are
// not UTF-8.
WideString ToWide(std::string_view utf8) {
  try {
    std::u16string units = common::Utf8ToUtf16(utf8);
    return WideString(units.begin(), units.end());
  } catch (const common::EncodingError& e) {
    throw DatabaseError(e.what());
  }
}

// The driver's UTF-16 units to UTF-8; a lone surrogate becomes U+FFFD.
std::string ToUtf8(const SQLWCHAR* text, size_t size) { return common::Utf16ToUtf8(std::u16string(text, text + size)); }

std::string ToUtf8(const WideString& text) { return ToUtf8(text.data(), text.size()); }

// The diagnostic records of a handle, "[state] message" joined by "; ".
// `secret`, when not empty, is cut out of the text wherever a driver echoes it.
std::string Diagnostics(SQLSMALLINT type, SQLHANDLE handle, const std::string& secret = {}) {
  std::string text;
  // Records are numbered from 1, and the first one the driver cannot supply ends the loop. They
  // describe the latest call on the handle, so they must be read before the handle is used again
  // or freed.
  for (SQLSMALLINT record = 1; record <= 10; ++record) {
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLWCHAR message[1024] = {};
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLGetDiagRecW(type, handle, record, state, &native, message,
                                  static_cast<SQLSMALLINT>(sizeof message / sizeof message[0]), &length);
    if (!SQL_SUCCEEDED(rc)) break;
    // The driver reports the full length even when the message did not fit: a message of 3000
    // units is cut to the 1023 that were stored.
    size_t size = std::min<size_t>(length, sizeof message / sizeof message[0] - 1);
    if (!text.empty()) text += "; ";
    text += "[" + ToUtf8(state, 5) + "] " + ToUtf8(message, size);
  }
  if (!secret.empty()) {
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at))
      text.replace(at, secret.size(), "***");
  }
  return text.empty() ? "unknown ODBC failure" : text;
}

// A connection string value: as it is when it holds nothing that the string's
// syntax gives a meaning to, else enclosed in braces with each '}' doubled.
// Plain values stay plain because some drivers (psqlODBC) take braces around
// anything but the password literally.
std::string ConnectionValue(std::string_view value) {
  // For example "p;w}" becomes "{p;w}}}", while "clinic" stays as it is. An empty value counts as
  // plain, and testing for it first keeps front() and back() off an empty view.
  bool plain = value.find_first_of(";{}=") == std::string_view::npos &&
               (value.empty() || (value.front() != ' ' && value.back() != ' '));
  if (plain) return std::string(value);
  std::string out = "{";
  for (char ch : value) {
    out += ch;
    if (ch == '}') out += '}';
  }
  return out + "}";
}

// Decides only how the login string is written. "FreeTDS" does not match and so gets separate
// SERVER and PORT entries, even when the server behind it is SQL Server; OdbcConnection asks the
// connected server instead.
bool IsSqlServerDriver(std::string_view driver) {
  return driver.find("SQL Server") != std::string_view::npos || driver.find("sql server") != std::string_view::npos;
}

bool IsPostgreSqlDriver(std::string_view driver) { return driver.find("PostgreSQL") != std::string_view::npos; }

enum class ColumnKind { kText, kNumber };

// A type not listed here, dates and times included, is fetched as text, which leaves its
// formatting to the driver.
ColumnKind KindOf(SQLSMALLINT sqlType) {
  switch (sqlType) {
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT:
    case SQL_BIT:
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_NUMERIC:
    case SQL_DECIMAL:
      return ColumnKind::kNumber;
    default:
      return ColumnKind::kText;
  }
}

// Parameter buffers of one statement run; deques keep every element in place
// while more are added, as the driver holds pointers to them until execution.
struct ParameterBuffers {
  std::deque<WideString> texts;
  std::deque<double> floats;
  std::deque<SQLINTEGER> integers;
  std::deque<SQL_DATE_STRUCT> dates;
  std::deque<SQL_TIMESTAMP_STRUCT> stamps;
  std::deque<SQLLEN> lengths;
};

// A cached statement with the names ToPositional took out of its SQL; Run needs them to line the
// values up with the markers.
struct Prepared {
  SQLHSTMT statement = SQL_NULL_HSTMT;
  std::vector<std::string> names;
};

// Closes the cursor and forgets the parameters of a cached statement on every path.
class StatementUse {
 public:
  explicit StatementUse(SQLHSTMT statement) : statement_(statement) {}
  // A cursor left open would make the next SQLExecute on this handle fail, and the old bindings
  // would still point into the buffers of a finished call.
  ~StatementUse() {
    SQLFreeStmt(statement_, SQL_CLOSE);
    SQLFreeStmt(statement_, SQL_RESET_PARAMS);
  }
  StatementUse(const StatementUse&) = delete;
  StatementUse& operator=(const StatementUse&) = delete;

 private:
  SQLHSTMT statement_;
};

class OdbcConnection final : public Connection {
 public:
  OdbcConnection(SQLHENV env, SQLHDBC dbc) : env_(env), dbc_(dbc) {
    // SQLGetInfoW counts in bytes: with two-byte units "Microsoft SQL Server" reports 40, which is
    // 20 characters. If the query fails, sqlServer_ stays false and the standard savepoint syntax
    // is used.
    SQLWCHAR name[256] = {};
    SQLSMALLINT length = 0;
    if (SQL_SUCCEEDED(SQLGetInfoW(dbc_, SQL_DBMS_NAME, name, sizeof name, &length)))
      sqlServer_ =
          ToUtf8(name, std::min<size_t>(length / sizeof(SQLWCHAR), 255)).find("SQL Server") != std::string::npos;
  }

  // The order matters. ODBC refuses to disconnect while a transaction is open, to free a
  // connection handle that is still connected, and to free an environment that still has a
  // connection handle.
  ~OdbcConnection() override {
    for (auto& [text, prepared] : statements_) SQLFreeHandle(SQL_HANDLE_STMT, prepared.statement);
    if (inTransaction_) SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
    SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }

  Result Select(std::string_view sql, const Params& params) override {
    Prepared& prepared = Prepare(sql);
    SQLHSTMT st = prepared.statement;
    StatementUse use(st);
    ParameterBuffers buffers;
    Run(prepared, params, buffers);

    SQLSMALLINT count = 0;
    Check(SQLNumResultCols(st, &count), st);
    std::vector<std::string> columns;
    std::vector<ColumnKind> kinds;
    for (SQLSMALLINT i = 1; i <= count; ++i) {
      SQLWCHAR name[256] = {};
      SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
      SQLULEN size = 0;
      Check(SQLDescribeColW(st, i, name, 256, &nameLength, &type, &size, &digits, &nullable), st);
      // The reported length may exceed what the buffer holds, so it is limited to the 255 units
      // before the terminator.
      columns.push_back(ToUtf8(name, std::min<size_t>(nameLength, 255)));
      kinds.push_back(KindOf(type));
    }
    std::vector<std::vector<Field>> rows;
    for (;;) {
      SQLRETURN rc = SQLFetch(st);
      if (rc == SQL_NO_DATA) break;
      Check(rc, st);
      std::vector<Field>& row = rows.emplace_back();
      row.reserve(count);
      // Columns are read once each from left to right, because many drivers let SQLGetData move
      // only forward within a row.
      for (SQLSMALLINT i = 1; i <= count; ++i) row.push_back(ReadField(st, i, kinds[i - 1]));
    }
    return Result(std::move(columns), std::move(rows));
  }

  long long Execute(std::string_view sql, const Params& params) override {
    Prepared& prepared = Prepare(sql);
    StatementUse use(prepared.statement);
    ParameterBuffers buffers;
    // A searched update or delete that touches no row answers SQL_NO_DATA.
    if (!Run(prepared, params, buffers)) return 0;
    SQLLEN changed = 0;
    Check(SQLRowCount(prepared.statement, &changed), prepared.statement);
    // Drivers answer -1 when they do not know the count; the caller then gets 0.
    return changed < 0 ? 0 : changed;
  }

  void Begin() override {
    if (inTransaction_) throw DatabaseError("a transaction is already open");
    // The flags change only after this succeeds. If it throws, the object still counts as outside
    // a transaction.
    SetAutocommit(false);
    inTransaction_ = true;
    aborted_ = false;
  }

  void Commit() override {
    if (!inTransaction_) throw DatabaseError("no transaction is open");
    if (aborted_) throw DatabaseError("the transaction was aborted by a failed statement; roll it back");
    // When the commit fails, the throw below skips EndTransaction, so the transaction still counts
    // as open and the caller can still call Rollback().
    SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT);
    if (!SQL_SUCCEEDED(rc)) throw DatabaseError(Diagnostics(SQL_HANDLE_DBC, dbc_));
    EndTransaction();
  }

  void Rollback() override {
    if (!inTransaction_) throw DatabaseError("no transaction is open");
    SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
    // The diagnostics are copied before EndTransaction makes another call on the same handle,
    // which would replace them. Unlike Commit, a failed rollback still ends the transaction for
    // this object.
    std::string failure = SQL_SUCCEEDED(rc) ? "" : Diagnostics(SQL_HANDLE_DBC, dbc_);
    EndTransaction();
    if (!failure.empty()) throw DatabaseError(failure);
  }

  void Savepoint(std::string_view name) override {
    // A savepoint name cannot be bound as a parameter, so it becomes part of the SQL text. That
    // text is also the cache key: each distinct name keeps its own prepared statement until the
    // connection closes.
    Execute((sqlServer_ ? "SAVE TRANSACTION " : "SAVEPOINT ") + PlainIdentifier(name), {});
  }

  void ReleaseSavepoint(std::string_view name) override {
    // The name passes through PlainIdentifier before the branch, so it is checked on SQL Server
    // too, where nothing is sent.
    std::string checked = PlainIdentifier(name);
    if (!sqlServer_) Execute("RELEASE SAVEPOINT " + checked, {});
  }

  void RollbackToSavepoint(std::string_view name) override {
    Execute((sqlServer_ ? "ROLLBACK TRANSACTION " : "ROLLBACK TO SAVEPOINT ") + PlainIdentifier(name), {});
    // Reached only when the server accepted the rollback. If Execute throws, a set aborted_ stays
    // set and Commit keeps refusing.
    aborted_ = false;
  }

 private:
  void SetAutocommit(bool on) {
    SQLRETURN rc =
        SQLSetConnectAttrW(dbc_, SQL_ATTR_AUTOCOMMIT,
                           reinterpret_cast<SQLPOINTER>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), SQL_IS_UINTEGER);
    if (!SQL_SUCCEEDED(rc)) throw DatabaseError(Diagnostics(SQL_HANDLE_DBC, dbc_));
  }

  void EndTransaction() {
    // Cleared first, so the object has left the transaction even if switching autocommit back on
    // throws.
    inTransaction_ = false;
    aborted_ = false;
    SetAutocommit(true);
  }

  void Check(SQLRETURN rc, SQLHSTMT st) {
    if (SQL_SUCCEEDED(rc)) return;
    // PostgreSQL refuses every further statement of a transaction after a
    // failure, and its COMMIT then rolls back.
    if (inTransaction_ && !sqlServer_) aborted_ = true;
    throw DatabaseError(Diagnostics(SQL_HANDLE_STMT, st));
  }

  // The key is the text as the caller wrote it, before named parameters are replaced, so a
  // repeated call skips both the translation and the prepare. The returned reference stays valid
  // when more statements are added, since an unordered_map never moves its elements.
  Prepared& Prepare(std::string_view sql) {
    std::string key(sql);
    auto found = statements_.find(key);
    if (found != statements_.end()) return found->second;
    PositionalSql positional = ToPositional(sql);
    SQLHSTMT st = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st)))
      throw DatabaseError(Diagnostics(SQL_HANDLE_DBC, dbc_));
    WideString text = ToWide(positional.sql);
    SQLRETURN rc = SQLPrepareW(st, text.data(), static_cast<SQLINTEGER>(text.size()));
    if (!SQL_SUCCEEDED(rc)) {
      // The diagnostics belong to the statement handle and must be copied before it is freed.
      // Check would throw without freeing it, so this path sets aborted_ itself.
      std::string failure = Diagnostics(SQL_HANDLE_STMT, st);
      SQLFreeHandle(SQL_HANDLE_STMT, st);
      if (inTransaction_ && !sqlServer_) aborted_ = true;
      throw DatabaseError(failure);
    }
    // Stored only after a successful prepare, so a statement that failed is prepared afresh the
    // next time.
    Prepared& prepared = statements_[key];
    prepared.statement = st;
    prepared.names = std::move(positional.names);
    return prepared;
  }

  // Binds the parameters and executes. Returns false when the driver answers
  // SQL_NO_DATA (a write that touched no row).
  bool Run(const Prepared& prepared, const Params& params, ParameterBuffers& b) {
    std::vector<const Value*> values = BindOrder(prepared.names, params);
    SQLHSTMT st = prepared.statement;
    for (size_t i = 0; i < values.size(); ++i) {
      const Value& v = *values[i];
      SQLUSMALLINT index = static_cast<SQLUSMALLINT>(i + 1);
      // The driver reads this at SQLExecute, not at binding, so each parameter needs an element of
      // its own. For numbers and dates the 0 has no meaning; only SQL_NULL_DATA would count.
      SQLLEN& length = b.lengths.emplace_back(0);
      SQLRETURN rc = SQL_SUCCESS;
      switch (v.GetKind()) {
        case Value::Kind::kNull:
          length = SQL_NULL_DATA;
          // A typed NULL: servers that type parameters accept a NULL date in
          // date and text columns alike.
          rc = SQLBindParameter(st, index, SQL_PARAM_INPUT, SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, nullptr, 0, &length);
          break;
        case Value::Kind::kText: {
          WideString& text = b.texts.emplace_back(ToWide(v.GetText()));
          // The length is in bytes but the column size in units: with two-byte units "abc" gives 6
          // and 3. Empty text keeps length 0 but gets size 1, because drivers may refuse a size of
          // 0. Text of 4001 units or more is bound as the long type.
          length = static_cast<SQLLEN>(text.size() * sizeof(SQLWCHAR));
          SQLULEN size = std::max<SQLULEN>(text.size(), 1);
          rc = SQLBindParameter(st, index, SQL_PARAM_INPUT, SQL_C_WCHAR, size > 4000 ? SQL_WLONGVARCHAR : SQL_WVARCHAR,
                                size, 0, text.data(), length, &length);
          break;
        }
        case Value::Kind::kFloat:
          rc = SQLBindParameter(st, index, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0,
                                &b.floats.emplace_back(v.GetNumber()), 0, &length);
          break;
        case Value::Kind::kInteger:
          rc = SQLBindParameter(st, index, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0,
                                &b.integers.emplace_back(v.GetInteger()), 0, &length);
          break;
        case Value::Kind::kDate: {
          common::CivilDateTime c = common::ToCivil(v.GetNumber());
          SQL_DATE_STRUCT& date = b.dates.emplace_back();
          date.year = static_cast<SQLSMALLINT>(c.year);
          date.month = static_cast<SQLUSMALLINT>(c.month);
          date.day = static_cast<SQLUSMALLINT>(c.day);
          rc = SQLBindParameter(st, index, SQL_PARAM_INPUT, SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, &date, 0, &length);
          break;
        }
        case Value::Kind::kDateTime: {
          common::CivilDateTime c = common::ToCivil(v.GetNumber());
          SQL_TIMESTAMP_STRUCT& stamp = b.stamps.emplace_back();
          stamp.year = static_cast<SQLSMALLINT>(c.year);
          stamp.month = static_cast<SQLUSMALLINT>(c.month);
          stamp.day = static_cast<SQLUSMALLINT>(c.day);
          stamp.hour = static_cast<SQLUSMALLINT>(c.hour);
          stamp.minute = static_cast<SQLUSMALLINT>(c.minute);
          stamp.second = static_cast<SQLUSMALLINT>(c.second);
          // Whole seconds only: 19 is the length of "YYYY-MM-DD HH:MM:SS", and the 0 after it
          // declares no decimal digits, which a fraction would contradict.
          stamp.fraction = 0;
          rc = SQLBindParameter(st, index, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 19, 0, &stamp, 0,
                                &length);
          break;
        }
      }
      Check(rc, st);
    }
    SQLRETURN rc = SQLExecute(st);
    // SQL_NO_DATA is not a success code, so it is tested before Check, which would throw and could
    // mark the transaction as aborted.
    if (rc == SQL_NO_DATA) return false;
    Check(rc, st);
    return true;
  }

  Field ReadField(SQLHSTMT st, SQLUSMALLINT column, ColumnKind kind) {
    SQLLEN indicator = 0;
    if (kind == ColumnKind::kNumber) {
      double number = 0;
      Check(SQLGetData(st, column, SQL_C_DOUBLE, &number, 0, &indicator), st);
      // For NULL the driver leaves number untouched, so without this test a NULL would come back
      // as 0.
      if (indicator == SQL_NULL_DATA) return Field();
      return Field::FromNumber(number);
    }
    WideString text;
    SQLWCHAR chunk[512];
    const size_t capacity = sizeof chunk / sizeof chunk[0] - 1;  // one place for the terminator
    for (;;) {
      SQLRETURN rc = SQLGetData(st, column, SQL_C_WCHAR, chunk, sizeof chunk, &indicator);
      if (rc == SQL_NO_DATA) break;
      Check(rc, st);
      if (indicator == SQL_NULL_DATA) return Field();
      // Each call reports the bytes that were left before it. With two-byte units, a text of 1200
      // units reports 2400, then 1378, then 356: the first two calls each append 511 units, the
      // third appends the last 178 and ends the loop. SQL_NO_TOTAL means the driver does not know
      // the rest, so reading goes on until SQL_NO_DATA.
      bool whole = indicator != SQL_NO_TOTAL && static_cast<size_t>(indicator) / sizeof(SQLWCHAR) <= capacity;
      text.append(chunk, whole ? static_cast<size_t>(indicator) / sizeof(SQLWCHAR) : capacity);
      if (whole) break;
    }
    return Field::FromText(ToUtf8(text));
  }

  SQLHENV env_;
  SQLHDBC dbc_;
  bool sqlServer_ = false;
  bool inTransaction_ = false;
  // Set when a statement fails inside a transaction on a server other than SQL Server; Commit
  // refuses while it is set. Begin, RollbackToSavepoint and EndTransaction clear it.
  bool aborted_ = false;
  std::unordered_map<std::string, Prepared> statements_;
};

// Frees the handles of a connection attempt that did not succeed.
struct PendingHandles {
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  // The connection handle goes first, as an environment cannot be freed while it still has one.
  ~PendingHandles() {
    if (dbc != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    if (env != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
};

}  // namespace

std::string OdbcConnectionString(const OdbcLogin& login) {
  std::string text = "DRIVER=" + ConnectionValue(login.driver) + ";";
  if (IsSqlServerDriver(login.driver)) {
    // Microsoft's drivers take the port after the host: "host,port".
    text += "SERVER=" + ConnectionValue(login.port.empty() ? login.host : login.host + "," + login.port) + ";";
  } else {
    text += "SERVER=" + ConnectionValue(login.host) + ";";
    if (!login.port.empty()) text += "PORT=" + ConnectionValue(login.port) + ";";
  }
  text += "DATABASE=" + ConnectionValue(login.database) + ";";
  text += "UID=" + ConnectionValue(login.user) + ";";
  text += "PWD=" + ConnectionValue(login.password) + ";";
  if (IsPostgreSqlDriver(login.driver)) {
    // psqlODBC wraps every statement in savepoints of its own by default, and
    // releasing them releases ours too; we handle failures with our own
    // savepoints instead.
    text += "Protocol=7.4-0;";
  }
  return text;
}

std::unique_ptr<Connection> OpenOdbcDatabase(const OdbcLogin& login) {
  const std::string failure = "the clinic database server cannot be reached: ";
  PendingHandles h;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h.env)))
    throw ConnectionError(failure + "no ODBC environment");
  // Must come before the connection handle is allocated; the driver manager refuses that for an
  // environment without a declared version.
  SQLSetEnvAttr(h.env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, h.env, &h.dbc)))
    throw ConnectionError(failure + Diagnostics(SQL_HANDLE_ENV, h.env));
  // In seconds, and set before connecting because it applies to the login itself.
  SQLSetConnectAttrW(h.dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(10), SQL_IS_UINTEGER);

  WideString text;
  try {
    text = ToWide(OdbcConnectionString(login));
  } catch (const DatabaseError&) {
    throw ConnectionError(failure + "the login settings are not valid UTF-8");
  }
  SQLWCHAR out[1024];
  SQLSMALLINT outLength = 0;
  SQLRETURN rc =
      SQLDriverConnectW(h.dbc, nullptr, text.data(), static_cast<SQLSMALLINT>(text.size()), out,
                        static_cast<SQLSMALLINT>(sizeof out / sizeof out[0]), &outLength, SQL_DRIVER_NOPROMPT);
  // The completed connection string holds the password: wipe both copies.
  std::fill(text.begin(), text.end(), SQLWCHAR{0});
  std::fill(std::begin(out), std::end(out), SQLWCHAR{0});
  if (!SQL_SUCCEEDED(rc)) throw ConnectionError(failure + Diagnostics(SQL_HANDLE_DBC, h.dbc, login.password));

  auto connection = std::make_unique<OdbcConnection>(h.env, h.dbc);
  // Cleared only once the OdbcConnection exists. Until then h frees the handles if something
  // throws; afterwards both objects would free them.
  h.env = SQL_NULL_HENV;
  h.dbc = SQL_NULL_HDBC;
  return connection;
}

}  // namespace stockimport::db
