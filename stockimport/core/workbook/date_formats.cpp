#include "stockimport/core/workbook/date_formats.h"

namespace stockimport::workbook {

DateFormatKind BuiltInFormatKind(uint16_t index) {
  // In the Chinese table 32-35 and 55-56 are times of day (h"时"mm"分",
  // 上午/下午h"时"mm"分"ss"秒"); the other East Asian ids are dates.
  if ((index >= 18 && index <= 21) || (index >= 32 && index <= 35) || (index >= 45 && index <= 47) ||
      index == 55 || index == 56)
    return DateFormatKind::kTime;
  if ((index >= 14 && index <= 17) || (index >= 27 && index <= 36) || (index >= 50 && index <= 58))
    return DateFormatKind::kDate;
  if (index == 22) return DateFormatKind::kDateTime;
  return DateFormatKind::kNotDate;
}

DateFormatKind ClassifyFormatText(std::string_view format) {
  bool date = false;
  bool time = false;
  bool monthOrMinute = false;
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    switch (c) {
      case '"': {
        size_t close = format.find('"', i + 1);
        i = close == std::string_view::npos ? format.size() : close;
        break;
      }
      case '\\':
      case '_':
      case '*':
        ++i;
        break;
      case '[': {
        size_t close = format.find(']', i + 1);
        std::string_view code =
            format.substr(i + 1, close == std::string_view::npos ? std::string_view::npos : close - i - 1);
        bool elapsed =
            !code.empty() && code.find_first_not_of(code[0]) == std::string_view::npos &&
            (code[0] == 'h' || code[0] == 'H' || code[0] == 'm' || code[0] == 'M' || code[0] == 's' || code[0] == 'S');
        if (elapsed) time = true;
        i = close == std::string_view::npos ? format.size() : close;
        break;
      }
      case 'y':
      case 'Y':
      case 'd':
      case 'D':
        date = true;
        break;
      case 'm':
      case 'M':
        monthOrMinute = true;
        break;
      case 'h':
      case 'H':
      case 's':
      case 'S':
        time = true;
        break;
      default:
        break;
    }
  }
  if (monthOrMinute && !time) date = true;
  if (date && time) return DateFormatKind::kDateTime;
  if (date) return DateFormatKind::kDate;
  if (time) return DateFormatKind::kTime;
  return DateFormatKind::kNotDate;
}

CellKind NumberCellKind(DateFormatKind kind) {
  switch (kind) {
    case DateFormatKind::kDate:
      return CellKind::kDate;
    case DateFormatKind::kDateTime:
      return CellKind::kDateTime;
    case DateFormatKind::kTime:
      return CellKind::kTime;
    case DateFormatKind::kNotDate:
      break;
  }
  return CellKind::kNumber;
}

}  // namespace stockimport::workbook
