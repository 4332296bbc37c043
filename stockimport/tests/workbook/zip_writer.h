// Test support: writes small .xlsx packages part by part, so each reader rule
// and each kind of damage gets a fixture that shows just that.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace stockimport::workbook::test_support {

struct ZipPart {
  std::string name;
  std::string content;
  bool deflate = true;
};

// A zip container of `parts` in order (deflated or stored, CRC and sizes as
// they are).
std::string WriteZip(const std::vector<ZipPart>& parts);

// A minimal transitional workbook: _rels/.rels, xl/workbook.xml with the
// sheets `sheets` (name -> worksheet XML of <sheetData> content, in order), its
// relationships, and xl/sharedStrings.xml / xl/styles.xml when given (their
// whole XML). `workbookPr` is put into <workbookPr .../> when not empty.
struct SimpleBook {
  std::vector<std::pair<std::string, std::string>> sheets;  // name, content of <sheetData>
  std::string sharedStrings;                                // <si> elements
  std::string styles;                                       // content of <styleSheet>
  std::string workbookPr;                                   // attributes
};
std::vector<ZipPart> SimpleBookParts(const SimpleBook& book);
std::string WriteSimpleBook(const SimpleBook& book);

}  // namespace stockimport::workbook::test_support
