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

// Returns the next code of `column` for `prefix`: one past the largest stored
// code of the prefix, padded to four digits; the prefix + "0000" when none is
// stored. A code is the prefix followed by four digits, blanks and control
// characters at both ends trimmed (a fixed-width column pads it). Stored
// values of another shape ("JH261216001", "261216001", "JH2612160001A") can
// never equal a drawn code and are passed over: they never decide the next
// code, and a day holding only such values starts at "0000". The column may
// be declared as text or as a number. Throws NumberingError when the prefix's
// 10,000 codes are used up, and DatabaseError when a query fails: a code is
// never repeated. The code is not reserved: the caller stores it before
// drawing the next one.
std::string NextCode(db::Connection& db, CodeColumn column, std::string_view prefix);

}  // namespace stockimport
