// The shared strings part of an .xlsx package (xl/sharedStrings.xml), and the
// string items it is made of, which a worksheet's inline strings (<is>) are
// made of too. An item's text is its <t>, or the <t> of its runs <r>; phonetic
// runs <rPh> are skipped; _xHHHH_ escapes are decoded. A text longer than
// Excel's 32,767 characters is damage.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "stockimport/core/workbook/text_table.h"
#include "stockimport/core/workbook/xlsx_package.h"

namespace stockimport::workbook {

// Excel's limit of a cell's text, in UTF-16 units.
inline constexpr size_t kMaxCellCharacters = 32767;
// The longest raw form of such a text: every character written as _xHHHH_.
inline constexpr size_t kMaxRawCellBytes = kMaxCellCharacters * 7;

// The raw text `raw` of a cell (as written in the XML) with its _xHHHH_
// escapes decoded. Throws FileFormatError (kDamaged) past kMaxCellCharacters.
std::string CellText(std::string_view raw);

// Collects the text of one string item (<si>, <is>), fed the elements and
// text inside the item, between Begin() and Take().
class StringItem {
 public:
  void Begin();
  void Start(XmlNamespace ns, std::string_view local);
  void End(XmlNamespace ns, std::string_view local);
  // Throws FileFormatError (kDamaged) past kMaxRawCellBytes.
  void Text(std::string_view text);
  // The item's text, as CellText makes it (and throws).
  std::string Take() const { return CellText(raw_); }

 private:
  std::string raw_;
  int inPhonetic_ = 0;
  bool inText_ = false;
};

// The texts of shared strings part `part`, in order (a missing part holds
// none), each counted against `kept`. Throws FileFormatError (kDamaged) when
// the part is damaged, a text is too long or the texts take more than `kept`
// leaves.
TextTable ReadSharedStrings(XlsxPackage& package, std::string_view part, KeptBytes& kept);

}  // namespace stockimport::workbook
