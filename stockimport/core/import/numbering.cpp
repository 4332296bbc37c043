#include "stockimport/core/import/numbering.h"

#include <algorithm>
#include <optional>
#include <string>

#include "stockimport/core/errors.h"
#include "stockimport/core/import/trimmed.h"

namespace stockimport {
namespace {

// Runs a select of a fixed statement and returns its rows. NextCode draws
// through it and nothing else does; the row's own lookups ask the connection.
db::Result RunSelect(db::Connection& db, std::string_view sql, const db::Params& params) {
  return db.Select(sql, params);
}

// The largest stored value at or above the first code of a prefix, asked of
// the key's index as two ranges, each of which the database answers by one
// index lookup (a LIKE pattern is not served by an ordinary index on SQLite):
//   [prefix + "0000", prefix's successor) holds every text from the first
//     code on that begins with the prefix; this finds the codes of a column
//     declared as text, trailing blanks of a fixed-width column included;
//   [prefix + "0000", prefix + "9999"] holds the codes as numbers where the
//     column is declared numeric: there the bounds are read as numbers, and
//     the first range (read as numbers too) finds nothing of them.
// The larger of the two is the largest stored value either way. Usually it is
// a code; when it is a value of another shape, the codes are looked for below
// it (CodesBelowStatement).
//
// Both ranges rely on how each database compares the key column with a bound
// given as text: the comparison takes the column's kind, never the bound's.
//   - Jet/Access (the charging program's own file): its keys are Text and
//     compare as text in the database's sort order, which orders digits and
//     letters as their bytes do but ignores case, so the second range finds
//     nothing the first does not; a value that differs from a code in case
//     alone is passed over by SequenceOf like any other shape.
//   - SQL Server: the text is converted to the column's type (a number
//     outranks varchar), so a numeric key compares as numbers and a text key
//     as text in the column's collation (digits and letters in byte order,
//     case ignored or not as the collation says).
//   - SQLite (our clinic file) gives the bound the column's affinity: a key
//     declared as a number reads "2612160000" as that number, a text key
//     compares byte by byte; PostgreSQL, as psqlODBC binds the text (an
//     untyped literal), reads it as a value of the column's type. Both are
//     what the tests run: numbering_declarations_test.cpp draws codes from
//     both declarations on each.
//
// Where the connection is not given a derived table of a union (Access/Jet),
// the two ranges are asked one after the other (LargestStoredValue).
const char* MaxValueStatement(CodeColumn column) {
  switch (column) {
    case CodeColumn::kDocumentNumber:
      return " select Max(code) From (select Max(djh) as code From hd where djh >= :first and djh < :successor"
             " union all select Max(djh) From hd where djh >= :first and djh <= :last) AS codes ";
    case CodeColumn::kStockRowKey:
      return " select Max(code) From (select Max(pkcode) as code From kcmx where pkcode >= :first and pkcode < "
             ":successor"
             " union all select Max(pkcode) From kcmx where pkcode >= :first and pkcode <= :last) AS codes ";
  }
  return nullptr;
}

// The two ranges of MaxValueStatement as plain selects of their own.
const char* TextRangeMaxStatement(CodeColumn column) {
  switch (column) {
    case CodeColumn::kDocumentNumber:
      return " select Max(djh) From hd where djh >= :first and djh < :successor ";
    case CodeColumn::kStockRowKey:
      return " select Max(pkcode) From kcmx where pkcode >= :first and pkcode < :successor ";
  }
  return nullptr;
}

const char* NumberRangeMaxStatement(CodeColumn column) {
  switch (column) {
    case CodeColumn::kDocumentNumber:
      return " select Max(djh) From hd where djh >= :first and djh <= :last ";
    case CodeColumn::kStockRowKey:
      return " select Max(pkcode) From kcmx where pkcode >= :first and pkcode <= :last ";
  }
  return nullptr;
}

// The stored values in [lo, below): one range of the key's index. Both bounds
// are digits after the prefix where the column is numeric, so one range serves
// text and number declarations alike.
const char* CodesBelowStatement(CodeColumn column) {
  switch (column) {
    case CodeColumn::kDocumentNumber:
      return " select djh From hd where djh >= :lo and djh < :below ";
    case CodeColumn::kStockRowKey:
      return " select pkcode From kcmx where pkcode >= :lo and pkcode < :below ";
  }
  return nullptr;
}

// A text above every text that begins with `prefix` that still reads as a
// number where the prefix does: trailing 9s dropped and the last character
// left raised by one ("261216" -> "261217", "261219" -> "26122"), never
// "26121:", which a key declared as a number cannot compare with. Texts such
// as "26121A" fall below it too; they are no codes and are passed over like
// any other shape. Prefixes are ASCII letters and digits and never all 9s
// (they end in a date).
std::string PrefixSuccessor(std::string_view prefix) {
  std::string next(prefix);
  while (next.size() > 1 && next.back() == '9') next.pop_back();
  next.back() = static_cast<char>(next.back() + 1);
  return next;
}

std::string FourDigits(int sequence) {
  std::string digits = std::to_string(sequence);
  while (digits.size() < 4) digits.insert(0, "0");
  return digits;
}

bool IsFourDigits(std::string_view text) {
  return text.size() == 4 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The sequence of the stored value `stored` when it is a code of `prefix`:
// blanks and control characters trimmed, the prefix followed by four digits.
// Any other value (another length, letters, another prefix) is no code of
// the prefix and never decides the next one: it can never equal a drawn code.
std::optional<int> SequenceOf(const std::string& stored, std::string_view prefix) {
  std::string code = Trimmed(stored);
  if (code.size() != prefix.size() + 4 || code.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  std::string_view digits = std::string_view(code).substr(prefix.size());
  if (!IsFourDigits(digits)) return std::nullopt;
  return std::stoi(std::string(digits));
}

// The largest sequence among the codes of `prefix` in `rows`, if any.
std::optional<int> LargestSequence(const db::Result& rows, std::string_view prefix) {
  std::optional<int> largest;
  for (size_t row = 0; row < rows.RowCount(); ++row) {
    if (rows.At(row, 0).IsNull()) continue;
    std::optional<int> sequence = SequenceOf(rows.At(row, 0).AsText(), prefix);
    if (sequence && (!largest || *sequence > *largest)) largest = sequence;
  }
  return largest;
}

// The largest sequence whose code sorts below `ceiling` as text, or none.
std::optional<int> LargestSequenceSortingBelow(std::string_view prefix, const std::string& ceiling) {
  for (int sequence = 9999; sequence >= 0; --sequence)
    if (std::string(prefix) + FourDigits(sequence) < ceiling) return sequence;
  return std::nullopt;
}

// The largest sequence of the codes stored below `ceiling`, a value of
// another shape that sorts above every code. The index is read downwards in
// windows of 10, 100, 1,000 and 10,000 sequences ending at the ceiling, so
// values of other shapes cost at most four more lookups, each of which reads
// only its window.
std::optional<int> LargestSequenceBelow(db::Connection& db, CodeColumn column, std::string_view prefix,
                                        const std::string& ceiling) {
  std::optional<int> top = LargestSequenceSortingBelow(prefix, ceiling);
  if (!top) return std::nullopt;
  const std::string digits = FourDigits(*top);
  for (size_t width = 1; width <= 4; ++width) {
    std::string lo = std::string(prefix) + digits.substr(0, 4 - width) + std::string(width, '0');
    db::Result rows =
        RunSelect(db, CodesBelowStatement(column), {{"lo", db::Value::Text(lo)}, {"below", db::Value::Text(ceiling)}});
    if (std::optional<int> largest = LargestSequence(rows, prefix)) return largest;
  }
  return std::nullopt;
}

// The largest stored value of the two ranges (MaxValueStatement), or none.
// Asked one range at a time, the text range decides when it holds anything:
// on a text column the number range lies inside it, and on a numeric column
// the text range finds nothing.
std::optional<std::string> LargestStoredValue(db::Connection& db, CodeColumn column, std::string_view prefix) {
  const db::Params bounds = {{"first", db::Value::Text(std::string(prefix) + "0000")},
                             {"successor", db::Value::Text(PrefixSuccessor(prefix))},
                             {"last", db::Value::Text(std::string(prefix) + "9999")}};
  auto largest = [&](const char* statement) -> std::optional<std::string> {
    db::Result result = RunSelect(db, statement, bounds);
    if (result.Empty() || result.At(0, 0).IsNull()) return std::nullopt;
    return result.At(0, 0).AsText();
  };
  if (db.HasDerivedUnions()) return largest(MaxValueStatement(column));
  if (std::optional<std::string> text = largest(TextRangeMaxStatement(column))) return text;
  return largest(NumberRangeMaxStatement(column));
}

}  // namespace

std::string NextCode(db::Connection& db, CodeColumn column, std::string_view prefix) {
  const std::string first = std::string(prefix) + "0000";
  std::optional<std::string> stored = LargestStoredValue(db, column, prefix);
  if (!stored) return first;
  const std::string& largestValue = *stored;
  std::optional<int> largest = SequenceOf(largestValue, prefix);
  if (!largest) largest = LargestSequenceBelow(db, column, prefix, largestValue);
  if (!largest) return first;
  if (*largest == 9999) throw NumberingError("编号已用完：前缀 " + std::string(prefix) + " 的 10000 个编号均已使用");
  return std::string(prefix) + FourDigits(*largest + 1);
}

}  // namespace stockimport
