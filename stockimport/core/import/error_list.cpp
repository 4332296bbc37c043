#include "stockimport/core/import/error_list.h"

#include <iterator>

#include "common/time/day_date.h"
#include "stockimport/core/import/one_line.h"

namespace stockimport {

std::string RejectionLine(const Rejection& rejection) {
  return OneLine("信息错误 药品编码--" + rejection.code + "；批号---" + rejection.batch + "；有效期---" +
                 common::FormatIsoDate(rejection.expiry) + " " + rejection.reason);
}

std::string StopLine(const RunStop& stop) {
  const std::string row = stop.excelRow ? "第" + std::to_string(*stop.excelRow) + "行" : "";
  return OneLine(row + "导入失败：" + stop.reason);
}

std::vector<std::string> ErrorLines(const ImportState& state) {
  std::vector<std::string> lines;
  lines.reserve(state.rejections.size() + 1);
  for (const Rejection& rejection : state.rejections) lines.push_back(RejectionLine(rejection));
  if (state.stop) lines.push_back(StopLine(*state.stop));
  return lines;
}

std::vector<std::string> ErrorList(const ImportState& state) {
  std::vector<std::string> lines{kErrorListTitle};
  std::vector<std::string> rest = ErrorLines(state);
  lines.insert(lines.end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
  return lines;
}

}  // namespace stockimport
