#include "stockimport/core/workbook/xlsx_workbook_part.h"

#include "stockimport/core/workbook/file_format_error.h"

namespace stockimport::workbook {
namespace {

using Ns = XmlNamespace;

// The <workbook>, <workbookPr> and <sheet> elements of a workbook part.
class WorkbookReader : public XmlHandler {
 public:
  WorkbookPart workbook;
  bool sawWorkbook = false;

  void Start(Ns ns, std::string_view local, const XmlAttributes& attributes) override {
    if (ns != Ns::kSpreadsheet) return;
    if (local == "workbook") {
      sawWorkbook = true;
    } else if (local == "workbookPr") {
      auto value = attributes.Find(Ns::kNone, "date1904");
      workbook.date1904 = value && (*value == "1" || *value == "true");
    } else if (local == "sheet") {
      auto name = attributes.Find(Ns::kNone, "name");
      auto id = attributes.Find(Ns::kRelationships, "id");
      if (!name || !id) Damaged("workbook sheet without name or relationship");
      workbook.sheets.push_back({std::string(*name), std::string(*id)});
    }
  }
  void End(Ns, std::string_view) override {}
  void Text(std::string_view) override {}
};

}  // namespace

std::optional<WorkbookPart> ReadWorkbookPart(XlsxPackage& package, std::string_view part) {
  WorkbookReader reader;
  if (!package.Parse(part, reader) || !reader.sawWorkbook) return std::nullopt;
  return std::move(reader.workbook);
}

}  // namespace stockimport::workbook
