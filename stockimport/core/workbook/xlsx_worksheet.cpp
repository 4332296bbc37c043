#include "stockimport/core/workbook/xlsx_worksheet.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <utility>

#include "stockimport/core/workbook/cell_order.h"
#include "stockimport/core/workbook/file_format_error.h"
#include "stockimport/core/workbook/xlsx_shared_strings.h"
#include "stockimport/core/workbook/xlsx_text.h"

namespace stockimport::workbook {
namespace {

using Ns = XmlNamespace;

// Day counts of the 1904 date system start 1462 days later.
constexpr double k1904Offset = 1462;

// Collects the text of one element's character data, within the cell limit.
class TextCollector {
 public:
  void Begin() {
    text_.clear();
    active_ = true;
  }
  void Add(std::string_view text) {
    if (!active_) return;
    if (text_.size() + text.size() > kMaxRawCellBytes) Damaged("cell text longer than 32,767 characters");
    text_.append(text);
  }
  void Stop() { active_ = false; }
  void Reset() {
    text_.clear();
    active_ = false;
  }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
  bool active_ = false;
};

double CellNumber(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) Damaged("cell value not a number");
  return value;
}

// An unsigned number written whole as `text`; none for anything else.
std::optional<uint32_t> WholeNumber(std::string_view text) {
  uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A worksheet's <sheetData>, streamed into its cells.
class SheetReader : public XmlHandler {
 public:
  explicit SheetReader(const WorksheetContext& context) : context_(context) {}

  void Start(Ns ns, std::string_view local, const XmlAttributes& attributes) override {
    if (inInline_) {
      inline_.Start(ns, local);
    } else if (ns != Ns::kSpreadsheet) {
      return;
    } else if (local == "sheetData") {
      inData_ = true;
    } else if (!inData_) {
      return;
    } else if (local == "row") {
      StartRow(attributes);
    } else if (local == "c") {
      StartCell(attributes);
    } else if (inCell_ && local == "v") {
      value_.Begin();
      hasValue_ = true;
    } else if (inCell_ && local == "is") {
      inInline_ = true;
      hasInline_ = true;
      inline_.Begin();
    }
  }

  void End(Ns ns, std::string_view local) override {
    if (inInline_) {
      EndInInline(ns, local);
    } else if (ns != Ns::kSpreadsheet) {
      return;
    } else if (local == "v") {
      value_.Stop();
    } else if (local == "c" && inCell_) {
      EndCell();
    } else if (local == "sheetData") {
      inData_ = false;
    }
  }

  void Text(std::string_view text) override {
    if (inInline_)
      inline_.Text(text);
    else
      value_.Add(text);
  }

  WorksheetCells Take() {
    PutInReadingOrder(result_.cells);
    if (anyCell_) result_.range = UsedRange{firstRow_, size_t{lastRow_} + 1, size_t{lastColumn_} + 1};
    return std::move(result_);
  }

 private:
  void StartRow(const XmlAttributes& attributes) {
    if (auto r = attributes.Find(Ns::kNone, "r")) {
      auto row = ParseRowNumber(*r);
      if (!row) Damaged("row number outside the worksheet");
      row_ = *row;
    } else {
      row_ = nextRow_;
    }
    nextRow_ = row_ + 1;
    nextColumn_ = 0;
  }

  void StartCell(const XmlAttributes& attributes) {
    inCell_ = true;
    hasValue_ = false;
    hasInline_ = false;
    value_.Reset();
    inlineText_.clear();
    position_ = CellPositionOf(attributes);
    nextColumn_ = position_.column + 1;
    auto type = attributes.Find(Ns::kNone, "t");
    type_ = type ? std::string(*type) : std::string("n");
    style_ = 0;
    if (auto s = attributes.Find(Ns::kNone, "s")) {
      auto style = WholeNumber(*s);
      if (!style) Damaged("cell style not a number");
      style_ = *style;
    }
  }

  // The cell's r attribute, or the column after the row's previous cell.
  CellPosition CellPositionOf(const XmlAttributes& attributes) const {
    if (auto r = attributes.Find(Ns::kNone, "r")) {
      auto position = ParseCellReference(*r);
      if (!position) Damaged("cell reference outside the worksheet");
      return *position;
    }
    if (nextColumn_ >= kXlsxMaxColumns) Damaged("cell past the last column");
    return CellPosition{row_, nextColumn_};
  }

  void EndInInline(Ns ns, std::string_view local) {
    if (ns == Ns::kSpreadsheet && local == "is") {
      inInline_ = false;
      inlineText_ = inline_.Take();
    } else {
      inline_.End(ns, local);
    }
  }

  void EndCell() {
    inCell_ = false;
    CountInUsedRange();
    if (type_ == "inlineStr") {
      if (hasInline_) AddOwnText(std::move(inlineText_));
      return;
    }
    const std::string& v = value_.Text();
    if (!hasValue_ || v.empty()) return;  // no value: a blank cell
    if (type_ == "str")
      AddOwnText(CellText(v));
    else
      AddCell(ValueCell(v));
  }

  // Every <c> counts towards the used range, a formatted empty one too.
  void CountInUsedRange() {
    if (!anyCell_) firstRow_ = position_.row;
    anyCell_ = true;
    firstRow_ = std::min(firstRow_, position_.row);
    lastRow_ = std::max(lastRow_, position_.row);
    lastColumn_ = std::max(lastColumn_, position_.column);
  }

  // The cell of value `v` of a type other than the texts of its own.
  StoredCell ValueCell(std::string_view v) const {
    if (type_ == "n") return NumberCell(v);
    if (type_ == "s") return SharedTextCell(v);
    if (type_ == "b") return CellHere(CellKind::kNumber, v == "1" || v == "true" ? 1 : 0);
    if (type_ == "e") return CellHere(CellKind::kError);
    if (type_ == "d") return IsoDateCell(v);
    Damaged("unknown cell type");
  }

  // A number, a date when its style's format is a date format.
  StoredCell NumberCell(std::string_view v) const {
    CellKind kind = style_ < context_.styleKinds.size() ? context_.styleKinds[style_] : CellKind::kNumber;
    double number = CellNumber(v);
    if (kind != CellKind::kNumber && context_.date1904) number += k1904Offset;
    return CellHere(kind, number);
  }

  StoredCell SharedTextCell(std::string_view v) const {
    auto index = WholeNumber(v);
    if (!index || *index >= context_.sharedStrings.Size()) Damaged("shared string index outside the table");
    StoredCell cell = CellHere(CellKind::kText);
    cell.sharedText = true;
    cell.text = *index;
    return cell;
  }

  StoredCell IsoDateCell(std::string_view v) const {
    auto date = ParseIsoDateValue(v);
    if (!date) Damaged("date cell value not an ISO 8601 date");
    return CellHere(date->kind, date->number);
  }

  // The cell at the current position.
  StoredCell CellHere(CellKind kind, double number = 0) const {
    StoredCell cell;
    cell.number = number;
    cell.row = position_.row;
    cell.column = static_cast<uint16_t>(position_.column);
    cell.kind = kind;
    return cell;
  }

  void AddOwnText(std::string text) {
    StoredCell cell = CellHere(CellKind::kText);
    context_.kept.AddText(text.size());
    cell.text = result_.texts.Add(text);
    AddCell(cell);
  }

  void AddCell(const StoredCell& cell) {
    context_.kept.Add(sizeof(StoredCell));
    result_.cells.push_back(cell);
  }

  const WorksheetContext& context_;
  WorksheetCells result_;
  bool inData_ = false;
  bool inCell_ = false;
  bool inInline_ = false;
  bool hasValue_ = false;
  bool hasInline_ = false;
  uint32_t row_ = 0;
  uint32_t nextRow_ = 0;
  uint32_t nextColumn_ = 0;
  CellPosition position_;
  std::string type_;
  uint32_t style_ = 0;
  TextCollector value_;
  StringItem inline_;
  std::string inlineText_;
  bool anyCell_ = false;
  uint32_t firstRow_ = 0;
  uint32_t lastRow_ = 0;
  uint32_t lastColumn_ = 0;
};

}  // namespace

CellValue WorksheetCells::At(size_t row, size_t column, const TextTable& sharedStrings) const {
  CellValue value;
  auto it = std::lower_bound(cells.begin(), cells.end(), std::make_pair(row, column),
                             [](const StoredCell& cell, const std::pair<size_t, size_t>& at) {
                               return cell.row != at.first ? cell.row < at.first : cell.column < at.second;
                             });
  if (it == cells.end() || it->row != row || it->column != column) return value;
  value.kind = it->kind;
  if (it->kind == CellKind::kText)
    value.text = it->sharedText ? sharedStrings.At(it->text) : texts.At(it->text);
  else
    value.number = it->number;
  return value;
}

WorksheetCells ReadWorksheet(XlsxPackage& package, std::string_view part, const WorksheetContext& context) {
  SheetReader reader(context);
  if (!package.Parse(part, reader)) Damaged("worksheet part missing");
  return reader.Take();
}

}  // namespace stockimport::workbook
