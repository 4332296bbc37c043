// The state of one import run, set up afresh by every run and updated row by
// row: the document number, the counters, the total, the error list and the
// rows it rejects.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace stockimport {

inline constexpr const char* kErrorListTitle = "以下是导入错误的信息！";

// A row with a rejection line of its own in the error list: its data row
// (0 = the first row after the header) and why it was not booked.
struct RejectedRow {
  size_t row;
  std::string reason;
};

struct ImportState {
  std::string documentNumber;
  int PostedCount = 0;         // rows booked
  int ErrorCount = 0;          // rows whose booking failed
  int EmptyCount = 0;          // rows with a blank drug code
  double DocumentTotal = 0.0;  // sum of quantity × unit price over booked rows
  std::vector<std::string> errorList{kErrorListTitle};
  std::vector<RejectedRow> rejectedRows;  // in the order of their lines
};

}  // namespace stockimport
