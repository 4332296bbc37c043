// The state of one import run, set up afresh by every run and updated row by
// row: the document number, the counters, the total and the error list.
#pragma once

#include <string>
#include <vector>

namespace stockimport {

inline constexpr const char* kErrorListTitle = "以下是导入错误的信息！";

struct ImportState {
  std::string documentNumber;
  int PostedCount = 0;         // rows booked
  int ErrorCount = 0;          // rows whose booking failed
  int EmptyCount = 0;          // rows with a blank drug code
  double DocumentTotal = 0.0;  // sum of quantity × unit price over booked rows
  std::vector<std::string> errorList{kErrorListTitle};
};

}  // namespace stockimport
