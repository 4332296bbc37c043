// The state of one import run, set up afresh by every run and updated row by
// row: the document number, the counters, the total, the rows it rejects and,
// for a run that is rolled back, where it stopped. The error list
// (error_list.h) and the workbook of rejected rows are rendered from it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "common/time/day_date.h"

namespace stockimport {

// A row that was not booked: its data row (0 = the first row after the
// header), the values its rejection line shows (drug code and batch number,
// trimmed; the expiry date, 0 when the row has none) and why, as it came:
// "药品资料不存在", or "入库失败：" and the failure's own text.
struct Rejection {
  size_t row;
  std::string code;
  std::string batch;
  common::DayDateTime expiry;
  std::string reason;
};

// Where a run that is rolled back stopped: the row whose reading or booking
// stopped it, as Excel numbers it (none for a failure outside every row),
// and why.
struct RunStop {
  std::optional<size_t> excelRow;
  std::string reason;
};

struct ImportState {
  std::string documentNumber;
  int PostedCount = 0;                // rows booked
  int ErrorCount = 0;                 // rows whose booking failed
  int EmptyCount = 0;                 // rows with a blank drug code
  double DocumentTotal = 0.0;         // sum of quantity × unit price over booked rows
  std::vector<Rejection> rejections;  // in the order they were rejected
  std::optional<RunStop> stop;        // of a run that is rolled back
};

}  // namespace stockimport
