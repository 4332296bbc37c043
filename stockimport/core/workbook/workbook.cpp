#include "stockimport/core/workbook/workbook.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "stockimport/core/workbook/biff8_book.h"
#include "stockimport/core/workbook/biff8_workbook.h"
#include "stockimport/core/workbook/compound_file.h"
#include "stockimport/core/workbook/file_format_error.h"
#include "stockimport/core/workbook/freexl_workbook.h"
#include "stockimport/core/workbook/open_error.h"
#include "stockimport/core/workbook/open_workbook.h"

namespace stockimport::workbook {
namespace {

std::optional<std::string> ReadFile(const std::filesystem::path& path) {
  std::error_code error;
  if (path.empty() || !std::filesystem::is_regular_file(path, error)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes(std::istreambuf_iterator<char>(in), {});
  if (in.bad()) return std::nullopt;
  return bytes;
}

}  // namespace

std::unique_ptr<GridWorkbook> OpenWorkbookFile(const std::filesystem::path& path) {
  std::optional<std::string> file = ReadFile(path);
  if (!file) throw OpenError(path, kUnreadableFile);
  try {
    // Excel 97-2003 names the stream "Workbook", Excel 95 "Book".
    std::optional<std::string> stream = ReadCompoundStream(*file, "Workbook");
    if (!stream) stream = ReadCompoundStream(*file, "Book");
    if (!stream) throw OpenError(path, kNotAWorkbook);
    file.reset();
    switch (WorkbookStreamVersion(*stream)) {
      case BiffVersion::kBiff8:
        return ReadBiff8Workbook(*stream);
      case BiffVersion::kBiff5:
        return OpenWithFreeXl(path);
      case BiffVersion::kOther:
        break;
    }
    throw OpenError(path, kNotAWorkbook);
  } catch (const FileFormatError& e) {
    if (e.kind() == FileFormatError::Kind::kNotWorkbook) throw OpenError(path, kNotAWorkbook);
    throw OpenError(path, std::string("文件已损坏或格式不受支持（") + e.what() + "）");
  }
}

std::unique_ptr<Workbook> Workbook::Open(const std::filesystem::path& path) { return OpenWorkbookFile(path); }

}  // namespace stockimport::workbook
