// The workbook part of an .xlsx package (xl/workbook.xml as a rule, wherever
// the package's officeDocument relationship points): its sheets in order, each
// by name and relationship id, and its date system.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stockimport/core/workbook/xlsx_package.h"

namespace stockimport::workbook {

struct WorkbookSheet {
  std::string name;
  std::string relationshipId;  // among the workbook part's relationships
};

struct WorkbookPart {
  std::vector<WorkbookSheet> sheets;  // every <sheet>, worksheets and others
  bool date1904 = false;
};

// The workbook part `part` of `package`; none when the part is missing or
// holds no SpreadsheetML <workbook>. Throws FileFormatError (kDamaged) when a
// <sheet> lacks its name or relationship id, or the part is damaged.
std::optional<WorkbookPart> ReadWorkbookPart(XlsxPackage& package, std::string_view part);

}  // namespace stockimport::workbook
