// Codes made of a date prefix and a four-digit daily sequence: the purchase
// document number (hd.djh, prefix "JH" + yymmdd) and the stock-row key
// (kcmx.pkcode, prefix yymmdd). The first code of a prefix ends in "0000".
#pragma once

#include <string>
#include <string_view>

#include "stockimport/core/db/database.h"

namespace stockimport {

// The column/table pairs that carry codes; nothing else is ever numbered, so
// no caller's text reaches the statement.
enum class CodeColumn { kDocumentNumber, kStockRowKey };

// Returns the next code of `column` for `prefix`: the prefix followed by the
// last four digits of the largest stored code of the prefix (blanks and control
// characters trimmed), plus one, padded to four digits; the prefix + "0000"
// when no stored value begins with it. The column may be declared as text or
// as a number. Throws ConversionError when the largest stored code is not the
// prefix followed by four digits ("'xxxx' is not a valid integer value" when
// its last four characters are no digits), NumberingError when the prefix's
// 10,000 codes are used up, and DatabaseError when the query fails: a code is
// never repeated. The code is not reserved: the caller stores it before
// drawing the next one.
std::string NextCode(db::Connection& db, CodeColumn column, std::string_view prefix);

// Runs a select of a fixed statement and returns its rows. NextCode draws
// through it and nothing else does; the row's own lookups ask the connection.
db::Result RunSelect(db::Connection& db, std::string_view sql, const db::Params& params = {});

}  // namespace stockimport
