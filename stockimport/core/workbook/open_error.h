// The WorkbookOpenError of every workbook reader: "无法打开Excel文件"<path>"：<reason>".
#pragma once

#include <filesystem>
#include <string>

#include "common/platform/utf8_path.h"
#include "stockimport/core/errors.h"

namespace stockimport::workbook {

inline WorkbookOpenError OpenError(const std::filesystem::path& path, const std::string& reason) {
  return WorkbookOpenError("无法打开Excel文件\"" + common::PathToUtf8(path) + "\"：" + reason, reason);
}

// The reasons shared by the readers.
inline constexpr const char* kUnreadableFile = "文件不存在或无法读取";
inline constexpr const char* kNotAWorkbook = "不是Excel 97-2003工作簿(.xls)";

}  // namespace stockimport::workbook
