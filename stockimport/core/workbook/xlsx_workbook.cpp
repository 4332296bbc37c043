#include "stockimport/core/workbook/xlsx_workbook.h"

#include <optional>
#include <vector>

#include "stockimport/core/workbook/file_format_error.h"
#include "stockimport/core/workbook/open_error.h"
#include "stockimport/core/workbook/text_table.h"
#include "stockimport/core/workbook/xlsx_relationships.h"
#include "stockimport/core/workbook/xlsx_shared_strings.h"
#include "stockimport/core/workbook/xlsx_styles.h"
#include "stockimport/core/workbook/xlsx_workbook_part.h"
#include "stockimport/core/workbook/xlsx_worksheet.h"
#include "stockimport/core/workbook/xml_stream.h"

namespace stockimport::workbook {
namespace {

[[noreturn]] void NotWorkbook(const char* what) { throw FileFormatError(FileFormatError::Kind::kNotWorkbook, what); }

// The workbook's parts read at once, each worksheet when it is opened.
class XlsxCells : public CellSource {
 public:
  XlsxCells(std::string file, std::filesystem::path path, XlsxLimits limits)
      : file_(std::move(file)), path_(std::move(path)), package_(file_, limits), kept_(limits, file_.size()) {
    std::string workbookPart = OfficeDocument();
    std::optional<Relationships> relationships = ReadRelationships(package_, workbookPart);
    if (!relationships) relationships.emplace();
    std::optional<WorkbookPart> workbook = ReadWorkbookPart(package_, workbookPart);
    if (!workbook) NotWorkbook("office document is no SpreadsheetML workbook");
    date1904_ = workbook->date1904;
    FindWorksheets(*workbook, *relationships);
    if (auto strings = relationships->TargetOf("sharedStrings"))
      sharedStrings_ = ReadSharedStrings(package_, *strings, kept_);
    if (auto styles = relationships->TargetOf("styles")) styleKinds_ = ReadCellFormatKinds(package_, *styles);
    sheets_.resize(parts_.size());
  }

  std::vector<std::string> SheetNames() const override { return names_; }

  UsedRange GetUsedRange(size_t sheet) const override { return Opened(sheet).range; }

  CellValue CellAt(size_t sheet, size_t row, size_t column) const override {
    return Opened(sheet).At(row, column, sharedStrings_);
  }

 private:
  // The workbook part, which the package's relationships name.
  std::string OfficeDocument() {
    std::optional<Relationships> root = ReadRelationships(package_, "");
    if (!root) NotWorkbook("no package relationships");
    auto workbookPart = root->TargetOf("officeDocument");
    if (!workbookPart || !package_.Has(*workbookPart)) NotWorkbook("no office document");
    return *workbookPart;
  }

  // The names and parts of the worksheets among the workbook's sheets.
  void FindWorksheets(const WorkbookPart& workbook, const Relationships& relationships) {
    for (const WorkbookSheet& sheet : workbook.sheets) {
      const Relationship* relationship = relationships.Find(sheet.relationshipId);
      if (relationship == nullptr) Damaged("sheet without its relationship");
      // Only worksheets count; chartsheets, dialog and macro sheets are no tables.
      if (!IsRelationshipType(relationship->type, "worksheet")) continue;
      names_.push_back(sheet.name);
      parts_.push_back(relationship->target);
    }
  }

  // Worksheet `sheet`, read and checked whole when it is first asked for.
  const WorksheetCells& Opened(size_t sheet) const {
    std::optional<WorksheetCells>& slot = sheets_.at(sheet);
    if (!slot) slot = OpenSheet(sheet);
    return *slot;
  }

  WorksheetCells OpenSheet(size_t sheet) const {
    try {
      return ReadWorksheet(package_, parts_[sheet], WorksheetContext{sharedStrings_, styleKinds_, date1904_, kept_});
    } catch (const FileFormatError& e) {
      throw OpenError(path_, DamagedReason(e.what()));
    }
  }

  std::string file_;
  std::filesystem::path path_;
  mutable XlsxPackage package_;
  mutable KeptBytes kept_;
  bool date1904_ = false;
  std::vector<std::string> names_;
  std::vector<std::string> parts_;
  TextTable sharedStrings_;
  std::vector<CellKind> styleKinds_;
  mutable std::vector<std::optional<WorksheetCells>> sheets_;
};

}  // namespace

std::shared_ptr<const CellSource> ReadXlsxWorkbook(std::string file, const std::filesystem::path& path,
                                                   XlsxLimits limits) {
  return std::make_shared<const XlsxCells>(std::move(file), path, limits);
}

}  // namespace stockimport::workbook
