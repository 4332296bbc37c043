// One worksheet cell as both readers hand it over: its kind and the number or
// the text that kind carries. Date cells keep their exact day count (the
// number the workbook stores, in the 1900 date system); they become text only
// when a text column asks for one.
#pragma once

#include <cstdint>
#include <string>

namespace stockimport::workbook {

enum class CellKind : uint8_t {
  kBlank,     // no value: no cell, a formatted empty cell, an empty formula result
  kNumber,    // `number`
  kDate,      // `number`, a day count shown as a date
  kDateTime,  // `number`, a day count shown as a date and time of day
  kTime,      // `number`, a day count shown as a time of day
  kText,      // `text`, UTF-8
  kError,     // an error value (#DIV/0!, #N/A): no value
};

struct CellValue {
  CellKind kind = CellKind::kBlank;
  double number = 0;
  std::string text;
};

}  // namespace stockimport::workbook
