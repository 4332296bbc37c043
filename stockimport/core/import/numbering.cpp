#include "stockimport/core/import/numbering.h"

#include <cctype>

#include "common/text/unicode.h"
#include "stockimport/core/errors.h"
#include "stockimport/core/import/text_util.h"

namespace stockimport {
namespace {

// "Begins with the prefix" is asked as a range, [prefix, prefix's successor),
// so that every database answers it from the column's index; a LIKE pattern
// is not served by an ordinary index on SQLite.
const char* MaxCodeStatement(CodeColumn column) {
  switch (column) {
    case CodeColumn::DocumentNumber:
      return " select Max(djh) From hd where djh >= :lo and djh < :hi ";
    case CodeColumn::StockRowKey:
      return " select Max(pkcode) From kcmx where pkcode >= :lo and pkcode < :hi ";
  }
  return nullptr;
}

// The smallest text above every text that begins with `prefix` (its last
// character raised by one). Prefixes are ASCII letters and digits.
std::string PrefixSuccessor(std::string_view prefix) {
  std::string next(prefix);
  next.back() = static_cast<char>(next.back() + 1);
  return next;
}

// Reads an integer as the charging program's own conversion does: optional
// leading blanks, an optional sign, decimal digits and nothing else.
int ParseSequence(const std::string& digits) {
  size_t i = 0;
  while (i < digits.size() && digits[i] == ' ') ++i;
  bool negative = false;
  if (i < digits.size() && (digits[i] == '+' || digits[i] == '-')) negative = digits[i++] == '-';
  if (i == digits.size()) throw ConversionError("'" + digits + "' is not a valid integer value");
  int value = 0;
  for (; i < digits.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(digits[i])))
      throw ConversionError("'" + digits + "' is not a valid integer value");
    value = value * 10 + (digits[i] - '0');
  }
  return negative ? -value : value;
}

}  // namespace

db::Result RunSelect(db::Connection& db, std::string_view sql, const db::Params& params) {
  return db.select(sql, params);
}

std::string NextCode(db::Connection& db, CodeColumn column, std::string_view prefix) {
  std::string first = std::string(prefix) + "0000";
  db::Result result = RunSelect(db, MaxCodeStatement(column),
                                {{"lo", db::Value::Text(std::string(prefix))},
                                 {"hi", db::Value::Text(PrefixSuccessor(prefix))}});
  if (result.empty() || result.at(0, 0).isNull()) return first;
  // The sequence is the last four characters (not bytes) of the trimmed value.
  int next = ParseSequence(std::string(common::LastCharacters(Trimmed(result.at(0, 0).asText()), 4))) + 1;
  if (next > 9999)
    throw NumberingError("编号已用完：前缀 " + std::string(prefix) + " 的 10000 个编号均已使用");
  std::string digits = std::to_string(next);
  while (digits.size() < 4) digits.insert(0, "0");
  return std::string(prefix) + digits;
}

}  // namespace stockimport
