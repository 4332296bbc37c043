// One worksheet cell as the readers hand it to GridSheet: its kind, and the
// number or the text that kind carries.
#pragma once

#include <cstdint>
#include <string>

namespace stockimport::workbook {

// Day count of 9999-12-31: later day counts are no calendar date.
inline constexpr double kLastDayCount = 2958465.0;

enum class CellKind : uint8_t {
  kEmpty,
  kNumber,    // `number`
  kDate,      // `text` "yyyy-mm-dd"
  kDateTime,  // `text` "yyyy-mm-dd hh:mm:ss"
  kTime,      // `text` "hh:mm:ss"
  kText,      // `text`, UTF-8
};

struct CellValue {
  CellKind kind = CellKind::kEmpty;
  double number = 0;
  std::string text;
};

}  // namespace stockimport::workbook
