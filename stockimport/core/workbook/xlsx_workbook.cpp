#include "stockimport/core/workbook/xlsx_workbook.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <vector>

#include "stockimport/core/workbook/cell_order.h"
#include "stockimport/core/workbook/date_formats.h"
#include "stockimport/core/workbook/file_format_error.h"
#include "stockimport/core/workbook/open_error.h"
#include "stockimport/core/workbook/text_table.h"
#include "stockimport/core/workbook/xlsx_text.h"
#include "stockimport/core/workbook/xml_stream.h"
#include "stockimport/core/workbook/zip_archive.h"

namespace stockimport::workbook {
namespace {

// Day counts of the 1904 date system start 1462 days later.
constexpr double k1904Offset = 1462;
// Excel's limit of a cell's text, in UTF-16 units.
constexpr size_t kMaxCellCharacters = 32767;
// The longest raw form of such a text: every character written as _xHHHH_.
constexpr size_t kMaxRawCellBytes = kMaxCellCharacters * 7;

using Ns = XmlNamespace;

// The package: its parts, read within the limits counted across all of them.
class Package {
 public:
  Package(std::string_view file, XlsxLimits limits) : zip_(file), limits_(limits), budget_(limits.totalBytes) {}

  bool Has(std::string_view part) const { return zip_.Find(part) >= 0; }

  // Streams part `part` into `handler`; false when the package has no such part.
  bool Parse(std::string_view part, XmlHandler& handler) {
    int index = zip_.Find(part);
    if (index < 0) return false;
    XmlStream xml(handler);
    zip_.Inflate(index, limits_.partBytes, budget_, [&](std::string_view chunk) { xml.Feed(chunk); });
    xml.Finish();
    return true;
  }

 private:
  ZipArchive zip_;
  XlsxLimits limits_;
  uint64_t budget_;
};

// What the reader keeps of the package in memory, counted against what the
// file's size allows.
class KeptBytes {
 public:
  explicit KeptBytes(uint64_t allowed) : left_(allowed) {}
  void Add(uint64_t bytes) {
    if (bytes > left_) Damaged("more cells and texts than a workbook file of this size may hold in memory");
    left_ -= bytes;
  }
  // A text of `size` bytes kept in a TextTable.
  void AddText(size_t size) { Add(size + sizeof(uint32_t)); }

 private:
  uint64_t left_;
};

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

// A text read from si / is: _xHHHH_ decoded, within Excel's limit.
std::string CellText(const std::string& raw) {
  std::string text = DecodeEscapes(raw);
  if (Utf16Length(text) > kMaxCellCharacters) Damaged("cell text longer than 32,767 characters");
  return text;
}

// The text of a string item (shared string <si>, inline <is>): its <t>, or the
// <t> of its runs <r>; phonetic runs <rPh> are skipped. Fed the elements
// inside the item.
class StringItem {
 public:
  void Begin() {
    raw_.clear();
    inPhonetic_ = 0;
    inText_ = false;
  }
  void Start(Ns ns, std::string_view local) {
    if (ns != Ns::kSpreadsheet) return;
    if (local == "rPh") ++inPhonetic_;
    inText_ = local == "t" && inPhonetic_ == 0;
  }
  void End(Ns ns, std::string_view local) {
    if (ns == Ns::kSpreadsheet && local == "rPh") --inPhonetic_;
    inText_ = false;
  }
  void Text(std::string_view text) {
    if (!inText_) return;
    if (raw_.size() + text.size() > kMaxRawCellBytes) Damaged("cell text longer than 32,767 characters");
    raw_.append(text);
  }
  std::string Take() const { return CellText(raw_); }

 private:
  std::string raw_;
  int inPhonetic_ = 0;
  bool inText_ = false;
};

struct Relationship {
  std::string type;
  std::string target;  // resolved part name
};

// A .rels part: relationships by id; external targets are left out.
class RelationshipsReader : public XmlHandler {
 public:
  explicit RelationshipsReader(std::string source) : source_(std::move(source)) {}
  std::map<std::string, Relationship> relationships;

  void Start(Ns ns, std::string_view local, const XmlAttributes& attributes) override {
    if (ns != Ns::kPackageRelationships || local != "Relationship") return;
    auto id = attributes.Find(Ns::kNone, "Id");
    auto type = attributes.Find(Ns::kNone, "Type");
    auto target = attributes.Find(Ns::kNone, "Target");
    auto mode = attributes.Find(Ns::kNone, "TargetMode");
    if (!id || !type || !target || (mode && *mode == "External")) return;
    auto part = ResolvePartTarget(source_, *target);
    if (!part) Damaged("relationship target outside the package");
    relationships.emplace(std::string(*id), Relationship{std::string(*type), *part});
  }
  void End(Ns, std::string_view) override {}
  void Text(std::string_view) override {}

  // The target of the first relationship of type `kind`; none when there is none.
  std::optional<std::string> TargetOf(std::string_view kind) const {
    for (const auto& [id, relationship] : relationships)
      if (IsRelationshipType(relationship.type, kind)) return relationship.target;
    return std::nullopt;
  }

 private:
  std::string source_;
};

struct SheetEntry {
  std::string name;
  std::string relationshipId;
};

// workbook.xml: the <sheet> elements in order, and the date system.
class WorkbookReader : public XmlHandler {
 public:
  std::vector<SheetEntry> sheets;
  bool date1904 = false;
  bool sawWorkbook = false;

  void Start(Ns ns, std::string_view local, const XmlAttributes& attributes) override {
    if (ns != Ns::kSpreadsheet) return;
    if (local == "workbook") {
      sawWorkbook = true;
    } else if (local == "workbookPr") {
      auto value = attributes.Find(Ns::kNone, "date1904");
      date1904 = value && (*value == "1" || *value == "true");
    } else if (local == "sheet") {
      auto name = attributes.Find(Ns::kNone, "name");
      auto id = attributes.Find(Ns::kRelationships, "id");
      if (!name || !id) Damaged("workbook sheet without name or relationship");
      sheets.push_back({std::string(*name), std::string(*id)});
    }
  }
  void End(Ns, std::string_view) override {}
  void Text(std::string_view) override {}
};

// sharedStrings.xml: the text of each <si>.
class SharedStringsReader : public XmlHandler {
 public:
  SharedStringsReader(TextTable& strings, KeptBytes& kept) : strings_(strings), kept_(kept) {}

  void Start(Ns ns, std::string_view local, const XmlAttributes&) override {
    if (inItem_) {
      item_.Start(ns, local);
    } else if (ns == Ns::kSpreadsheet && local == "si") {
      inItem_ = true;
      item_.Begin();
    }
  }
  void End(Ns ns, std::string_view local) override {
    if (!inItem_) return;
    if (ns == Ns::kSpreadsheet && local == "si") {
      std::string text = item_.Take();
      kept_.AddText(text.size());
      strings_.Add(text);
      inItem_ = false;
      return;
    }
    item_.End(ns, local);
  }
  void Text(std::string_view text) override {
    if (inItem_) item_.Text(text);
  }

 private:
  TextTable& strings_;
  KeptBytes& kept_;
  StringItem item_;
  bool inItem_ = false;
};

// styles.xml: the date kind of each cell format (<cellXfs>/<xf>), through its
// number format: the workbook's own <numFmts>/<numFmt> of that id, else the
// built-in one. (Differential formats <dxf> carry numFmts of their own, which
// no cell's value is shown in.)
class StylesReader : public XmlHandler {
 public:
  std::vector<CellKind> kinds;

  void Start(Ns ns, std::string_view local, const XmlAttributes& attributes) override {
    if (ns != Ns::kSpreadsheet) return;
    if (local == "numFmts") {
      inNumFmts_ = true;
    } else if (local == "numFmt" && inNumFmts_) {
      auto id = Number(attributes.Find(Ns::kNone, "numFmtId"));
      auto code = attributes.Find(Ns::kNone, "formatCode");
      if (id && code) formats_[*id] = ClassifyFormatText(*code);
    } else if (local == "cellXfs") {
      inCellXfs_ = true;
    } else if (local == "xf" && inCellXfs_) {
      xfFormats_.push_back(Number(attributes.Find(Ns::kNone, "numFmtId")).value_or(0));
    }
  }
  void End(Ns ns, std::string_view local) override {
    if (ns == Ns::kSpreadsheet && local == "cellXfs") inCellXfs_ = false;
    if (ns == Ns::kSpreadsheet && local == "numFmts") inNumFmts_ = false;
  }
  void Text(std::string_view) override {}

  // After parsing (or without a styles part): the kinds of the cell formats.
  void Finish() {
    for (uint32_t format : xfFormats_) {
      auto own = formats_.find(format);
      DateFormatKind kind = own != formats_.end() ? own->second
                            : format <= 0xFFFF    ? BuiltInFormatKind(static_cast<uint16_t>(format))
                                                  : DateFormatKind::kNotDate;
      kinds.push_back(kind == DateFormatKind::kDate       ? CellKind::kDate
                      : kind == DateFormatKind::kDateTime ? CellKind::kDateTime
                      : kind == DateFormatKind::kTime     ? CellKind::kTime
                                                          : CellKind::kNumber);
    }
  }

 private:
  static std::optional<uint32_t> Number(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    uint32_t value = 0;
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
    return value;
  }

  std::map<uint32_t, DateFormatKind> formats_;
  std::vector<uint32_t> xfFormats_;
  bool inCellXfs_ = false;
  bool inNumFmts_ = false;
};

// One stored cell of a worksheet, in 16 bytes: a number or day count, or a
// text (a shared string, or one of the sheet's own texts) by its index.
struct StoredCell {
  union {
    double number = 0;
    uint32_t text;
  };
  uint32_t row = 0;
  uint16_t column = 0;
  CellKind kind = CellKind::kBlank;
  bool sharedText = false;
};

struct SheetCells {
  std::vector<StoredCell> cells;  // ordered by row, then column; blanks left out
  TextTable texts;
  UsedRange range;
};

// What the workbook tells every worksheet's reading.
struct BookContext {
  const TextTable& sharedStrings;
  const std::vector<CellKind>& styleKinds;
  bool date1904;
  KeptBytes& kept;
};

// A worksheet's <sheetData>, streamed into its cells.
class SheetReader : public XmlHandler {
 public:
  explicit SheetReader(const BookContext& book) : book_(book) {}

  void Start(Ns ns, std::string_view local, const XmlAttributes& attributes) override {
    if (inInline_) {
      inline_.Start(ns, local);
      return;
    }
    if (ns != Ns::kSpreadsheet) return;
    if (local == "sheetData") {
      inData_ = true;
    } else if (!inData_) {
      return;
    } else if (local == "row") {
      auto r = attributes.Find(Ns::kNone, "r");
      if (r) {
        auto row = ParseRowNumber(*r);
        if (!row) Damaged("row number outside the worksheet");
        row_ = *row;
      } else {
        row_ = nextRow_;
      }
      nextRow_ = row_ + 1;
      nextColumn_ = 0;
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
      if (ns == Ns::kSpreadsheet && local == "is") {
        inInline_ = false;
        inlineText_ = inline_.Take();
      } else {
        inline_.End(ns, local);
      }
      return;
    }
    if (ns != Ns::kSpreadsheet) return;
    if (local == "v") {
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

  SheetCells Take() {
    PutInReadingOrder(result_.cells);
    if (anyCell_) result_.range = UsedRange{firstRow_, size_t{lastRow_} + 1, size_t{lastColumn_} + 1};
    return std::move(result_);
  }

 private:
  void StartCell(const XmlAttributes& attributes) {
    inCell_ = true;
    hasValue_ = false;
    hasInline_ = false;
    value_.Reset();
    inlineText_.clear();
    if (auto r = attributes.Find(Ns::kNone, "r")) {
      auto position = ParseCellReference(*r);
      if (!position) Damaged("cell reference outside the worksheet");
      position_ = *position;
    } else {
      if (nextColumn_ >= kXlsxMaxColumns) Damaged("cell past the last column");
      position_ = CellPosition{row_, nextColumn_};
    }
    nextColumn_ = position_.column + 1;
    auto type = attributes.Find(Ns::kNone, "t");
    type_ = type ? std::string(*type) : std::string("n");
    style_ = 0;
    if (auto s = attributes.Find(Ns::kNone, "s")) {
      auto [end, error] = std::from_chars(s->data(), s->data() + s->size(), style_);
      if (error != std::errc() || end != s->data() + s->size()) Damaged("cell style not a number");
    }
  }

  void EndCell() {
    inCell_ = false;
    // Every <c> counts towards the used range, a formatted empty one too.
    if (!anyCell_) firstRow_ = position_.row;
    anyCell_ = true;
    firstRow_ = std::min(firstRow_, position_.row);
    lastRow_ = std::max(lastRow_, position_.row);
    lastColumn_ = std::max(lastColumn_, position_.column);

    StoredCell cell;
    cell.row = position_.row;
    cell.column = static_cast<uint16_t>(position_.column);
    const std::string& v = value_.Text();
    if (type_ == "inlineStr") {
      if (!hasInline_) return;
      AddOwnText(cell, std::move(inlineText_));
      return;
    }
    if (!hasValue_ || v.empty()) return;  // no value: a blank cell
    if (type_ == "n") {
      cell.kind = style_ < book_.styleKinds.size() ? book_.styleKinds[style_] : CellKind::kNumber;
      cell.number = Number(v);
      if (cell.kind != CellKind::kNumber && book_.date1904) cell.number += k1904Offset;
    } else if (type_ == "s") {
      uint32_t index = 0;
      auto [end, error] = std::from_chars(v.data(), v.data() + v.size(), index);
      if (error != std::errc() || end != v.data() + v.size() || index >= book_.sharedStrings.Size())
        Damaged("shared string index outside the table");
      cell.kind = CellKind::kText;
      cell.sharedText = true;
      cell.text = index;
    } else if (type_ == "str") {
      AddOwnText(cell, CellText(v));
      return;
    } else if (type_ == "b") {
      cell.kind = CellKind::kNumber;
      cell.number = v == "1" || v == "true" ? 1 : 0;
    } else if (type_ == "e") {
      cell.kind = CellKind::kError;
    } else if (type_ == "d") {
      auto date = ParseIsoDateValue(v);
      if (!date) Damaged("date cell value not an ISO 8601 date");
      cell.kind = date->kind;
      cell.number = date->number;
    } else {
      Damaged("unknown cell type");
    }
    AddCell(cell);
  }

  void AddOwnText(StoredCell& cell, std::string text) {
    cell.kind = CellKind::kText;
    book_.kept.AddText(text.size());
    cell.text = result_.texts.Add(text);
    AddCell(cell);
  }

  void AddCell(const StoredCell& cell) {
    book_.kept.Add(sizeof(StoredCell));
    result_.cells.push_back(cell);
  }

  static double Number(std::string_view text) {
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) Damaged("cell value not a number");
    return value;
  }

  const BookContext& book_;
  SheetCells result_;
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

class XlsxCells : public CellSource {
 public:
  XlsxCells(std::string file, std::filesystem::path path, XlsxLimits limits)
      : file_(std::move(file)),
        path_(std::move(path)),
        package_(file_, limits),
        kept_(limits.keptBytesPerFileByte * file_.size() + limits.keptAllowance) {
    RelationshipsReader root("");
    if (!package_.Parse("_rels/.rels", root)) NotWorkbook("no package relationships");
    auto workbookPart = root.TargetOf("officeDocument");
    if (!workbookPart || !package_.Has(*workbookPart)) NotWorkbook("no office document");

    RelationshipsReader workbookRelationships(*workbookPart);
    package_.Parse(RelationshipsPartOf(*workbookPart), workbookRelationships);
    WorkbookReader workbook;
    package_.Parse(*workbookPart, workbook);
    if (!workbook.sawWorkbook) NotWorkbook("office document is no SpreadsheetML workbook");
    date1904_ = workbook.date1904;
    for (const SheetEntry& sheet : workbook.sheets) {
      auto found = workbookRelationships.relationships.find(sheet.relationshipId);
      if (found == workbookRelationships.relationships.end()) Damaged("sheet without its relationship");
      // Only worksheets count; chartsheets, dialog and macro sheets are no tables.
      if (!IsRelationshipType(found->second.type, "worksheet")) continue;
      names_.push_back(sheet.name);
      parts_.push_back(found->second.target);
    }
    if (auto strings = workbookRelationships.TargetOf("sharedStrings")) {
      SharedStringsReader reader(sharedStrings_, kept_);
      package_.Parse(*strings, reader);
    }
    StylesReader styles;
    if (auto part = workbookRelationships.TargetOf("styles")) package_.Parse(*part, styles);
    styles.Finish();
    styleKinds_ = std::move(styles.kinds);
    sheets_.resize(parts_.size());
  }

  std::vector<std::string> SheetNames() const override { return names_; }

  UsedRange GetUsedRange(size_t sheet) const override { return Loaded(sheet).range; }

  CellValue CellAt(size_t sheet, size_t row, size_t column) const override {
    const SheetCells& cells = Loaded(sheet);
    CellValue value;
    auto it = std::lower_bound(cells.cells.begin(), cells.cells.end(), std::make_pair(row, column),
                               [](const StoredCell& cell, const std::pair<size_t, size_t>& at) {
                                 return cell.row != at.first ? cell.row < at.first : cell.column < at.second;
                               });
    if (it == cells.cells.end() || it->row != row || it->column != column) return value;
    value.kind = it->kind;
    if (it->kind == CellKind::kText)
      value.text = it->sharedText ? sharedStrings_.At(it->text) : cells.texts.At(it->text);
    else
      value.number = it->number;
    return value;
  }

 private:
  [[noreturn]] static void NotWorkbook(const char* what) {
    throw FileFormatError(FileFormatError::Kind::kNotWorkbook, what);
  }

  // Worksheet `sheet`, inflated and parsed on its first use.
  const SheetCells& Loaded(size_t sheet) const {
    std::optional<SheetCells>& slot = sheets_.at(sheet);
    if (slot) return *slot;
    BookContext book{sharedStrings_, styleKinds_, date1904_, kept_};
    SheetReader reader(book);
    try {
      if (!package_.Parse(parts_[sheet], reader)) Damaged("worksheet part missing");
    } catch (const FileFormatError& e) {
      throw OpenError(path_, DamagedReason(e.what()));
    }
    slot = reader.Take();
    return *slot;
  }

  std::string file_;
  std::filesystem::path path_;
  mutable Package package_;
  mutable KeptBytes kept_;
  bool date1904_ = false;
  std::vector<std::string> names_;
  std::vector<std::string> parts_;
  TextTable sharedStrings_;
  std::vector<CellKind> styleKinds_;
  mutable std::vector<std::optional<SheetCells>> sheets_;
};

}  // namespace

std::shared_ptr<const CellSource> ReadXlsxWorkbook(std::string file, const std::filesystem::path& path,
                                                   XlsxLimits limits) {
  return std::make_shared<const XlsxCells>(std::move(file), path, limits);
}

}  // namespace stockimport::workbook
