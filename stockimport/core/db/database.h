// The clinic database as the import uses it: one connection, statements with
// fixed text and named ":name" parameters bound as typed values, small select
// results read by field name or position, transactions and savepoints.
//
// Two backends implement Connection: our own SQLCipher file
// (sqlite_connection.h) and ODBC (odbc_connection.h: the clinic's Access file
// through the Access driver, SQL Server, PostgreSQL in our tests). Statement
// text never carries user or file text; values travel only as parameters.
//
// Every failure of a statement throws DatabaseError (errors.h) with the
// database's own message; DatabaseBusyError when another program's lock
// refused it after the connection's wait.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/time/day_date.h"

namespace stockimport::db {

// A typed statement parameter. Text is UTF-8 (converted for the backend as it
// needs); dates are day-count values (common/time/day_date.h).
class Value {
 public:
  enum class Kind { kNull, kText, kFloat, kInteger, kDate, kDateTime };

  static Value Null() { return Value(Kind::kNull, {}); }
  static Value Text(std::string text) { return Value(Kind::kText, std::move(text)); }
  static Value Float(double number) { return Value(Kind::kFloat, number); }
  static Value Integer(int number) { return Value(Kind::kInteger, number); }
  // A date: the time of day is dropped.
  static Value Date(common::DayDateTime day) { return Value(Kind::kDate, common::DatePart(day)); }
  // A date-time: cut to whole seconds.
  static Value DateTime(common::DayDateTime moment) { return Value(Kind::kDateTime, common::WholeSeconds(moment)); }

  Kind GetKind() const { return kind_; }
  const std::string& GetText() const { return std::get<std::string>(data_); }
  double GetNumber() const { return std::get<double>(data_); }  // Float, Date, DateTime
  int GetInteger() const { return std::get<int>(data_); }

 private:
  using Data = std::variant<std::monostate, std::string, double, int>;
  Value(Kind kind, Data data) : kind_(kind), data_(std::move(data)) {}
  Kind kind_;
  Data data_;
};

// Parameters by name, without the leading ':'.
using Params = std::vector<std::pair<std::string, Value>>;

// One field of a result row, as the backend returned it.
class Field {
 public:
  Field() = default;  // NULL
  static Field FromText(std::string text) { return Field(std::move(text)); }
  static Field FromNumber(double number) { return Field(number); }

  bool IsNull() const { return std::holds_alternative<std::monostate>(value_); }
  // The value as text: "" for NULL; a number as its shortest decimal text in
  // plain notation ("5", "12.5", "1000000000000000000000"), as a workbook cell
  // of that number reads.
  std::string AsText() const;
  // The value as a float: 0 for NULL; text is read as a decimal number
  // (common/text/number_text.h).
  // Throws ConversionError for text that is not a number.
  double AsFloat() const;

 private:
  explicit Field(std::variant<std::monostate, std::string, double> value) : value_(std::move(value)) {}
  std::variant<std::monostate, std::string, double> value_;
};

// The rows of a select, held in memory (the import's selects return few rows).
class Result {
 public:
  Result(std::vector<std::string> columns, std::vector<std::vector<Field>> rows)
      : columns_(std::move(columns)), rows_(std::move(rows)) {}

  size_t RowCount() const { return rows_.size(); }
  bool Empty() const { return rows_.empty(); }
  const std::vector<std::string>& Columns() const { return columns_; }
  // Field of row `row` by position. Throws std::out_of_range.
  const Field& At(size_t row, size_t column) const { return rows_.at(row).at(column); }
  // Field of row `row` by column name, compared without regard to ASCII case.
  // Throws DatabaseError when there is no such column.
  const Field& At(size_t row, std::string_view column) const;

 private:
  std::vector<std::string> columns_;
  std::vector<std::vector<Field>> rows_;
};

class Connection {
 public:
  Connection() = default;
  virtual ~Connection() = default;
  // A connection owns its database handle: it is never copied.
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Runs a select and returns its rows.
  virtual Result Select(std::string_view sql, const Params& params = {}) = 0;
  // Runs a write; returns the number of rows it changed.
  virtual long long Execute(std::string_view sql, const Params& params = {}) = 0;

  // One transaction at a time; savepoints nest inside it by name.
  //
  // Commit() that returns has committed: nothing after the database took the
  // commit turns it into a failure. Commit() that throws has not committed
  // (unless the connection broke during the commit, when only the database
  // knows); Rollback() must follow and ends the transaction. Rollback() that
  // throws has committed nothing: the database drops the work at the latest
  // when the connection closes, and the ODBC connection retries the rollback
  // before its next statement. Both throw DatabaseError when no transaction
  // is open. (Access/Jet alone may commit part of a transaction early, when
  // it needs more than MaxLocksPerFile locks.)
  virtual void Begin() = 0;
  virtual void Commit() = 0;
  virtual void Rollback() = 0;
  // Whether the database has savepoints (SQLite, PostgreSQL, SQL Server; not
  // Access/Jet). Without them the three calls below throw DatabaseError.
  virtual bool HasSavepoints() const = 0;
  virtual void Savepoint(std::string_view name) = 0;
  virtual void ReleaseSavepoint(std::string_view name) = 0;
  virtual void RollbackToSavepoint(std::string_view name) = 0;

  // Whether a select may read from a derived table made of selects joined by
  // UNION ALL. Access/Jet is not trusted with one: there each part runs alone.
  virtual bool HasDerivedUnions() const = 0;

  // Inside the transaction: locks `table` (a plain name of our own) against
  // every other writer until the transaction ends; readers go on. A second
  // connection that locks it waits for the first one's end, for the
  // connection's lock wait, then throws DatabaseBusyError. Where Begin()
  // already holds the database's write lock (SQLite) this does nothing, and
  // so it does on Jet, which has no statement for it.
  virtual void LockTable(std::string_view table) = 0;
};

}  // namespace stockimport::db
