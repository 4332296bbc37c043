// The styles part of an .xlsx package (xl/styles.xml) as the cells need it:
// the kind of cell each cell format (<cellXfs>/<xf>, by its index, the cells'
// s attribute) makes of a number, through its number format: the workbook's
// own <numFmts>/<numFmt> of that id, else the built-in one. A date or time
// format makes a date, date-time or time cell, any other a number cell.
// (Differential formats <dxf> carry numFmts of their own, which no cell's
// value is shown in.)
#pragma once

#include <string_view>
#include <vector>

#include "stockimport/core/workbook/cell_value.h"
#include "stockimport/core/workbook/xlsx_package.h"

namespace stockimport::workbook {

// The kind of each cell format of styles part `part`, by index (none for a
// missing part). Throws FileFormatError (kDamaged) when the part is damaged.
std::vector<CellKind> ReadCellFormatKinds(XlsxPackage& package, std::string_view part);

}  // namespace stockimport::workbook
