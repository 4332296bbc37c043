#include "stockimport/core/import/numbering.h"

#include <algorithm>
#include <string>

#include "common/text/unicode.h"
#include "stockimport/core/errors.h"
#include "stockimport/core/import/text_util.h"

namespace stockimport {
namespace {

// The largest code of a prefix, asked of the key's index as two ranges, each
// of which the database answers by one index lookup (a LIKE pattern is not
// served by an ordinary index on SQLite):
//   [prefix, prefix's successor) holds every text that begins with the prefix;
//     this finds the codes of a column declared as text;
//   [prefix + "0000", prefix + "9999"] holds the codes as numbers where the
//     column is declared numeric: there the bounds are read as numbers, and
//     the first range (read as numbers too) finds nothing of them.
// The larger of the two is the largest code either way.
const char* MaxCodeStatement(CodeColumn column) {
  switch (column) {
    case CodeColumn::kDocumentNumber:
      return " select Max(code) From (select Max(djh) as code From hd where djh >= :lo and djh < :hi"
             " union all select Max(djh) From hd where djh >= :first and djh <= :last) codes ";
    case CodeColumn::kStockRowKey:
      return " select Max(code) From (select Max(pkcode) as code From kcmx where pkcode >= :lo and pkcode < :hi"
             " union all select Max(pkcode) From kcmx where pkcode >= :first and pkcode <= :last) codes ";
  }
  return nullptr;
}

// A text above every text that begins with `prefix` that still reads as a
// number where the prefix does: trailing 9s dropped and the last character
// left raised by one ("261216" -> "261217", "261219" -> "26122"), never
// "26121:", which a key declared as a number cannot compare with. Texts such
// as "26121A" fall below it too; no code looks like that, and one found as the
// largest is refused like any other shape. Prefixes are ASCII letters and
// digits and never all 9s (they end in a date).
std::string PrefixSuccessor(std::string_view prefix) {
  std::string next(prefix);
  while (next.size() > 1 && next.back() == '9') next.pop_back();
  next.back() = static_cast<char>(next.back() + 1);
  return next;
}

bool IsFourDigits(std::string_view text) {
  return text.size() == 4 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The sequence of the stored largest code `stored` (blanks and control
// characters trimmed): its last four characters, which must be digits, after
// the prefix. Anything else could make the next code one already stored, so
// it is refused.
int StoredSequence(const std::string& stored, std::string_view prefix) {
  std::string code = Trimmed(stored);
  std::string_view last = common::LastCharacters(code, 4);
  if (!IsFourDigits(last)) throw ConversionError("'" + std::string(last) + "' is not a valid integer value");
  if (code.size() != prefix.size() + 4 || code.compare(0, prefix.size(), prefix) != 0)
    throw ConversionError("最大编号\"" + code + "\"不是\"" + std::string(prefix) + "\"加四位数字，无法续编");
  return std::stoi(std::string(last));
}

}  // namespace

db::Result RunSelect(db::Connection& db, std::string_view sql, const db::Params& params) {
  return db.select(sql, params);
}

std::string NextCode(db::Connection& db, CodeColumn column, std::string_view prefix) {
  std::string first = std::string(prefix) + "0000";
  db::Result result = RunSelect(db, MaxCodeStatement(column),
                                {{"lo", db::Value::Text(std::string(prefix))},
                                 {"hi", db::Value::Text(PrefixSuccessor(prefix))},
                                 {"first", db::Value::Text(first)},
                                 {"last", db::Value::Text(std::string(prefix) + "9999")}});
  if (result.empty() || result.at(0, 0).isNull()) return first;
  int next = StoredSequence(result.at(0, 0).asText(), prefix) + 1;
  if (next > 9999) throw NumberingError("编号已用完：前缀 " + std::string(prefix) + " 的 10000 个编号均已使用");
  std::string digits = std::to_string(next);
  while (digits.size() < 4) digits.insert(0, "0");
  return std::string(prefix) + digits;
}

}  // namespace stockimport
