#include "stockimport/core/db/odbc_connection.h"

#include "stockimport/core/db/odbc_headers.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <deque>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>

#include "common/text/gbk.h"
#include "common/text/unicode.h"
#include "common/time/day_date.h"
#include "stockimport/core/db/lock_refusal.h"
#include "stockimport/core/db/named_params.h"
#include "stockimport/core/db/odbc_dialect.h"
#include "stockimport/core/db/odbc_transaction.h"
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

// Whether the driver manager of `env` lists a driver named `name` (compared
// without regard to ASCII case, as Windows compares them); nullopt when the
// list cannot be read.
std::optional<bool> DriverListed(SQLHENV env, std::string_view name) {
  std::string wanted(name);
  std::transform(wanted.begin(), wanted.end(), wanted.begin(), [](unsigned char c) { return std::tolower(c); });
  SQLUSMALLINT direction = SQL_FETCH_FIRST;
  for (;;) {
    SQLWCHAR description[512] = {};
    SQLWCHAR attributes[2048] = {};
    SQLSMALLINT descriptionLength = 0, attributesLength = 0;
    SQLRETURN rc =
        SQLDriversW(env, direction, description, 512, &descriptionLength, attributes, 2048, &attributesLength);
    if (rc == SQL_NO_DATA) return false;
    if (!SQL_SUCCEEDED(rc)) return std::nullopt;
    std::string listed = ToUtf8(description, std::min<size_t>(descriptionLength, 511));
    std::transform(listed.begin(), listed.end(), listed.begin(), [](unsigned char c) { return std::tolower(c); });
    if (listed == wanted) return true;
    direction = SQL_FETCH_NEXT;
  }
}

// Whether a connection string value must be braced: it holds a character
// that the string's syntax gives a meaning to (`special`), or blanks at its
// ends, which drivers trim.
bool NeedsBraces(std::string_view value, const char* special) {
  return value.find_first_of(special) != std::string_view::npos ||
         (!value.empty() && (value.front() == ' ' || value.back() == ' '));
}

// A server connection string value: as it is when it needs no braces, else
// enclosed in braces with each '}' doubled. Plain values stay plain because
// some drivers (psqlODBC) take braces around anything but the password
// literally.
std::string ConnectionValue(std::string_view value) {
  if (!NeedsBraces(value, ";{}=")) return std::string(value);
  std::string out = "{";
  for (char ch : value) {
    out += ch;
    if (ch == '}') out += '}';
  }
  return out + "}";
}

// An Access driver connection string value, braced when `always` or when it
// needs braces. The Access driver reads its connection string by the classic
// rules, where a braced value ends at the first '}' and nothing doubles it;
// outside braces a '}' is an ordinary character. A value that needs braces
// and holds a '}' cannot be carried: ConnectionError naming `what`, never
// the value.
std::string AccessValue(std::string_view value, std::string_view what, bool always = false) {
  if (!always && !NeedsBraces(value, ";{=")) return std::string(value);
  if (value.find('}') != std::string_view::npos)
    throw ConnectionError(std::string(what) +
                          " cannot be given to the Access driver: it holds '}' together with ';', '{', '=' or "
                          "blanks at its ends, and the driver's connection string has no way to quote that");
  return "{" + std::string(value) + "}";
}

// The strongest lock refusal among the diagnostic records of a statement
// (kGiveUp, then kTransactionLost, then kRetryStatement).
LockRefusal RefusalOf(SQLHSTMT st) {
  LockRefusal found = LockRefusal::kNone;
  for (SQLSMALLINT record = 1; record <= 10; ++record) {
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRecW(SQL_HANDLE_STMT, st, record, state, &native, nullptr, 0, &length))) break;
    LockRefusal refusal = OdbcLockRefusal(ToUtf8(state, 5), native);
    if (refusal == LockRefusal::kGiveUp) return refusal;
    if (refusal == LockRefusal::kTransactionLost || found == LockRefusal::kNone) found = refusal;
  }
  return found;
}

bool TakesPortAfterHost(std::string_view driver) {
  return driver.find("SQL Server") != std::string_view::npos || driver.find("sql server") != std::string_view::npos;
}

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

class OdbcConnection final : public Connection, private OdbcTransactionDriver {
 public:
  OdbcConnection(SQLHENV env, SQLHDBC dbc, const OdbcDialect& dialect)
      : env_(env), dbc_(dbc), dialect_(dialect), transaction_(dialect, *this) {}

  ~OdbcConnection() override {
    for (auto& [text, prepared] : statements_) SQLFreeHandle(SQL_HANDLE_STMT, prepared.statement);
    if (transaction_.OwesRollback()) SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
    SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }

  Result Select(std::string_view sql, const Params& params) override {
    transaction_.BeforeStatement();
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
      for (SQLSMALLINT i = 1; i <= count; ++i) row.push_back(ReadField(st, i, kinds[i - 1]));
    }
    return Result(std::move(columns), std::move(rows));
  }

  long long Execute(std::string_view sql, const Params& params) override {
    transaction_.BeforeStatement();
    Prepared& prepared = Prepare(sql);
    StatementUse use(prepared.statement);
    ParameterBuffers buffers;
    // A searched update or delete that touches no row answers SQL_NO_DATA.
    if (!Run(prepared, params, buffers)) return 0;
    SQLLEN changed = 0;
    Check(SQLRowCount(prepared.statement, &changed), prepared.statement);
    return changed < 0 ? 0 : changed;
  }

  void Begin() override { transaction_.Begin(); }
  void Commit() override { transaction_.Commit(); }
  void Rollback() override { transaction_.Rollback(); }
  bool HasSavepoints() const override { return transaction_.HasSavepoints(); }
  void Savepoint(std::string_view name) override { transaction_.Savepoint(name); }
  void ReleaseSavepoint(std::string_view name) override { transaction_.ReleaseSavepoint(name); }
  void RollbackToSavepoint(std::string_view name) override { transaction_.RollbackToSavepoint(name); }
  bool HasDerivedUnions() const override { return dialect_.derivedUnions; }

  // Other writers wait, readers do not: on SQL Server a locking read of the
  // whole table, held to the end (UPDLOCK, HOLDLOCK); on PostgreSQL the table
  // lock that conflicts with every write and with itself. Jet has no such
  // statement.
  void LockTable(std::string_view table) override {
    const std::string name = PlainIdentifier(table);
    switch (dialect_.database) {
      case OdbcDatabase::kSqlServer:
        Select("SELECT COUNT(*) FROM " + name + " WITH (UPDLOCK, HOLDLOCK)", {});
        break;
      case OdbcDatabase::kPostgreSql:
        Execute("LOCK TABLE " + name + " IN SHARE ROW EXCLUSIVE MODE", {});
        break;
      case OdbcDatabase::kJet:
        break;
    }
  }

  // A statement held up by another session's lock waits kLockWait on the
  // server and then fails (lock_refusal.h). Run directly, not prepared: SQL
  // Server keeps a SET of a prepared statement only for that statement.
  void LimitLockWait() {
    const std::string wait = std::to_string(kLockWait.count());
    if (dialect_.database == OdbcDatabase::kSqlServer) RunDirect("SET LOCK_TIMEOUT " + wait, nullptr);
    if (dialect_.database == OdbcDatabase::kPostgreSql) RunDirect("SET lock_timeout = " + wait, nullptr);
  }

 private:
  // OdbcTransactionDriver:
  void SetAutocommit(bool on) override {
    SQLRETURN rc =
        SQLSetConnectAttrW(dbc_, SQL_ATTR_AUTOCOMMIT,
                           reinterpret_cast<SQLPOINTER>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), SQL_IS_UINTEGER);
    if (!SQL_SUCCEEDED(rc)) throw DatabaseError(Diagnostics(SQL_HANDLE_DBC, dbc_));
  }

  void EndTransaction(bool commit) override {
    SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, dbc_, commit ? SQL_COMMIT : SQL_ROLLBACK);
    if (!SQL_SUCCEEDED(rc)) throw DatabaseError(Diagnostics(SQL_HANDLE_DBC, dbc_));
  }

  void Run(const std::string& sql) override {
    try {
      RunDirect(sql, nullptr);
    } catch (const DatabaseError&) {
      transaction_.StatementFailed();
      throw;
    }
  }

  // Asked while a failure is being handled, so outside the bookkeeping.
  bool ServerHoldsTransaction() override {
    SQLINTEGER count = 0;
    RunDirect("SELECT @@TRANCOUNT", &count);
    return count > 0;
  }

  // Runs `sql`, which has no parameters, on a statement handle of its own by
  // direct execution: the bookkeeping's statements are never prepared, as SQL
  // Server runs a prepared statement inside a procedure call, whose end must
  // find the transaction count it began with. `firstValue`, when given,
  // receives the first column of the first row.
  void RunDirect(const std::string& sql, SQLINTEGER* firstValue) {
    SQLHSTMT st = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st)))
      throw DatabaseError(Diagnostics(SQL_HANDLE_DBC, dbc_));
    WideString text = ToWide(sql);
    SQLRETURN rc = SQLExecDirectW(st, text.data(), static_cast<SQLINTEGER>(text.size()));
    bool ran = SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA;
    SQLLEN indicator = 0;
    if (ran && firstValue != nullptr)
      ran = SQL_SUCCEEDED(SQLFetch(st)) && SQL_SUCCEEDED(SQLGetData(st, 1, SQL_C_SLONG, firstValue, 0, &indicator));
    std::string failure = ran ? "" : Diagnostics(SQL_HANDLE_STMT, st);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    if (!ran) throw DatabaseError(failure);
  }

  // Another program's lock is a refusal of its own (lock_refusal.h).
  void Check(SQLRETURN rc, SQLHSTMT st) {
    if (SQL_SUCCEEDED(rc)) return;
    std::string failure = Diagnostics(SQL_HANDLE_STMT, st);
    const LockRefusal refusal = RefusalOf(st);
    transaction_.StatementFailed();
    if (refusal != LockRefusal::kNone) throw DatabaseBusyError(failure, refusal == LockRefusal::kTransactionLost);
    throw DatabaseError(failure);
  }

  // Executes, and runs the statement again with growing pauses while a lock
  // refuses it and the transaction survives that (Jet), until kLockWait has
  // passed.
  SQLRETURN ExecuteWaitingForLocks(SQLHSTMT st) {
    const auto deadline = std::chrono::steady_clock::now() + kLockWait;
    std::chrono::milliseconds pause{50};
    for (;;) {
      SQLRETURN rc = SQLExecute(st);
      if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA || RefusalOf(st) != LockRefusal::kRetryStatement ||
          std::chrono::steady_clock::now() + pause > deadline)
        return rc;
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::milliseconds{1000});
    }
  }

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
      std::string failure = Diagnostics(SQL_HANDLE_STMT, st);
      SQLFreeHandle(SQL_HANDLE_STMT, st);
      transaction_.StatementFailed();
      throw DatabaseError(failure);
    }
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
          length = static_cast<SQLLEN>(text.size() * sizeof(SQLWCHAR));
          SQLULEN size = std::max<SQLULEN>(text.size(), 1);
          rc = SQLBindParameter(st, index, SQL_PARAM_INPUT, SQL_C_WCHAR,
                                size > dialect_.longTextAbove ? SQL_WLONGVARCHAR : SQL_WVARCHAR, size, 0, text.data(),
                                length, &length);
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
          stamp.fraction = 0;
          rc = SQLBindParameter(st, index, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 19, 0, &stamp, 0,
                                &length);
          break;
        }
      }
      Check(rc, st);
    }
    SQLRETURN rc = ExecuteWaitingForLocks(st);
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
  const OdbcDialect& dialect_;
  OdbcTransaction transaction_;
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

// The outcome of one SQLDriverConnect: the connection, or the failure's
// diagnostics (with `secret` cut out) and whether the driver is installed.
struct DriverConnection {
  std::unique_ptr<Connection> connection;
  std::string failure;
  std::optional<bool> driverInstalled;
};

// Connects through `driver` with a login timeout of 10 seconds.
DriverConnection DriverConnect(std::string_view driver, const std::string& connectionString, const OdbcDialect& dialect,
                               const std::string& secret) {
  DriverConnection result;
  PendingHandles h;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h.env))) {
    result.failure = "no ODBC environment";
    return result;
  }
  SQLSetEnvAttr(h.env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, h.env, &h.dbc))) {
    result.failure = Diagnostics(SQL_HANDLE_ENV, h.env);
    return result;
  }
  SQLSetConnectAttrW(h.dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(10), SQL_IS_UINTEGER);

  WideString text;
  try {
    text = ToWide(connectionString);
  } catch (const DatabaseError&) {
    result.failure = "the login settings are not valid UTF-8";
    return result;
  }
  SQLWCHAR out[1024];
  SQLSMALLINT outLength = 0;
  SQLRETURN rc =
      SQLDriverConnectW(h.dbc, nullptr, text.data(), static_cast<SQLSMALLINT>(text.size()), out,
                        static_cast<SQLSMALLINT>(sizeof out / sizeof out[0]), &outLength, SQL_DRIVER_NOPROMPT);
  // The completed connection string holds the password: wipe both copies.
  std::fill(text.begin(), text.end(), SQLWCHAR{0});
  std::fill(std::begin(out), std::end(out), SQLWCHAR{0});
  if (!SQL_SUCCEEDED(rc)) {
    result.failure = Diagnostics(SQL_HANDLE_DBC, h.dbc, secret);
    result.driverInstalled = DriverListed(h.env, driver);
    return result;
  }
  auto connection = std::make_unique<OdbcConnection>(h.env, h.dbc, dialect);
  h.env = SQL_NULL_HENV;
  h.dbc = SQL_NULL_HDBC;
  try {
    connection->LimitLockWait();
  } catch (const DatabaseError& e) {
    result.failure = e.what();
    return result;
  }
  result.connection = std::move(connection);
  return result;
}

}  // namespace

std::string OdbcConnectionString(const OdbcLogin& login) {
  std::string text = "DRIVER=" + ConnectionValue(login.driver) + ";";
  if (TakesPortAfterHost(login.driver)) {
    // Microsoft's drivers take the port after the host: "host,port".
    text += "SERVER=" + ConnectionValue(login.port.empty() ? login.host : login.host + "," + login.port) + ";";
  } else {
    text += "SERVER=" + ConnectionValue(login.host) + ";";
    if (!login.port.empty()) text += "PORT=" + ConnectionValue(login.port) + ";";
  }
  text += "DATABASE=" + ConnectionValue(login.database) + ";";
  text += "UID=" + ConnectionValue(login.user) + ";";
  text += "PWD=" + ConnectionValue(login.password) + ";";
  if (ServerDatabaseOf(login.driver) == OdbcDatabase::kPostgreSql) {
    // psqlODBC wraps every statement in savepoints of its own by default, and
    // releasing them releases ours too; we handle failures with our own
    // savepoints instead.
    text += "Protocol=7.4-0;";
  }
  return text;
}

std::string AccessConnectionString(const AccessLogin& login) {
  return "Driver=" + AccessValue(login.driver, "the Access driver's name", true) +
         ";DBQ=" + AccessValue(login.file, "the local database file's path") +
         ";UID=Admin;PWD=" + AccessValue(login.password, "the local database password") + ";";
}

std::unique_ptr<Connection> OpenOdbcDatabase(const OdbcLogin& login) {
  DriverConnection connected = DriverConnect(login.driver, OdbcConnectionString(login),
                                             DialectOf(ServerDatabaseOf(login.driver)), login.password);
  if (!connected.connection)
    throw ConnectionError("the clinic database server cannot be reached: " + connected.failure);
  return std::move(connected.connection);
}

std::unique_ptr<Connection> OpenAccessDatabase(const AccessLogin& login) {
  DriverConnection connected =
      DriverConnect(login.driver, AccessConnectionString(login), DialectOf(OdbcDatabase::kJet), login.password);
  if (connected.connection) return std::move(connected.connection);
  if (connected.driverInstalled == false)
    throw ConnectionError("no Access driver is installed: the ODBC driver \"" + login.driver + "\" is missing");
  throw ConnectionError("the Access driver \"" + login.driver + "\" cannot open the file: " + connected.failure);
}

}  // namespace stockimport::db
