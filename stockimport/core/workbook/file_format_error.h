// The one failure of the workbook file readers (compound_file, biff_book):
// the bytes are no workbook at all, a damaged one, or one encrypted with an
// open password. Workbook::Open turns it into a WorkbookOpenError naming the
// file.
#pragma once

#include <stdexcept>
#include <string>

namespace stockimport::workbook {

class FileFormatError : public std::runtime_error {
 public:
  enum class Kind { kNotWorkbook, kDamaged, kPasswordProtected };

  FileFormatError(Kind kind, const std::string& detail) : std::runtime_error(detail), kind_(kind) {}

  Kind GetKind() const { return kind_; }

 private:
  Kind kind_;
};

[[noreturn]] inline void Damaged(const char* what) { throw FileFormatError(FileFormatError::Kind::kDamaged, what); }

}  // namespace stockimport::workbook
