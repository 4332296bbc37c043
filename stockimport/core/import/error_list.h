// The error list of an import run, rendered from its state (import_state.h):
// the title, one rejection line for each rejected row in order, and the line
// that says where a rolled-back run stopped. Every line is one line of the
// CR LF file (OneLine). The list file, the window's memo and the command
// line's list are these lines.
#pragma once

#include <string>
#include <vector>

#include "stockimport/core/import/import_state.h"

namespace stockimport {

inline constexpr const char* kErrorListTitle = "以下是导入错误的信息！";

// "信息错误 药品编码--<code>；批号---<batch>；有效期---<yyyy-mm-dd> <reason>";
// a row without an expiry date shows 1899-12-30.
std::string RejectionLine(const Rejection& rejection);

// "第<row>行导入失败：<reason>", or "导入失败：<reason>" without a row.
std::string StopLine(const RunStop& stop);

// The lines after the title: the rejection lines, then the stopping line.
std::vector<std::string> ErrorLines(const ImportState& state);

// The whole list: the title, then ErrorLines.
std::vector<std::string> ErrorList(const ImportState& state);

}  // namespace stockimport
