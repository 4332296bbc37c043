// The small textual rules of SpreadsheetML, as pure functions: part names
// reached through relationships, cell references, the _xHHHH_ escapes of
// texts and ISO 8601 date values. Nothing here touches a package.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "stockimport/core/workbook/cell_value.h"

namespace stockimport::workbook {

// The part a relationship of part `source` targets: an absolute `target`
// ("/xl/worksheets/sheet1.xml") as it stands, a relative one from the folder
// of `source`, with '\' read as '/' and "." and ".." resolved. Part names come
// back without a leading '/'. None when ".." climbs above the package root.
std::optional<std::string> ResolvePartTarget(std::string_view source, std::string_view target);

// The relationships part of `part`: "xl/workbook.xml" -> "xl/_rels/workbook.xml.rels".
std::string RelationshipsPartOf(std::string_view part);

// Row and column (from 0) of a cell reference such as "B7" or "XFD1048576";
// none for anything else (also past 16,384 columns or 1,048,576 rows).
struct CellPosition {
  uint32_t row = 0;
  uint32_t column = 0;
};
std::optional<CellPosition> ParseCellReference(std::string_view reference);

// A row number attribute ("1" to "1048576") as a row from 0; none otherwise.
std::optional<uint32_t> ParseRowNumber(std::string_view number);

inline constexpr uint32_t kXlsxMaxRows = 1048576;
inline constexpr uint32_t kXlsxMaxColumns = 16384;

// `text` with each _xHHHH_ escape replaced by the UTF-16 unit it names (pairs
// of escapes may form one character; a lone surrogate becomes U+FFFD).
std::string DecodeEscapes(std::string_view text);

// The number of UTF-16 units of the UTF-8 `text`, as Excel counts a cell's characters.
size_t Utf16Length(std::string_view text);

// A t="d" cell's ISO 8601 value as a day count with its kind: "2026-05-01"
// (kDate), "2026-05-01T10:30:00" with optional fraction and zone, which is
// ignored (kDateTime), "10:30:00" or "T10:30:00" (kTime). None for anything
// else or a date before 1899-12-30.
std::optional<CellValue> ParseIsoDateValue(std::string_view text);

}  // namespace stockimport::workbook
