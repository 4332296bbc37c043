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
inline constexpr const char* kNotAWorkbook = "不是Excel工作簿(.xls或.xlsx)";
// A password-protected .xlsx is a compound file holding an EncryptedPackage
// stream; a password-protected .xls a workbook stream with a FILEPASS record.
inline constexpr const char* kPasswordProtected = "工作簿设有打开密码，请在Excel中取消密码后再导入";

// The reason for a workbook the reader found damaged; `detail` says what was wrong.
inline std::string DamagedReason(const std::string& detail) { return "文件已损坏或格式不受支持（" + detail + "）"; }

}  // namespace stockimport::workbook
