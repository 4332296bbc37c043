#include "stockimport/core/workbook/biff_book.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "common/text/encoding_error.h"
#include "common/text/gbk.h"
#include "common/text/unicode.h"
#include "stockimport/core/workbook/cell_order.h"
#include "stockimport/core/workbook/code_page.h"
#include "stockimport/core/workbook/date_formats.h"
#include "stockimport/core/workbook/little_endian.h"

namespace stockimport::workbook {
namespace {

constexpr uint16_t kBof = 0x0809;
constexpr uint16_t kEof = 0x000A;
constexpr uint16_t kContinue = 0x003C;
constexpr uint16_t kBoundSheet = 0x0085;
constexpr uint16_t kCodePage = 0x0042;
constexpr uint16_t kFilePass = 0x002F;
constexpr uint16_t kSst = 0x00FC;
constexpr uint16_t kFormat = 0x041E;
constexpr uint16_t kXf = 0x00E0;
constexpr uint16_t kDateMode = 0x0022;
constexpr uint16_t kDimensions = 0x0200;
constexpr uint16_t kLabelSst = 0x00FD;
constexpr uint16_t kLabel = 0x0204;
constexpr uint16_t kRString = 0x00D6;
constexpr uint16_t kRk = 0x027E;
constexpr uint16_t kMulRk = 0x00BD;
constexpr uint16_t kNumber = 0x0203;
constexpr uint16_t kBoolErr = 0x0205;
constexpr uint16_t kFormula = 0x0006;
constexpr uint16_t kString = 0x0207;
constexpr uint16_t kSharedFormula = 0x04BC;
constexpr uint16_t kArray = 0x0221;
constexpr uint16_t kTable = 0x0236;

constexpr uint16_t kBiff8Version = 0x0600;
constexpr uint16_t kBiff5Version = 0x0500;
constexpr uint16_t kWorksheetBof = 0x0010;
// Day counts of the 1904 date system start 1462 days later.
constexpr double k1904Offset = 1462;
// Limits of both formats: 65536 rows, 256 columns.
constexpr uint32_t kMaxRows = 65536;
constexpr uint32_t kMaxColumns = 256;
constexpr unsigned kGbkCodePage = 936;

// The number an RK value stands for: a 30-bit integer or the high 30 bits of a
// double, either possibly divided by 100.
double RkNumber(uint32_t rk) {
  double value;
  if (rk & 2) {
    value = static_cast<double>(static_cast<int32_t>(rk) >> 2);
  } else {
    uint64_t bits = uint64_t{rk & 0xFFFFFFFCu} << 32;
    std::memcpy(&value, &bits, sizeof value);
  }
  return rk & 1 ? value / 100 : value;
}

struct Record {
  uint16_t type = 0;
  std::string_view data;
};

// Reads the record at `pos` and moves `pos` past it. False at the end of the stream.
bool NextRecord(std::string_view stream, size_t& pos, Record& record) {
  if (pos >= stream.size()) return false;
  if (stream.size() - pos < 4) Damaged("record header cut short");
  record.type = U16(stream, pos);
  uint16_t length = U16(stream, pos + 2);
  if (stream.size() - pos - 4 < length) Damaged("record cut short");
  record.data = stream.substr(pos + 4, length);
  pos += 4 + length;
  return true;
}

// A BIFF8 record's data followed by its CONTINUE records, read as one
// sequence. A string's characters that go on in the next part are preceded
// there by a new flags byte saying whether they are 8- or 16-bit.
class ContinuedData {
 public:
  explicit ContinuedData(std::vector<std::string_view> parts) : parts_(std::move(parts)) {}

  bool AtEnd() {
    while (part_ < parts_.size() && pos_ == parts_[part_].size()) NextPart();
    return part_ >= parts_.size();
  }

  uint8_t Byte() {
    if (AtEnd()) Damaged("string data cut short");
    return static_cast<uint8_t>(parts_[part_][pos_++]);
  }
  uint16_t Word() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
  uint32_t DoubleWord() { return static_cast<uint32_t>(Word()) | static_cast<uint32_t>(Word()) << 16; }

  // Skips `count` bytes, or as many as there are.
  void Skip(uint64_t count) {
    while (count > 0 && !AtEnd()) {
      size_t step = static_cast<size_t>(std::min<uint64_t>(count, parts_[part_].size() - pos_));
      pos_ += step;
      count -= step;
    }
  }

  // An XLUnicodeString-style text: `count` characters, 16-bit when `wide`;
  // fewer when the data ends first (a writer's length that runs past its
  // records), as other readers read it.
  std::string Characters(size_t count, bool wide) {
    std::u16string units;
    units.reserve(std::min<size_t>(count, 8224));
    while (units.size() < count) {
      if (pos_ == Current().size()) {
        NextPart();
        if (AtEnd()) break;
        wide = (Byte() & 1) != 0;
        continue;
      }
      std::string_view part = Current();
      size_t width = wide ? 2 : 1;
      size_t available = (part.size() - pos_) / width;
      if (available == 0) {
        // Half a character left: at the very end it is the cut, else damage.
        if (part_ + 1 >= parts_.size()) break;
        Damaged("string character split");
      }
      size_t take = std::min(available, count - units.size());
      for (size_t i = 0; i < take; ++i, pos_ += width) {
        uint8_t low = static_cast<uint8_t>(part[pos_]);
        units.push_back(wide ? static_cast<char16_t>(low | static_cast<uint8_t>(part[pos_ + 1]) << 8) : low);
      }
    }
    return common::Utf16ToUtf8(units);
  }

 private:
  std::string_view Current() const { return part_ < parts_.size() ? parts_[part_] : std::string_view(); }
  void NextPart() {
    ++part_;
    pos_ = 0;
  }

  std::vector<std::string_view> parts_;
  size_t part_ = 0;
  size_t pos_ = 0;
};

// The records from `pos` on that continue the record just read.
std::vector<std::string_view> Continuations(std::string_view stream, size_t pos, std::string_view first) {
  std::vector<std::string_view> parts{first};
  Record record;
  while (NextRecord(stream, pos, record) && record.type == kContinue) parts.push_back(record.data);
  return parts;
}

// The Windows code page of a CODEPAGE record's value.
unsigned WindowsCodePage(uint16_t value) {
  switch (value) {
    case 0x8000:  // Apple Roman
      return 10000;
    case 0x8001:  // ANSI Latin I of Excel's own
      return 1252;
    case 367:  // ASCII
      return 20127;
    case 1200:  // UTF-16 names no 8-bit code page: its 8-bit strings are Latin-1
      return 28591;
    default:
      return value;
  }
}

// 8-bit text in `codePage` as UTF-8.
std::string CodePageText(std::string_view bytes, unsigned codePage) {
  if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return std::string(bytes);
  try {
    if (codePage == kGbkCodePage) return common::GbkToUtf8(bytes);
    if (std::optional<std::string> text = CodePageToUtf8(bytes, codePage)) return std::move(*text);
  } catch (const common::EncodingError&) {
    throw FileFormatError(FileFormatError::Kind::kDamaged,
                          "text that is no text of the workbook's code page " + std::to_string(codePage));
  }
  throw FileFormatError(FileFormatError::Kind::kDamaged,
                        "the workbook's code page " + std::to_string(codePage) + " cannot be read on this system");
}

// The strings of records, as each version writes them.
class StringReader {
 public:
  StringReader(BiffVersion version, unsigned codePage) : biff8_(version == BiffVersion::kBiff8), codePage_(codePage) {}

  // A string with a 16-bit count at `at` (LABEL, RSTRING, BIFF8 FORMAT, STRING).
  std::string Long(std::string_view record, size_t at) const {
    if (!biff8_) return Bytes(record, at + 2, U16(record, at));
    ContinuedData data({Rest(record, at + 3)});
    return data.Characters(U16(record, at), (U8(record, at + 2) & 1) != 0);
  }

  // A string with an 8-bit count at `at` (BOUNDSHEET, BIFF5 FORMAT).
  std::string Short(std::string_view record, size_t at) const {
    if (!biff8_) return Bytes(record, at + 1, U8(record, at));
    ContinuedData data({Rest(record, at + 2)});
    return data.Characters(U8(record, at), (U8(record, at + 1) & 1) != 0);
  }

  // A FORMAT record's text.
  std::string FormatText(std::string_view record) const { return biff8_ ? Long(record, 2) : Short(record, 2); }

 private:
  static std::string_view Rest(std::string_view record, size_t at) {
    if (at > record.size()) Damaged("record too short");
    return record.substr(at);
  }

  // BIFF5: `count` 8-bit characters at `at`, all within the record.
  std::string Bytes(std::string_view record, size_t at, size_t count) const {
    if (at > record.size() || record.size() - at < count) Damaged("string longer than its record");
    return CodePageText(record.substr(at, count), codePage_);
  }

  bool biff8_;
  unsigned codePage_;
};

// An XLUnicodeRichExtendedString (a shared string): characters, then its
// formatting runs and phonetic data, which are skipped.
std::string RichString(ContinuedData& data) {
  uint16_t count = data.Word();
  uint8_t flags = data.Byte();
  uint16_t runs = flags & 0x08 ? data.Word() : 0;
  uint32_t phonetic = flags & 0x04 ? data.DoubleWord() : 0;
  std::string text = data.Characters(count, (flags & 1) != 0);
  data.Skip(uint64_t{runs} * 4);
  data.Skip(phonetic);
  return text;
}

TextTable SharedStrings(std::vector<std::string_view> parts) {
  ContinuedData data(std::move(parts));
  data.DoubleWord();  // total references, unused
  uint32_t unique = data.DoubleWord();
  TextTable strings;
  for (uint32_t i = 0; i < unique && !data.AtEnd(); ++i) strings.Add(RichString(data));
  return strings;
}

// The kind of number cell of each format index: the workbook's own FORMAT
// records (each classified once, the last of an index counting) over the
// built-in formats.
class FormatKinds {
 public:
  void Define(uint16_t index, std::string_view text) {
    if (own_.empty()) own_.assign(size_t{UINT16_MAX} + 1, kNone);
    own_[index] = static_cast<uint8_t>(ClassifyFormatText(text));
  }

  CellKind Of(uint16_t index) const {
    if (!own_.empty() && own_[index] != kNone) return NumberCellKind(static_cast<DateFormatKind>(own_[index]));
    return NumberCellKind(BuiltInFormatKind(index));
  }

 private:
  static constexpr uint8_t kNone = 0xFF;
  std::vector<uint8_t> own_;  // by index; kNone where the workbook defines none
};

// Every BOUNDSHEET offset names a substream of its own after the globals.
void CheckSheetPositions(std::vector<uint32_t> positions, size_t globalsEnd) {
  std::sort(positions.begin(), positions.end());
  if (std::adjacent_find(positions.begin(), positions.end()) != positions.end()) Damaged("sheet offset used twice");
  if (!positions.empty() && positions.front() < globalsEnd) Damaged("sheet offset inside the workbook globals");
}

// Calls `visit(record, next)` for each record of the worksheet substream whose
// BOF was read up to `pos` (`next`: where the record after it starts),
// leaving out the records of substreams embedded in it (charts), up to its
// EOF or the end of the stream.
template <typename Visit>
void ForEachSheetRecord(std::string_view stream, size_t pos, Visit visit) {
  Record record;
  for (size_t depth = 1; depth > 0 && NextRecord(stream, pos, record);) {
    if (record.type == kBof) {
      ++depth;
    } else if (record.type == kEof) {
      --depth;
    } else if (depth == 1) {
      visit(record, pos);
    }
  }
}

class SheetReader {
 public:
  SheetReader(std::string_view stream, const BookGlobals& globals)
      : stream_(stream), globals_(globals), strings_(globals.version, globals.codePage) {}

  BiffSheet Read(uint32_t position) {
    size_t pos = position;
    Record record;
    if (!NextRecord(stream_, pos, record) || record.type != kBof || U16(record.data, 2) != kWorksheetBof)
      Damaged("worksheet does not start with a BOF");
    // Counted first, so the cells take what they need and no more.
    size_t count = 0;
    ForEachSheetRecord(stream_, pos, [&](const Record& r, size_t) { count += CellsIn(r); });
    cells_.reserve(count);
    ForEachSheetRecord(stream_, pos, [&](const Record& r, size_t next) { Take(r, next); });
    return BiffSheet(firstRow_, rows_, static_cast<uint16_t>(columns_), std::move(cells_), std::move(texts_));
  }

 private:
  static constexpr uint32_t kNoDateXf = 0x10000;

  static size_t CellsIn(const Record& record) {
    switch (record.type) {
      case kNumber:
      case kRk:
      case kLabelSst:
      case kLabel:
      case kRString:
      case kBoolErr:
      case kFormula:
        return 1;
      case kMulRk:
        return record.data.size() / 6;
      default:
        return 0;
    }
  }

  void Take(const Record& record, size_t next) {
    std::string_view data = record.data;
    switch (record.type) {
      case kDimensions:
        ReadDimensions(data);
        break;
      case kNumber:
        AddNumber(data, F64(data, 6));
        break;
      case kRk:
        AddNumber(data, RkNumber(U32(data, 6)));
        break;
      case kMulRk: {
        if (data.size() < 6) Damaged("record too short");
        uint16_t row = U16(data, 0);
        uint32_t column = U16(data, 2);
        for (size_t at = 4; at + 6 + 2 <= data.size(); at += 6, ++column)
          Add(NumberCell(row, column, U16(data, at), RkNumber(U32(data, at + 2))));
        break;
      }
      case kLabelSst: {
        if (globals_.version != BiffVersion::kBiff8) break;
        uint32_t index = U32(data, 6);
        if (index >= globals_.sharedStrings.Size()) Damaged("shared string index outside the table");
        Add(TextCell(data, index));
        break;
      }
      case kLabel:
      case kRString:
        Add(TextCell(data, OwnText(strings_.Long(data, 6))));
        break;
      case kBoolErr:
        if (U8(data, 7) == 0)
          Add(NumberCell(U16(data, 0), U16(data, 2), kNoDateXf, U8(data, 6)));
        else
          Add(ErrorCell(data));
        break;
      case kFormula:
        ReadFormula(data, next);
        break;
      default:
        break;
    }
  }

  void ReadDimensions(std::string_view data) {
    if (globals_.version == BiffVersion::kBiff8) {
      firstRow_ = U32(data, 0);
      rows_ = U32(data, 4);
      columns_ = U16(data, 10);
    } else {
      firstRow_ = U16(data, 0);
      rows_ = U16(data, 2);
      columns_ = U16(data, 6);
    }
    if (rows_ > kMaxRows || columns_ > kMaxColumns) Damaged("worksheet dimensions beyond the format's limits");
    // A first row past the last leaves no rows, as in an empty sheet.
    if (firstRow_ > rows_) firstRow_ = rows_;
  }

  // Keeps `cell` unless it lies past the last column.
  void Add(std::optional<BookCell> cell) {
    if (cell) cells_.push_back(*cell);
  }

  static std::optional<BookCell> Place(uint32_t row, uint32_t column, CellKind kind) {
    if (column >= kMaxColumns) return std::nullopt;
    BookCell cell;
    cell.row = static_cast<uint16_t>(row);
    cell.column = static_cast<uint8_t>(column);
    cell.kind = kind;
    return cell;
  }

  std::optional<BookCell> NumberCell(uint16_t row, uint32_t column, uint32_t xf, double value) const {
    CellKind kind = xf == kNoDateXf || xf >= globals_.xfKinds.size() ? CellKind::kNumber : globals_.xfKinds[xf];
    auto cell = Place(row, column, kind);
    if (cell) cell->number = kind != CellKind::kNumber && globals_.date1904 ? value + k1904Offset : value;
    return cell;
  }

  static std::optional<BookCell> ErrorCell(std::string_view data) {
    return Place(U16(data, 0), U16(data, 2), CellKind::kError);
  }

  void AddNumber(std::string_view data, double value) {
    Add(NumberCell(U16(data, 0), U16(data, 2), U16(data, 4), value));
  }

  static std::optional<BookCell> TextCell(std::string_view data, uint32_t text) {
    auto cell = Place(U16(data, 0), U16(data, 2), CellKind::kText);
    if (cell) cell->text = text;
    return cell;
  }

  // The index of a new text of the worksheet's own, as BookCell counts it.
  uint32_t OwnText(const std::string& text) {
    uint32_t index = texts_.Add(text);
    if (index > UINT32_MAX - globals_.sharedStrings.Size()) Damaged("more texts than a workbook holds");
    return static_cast<uint32_t>(globals_.sharedStrings.Size() + index);
  }

  // Records that may stand between a FORMULA and its STRING.
  static bool IsFormulaPart(uint16_t type) { return type == kSharedFormula || type == kArray || type == kTable; }

  // A formula's cached value: a number, or (marked by 0xFFFF in its last two
  // bytes) a string in the STRING record that follows, a boolean, an error or
  // an empty string.
  void ReadFormula(std::string_view data, size_t next) {
    if (U16(data, 12) != 0xFFFF) {
      AddNumber(data, F64(data, 6));
      return;
    }
    switch (U8(data, 6)) {
      case 0: {  // string: in the STRING record after the formula and its shared parts
        Record record;
        while (NextRecord(stream_, next, record) && IsFormulaPart(record.type)) {
        }
        if (record.type != kString) return;
        std::string text;
        if (globals_.version == BiffVersion::kBiff8) {
          ContinuedData stringData(Continuations(stream_, next, record.data));
          uint16_t count = stringData.Word();
          uint8_t flags = stringData.Byte();
          text = stringData.Characters(count, (flags & 1) != 0);
        } else {
          text = strings_.Long(record.data, 0);
        }
        Add(TextCell(data, OwnText(text)));
        return;
      }
      case 1:  // boolean
        Add(NumberCell(U16(data, 0), U16(data, 2), kNoDateXf, U8(data, 8) != 0 ? 1 : 0));
        return;
      case 2:  // error
        Add(ErrorCell(data));
        return;
      default:  // empty string
        return;
    }
  }

  std::string_view stream_;
  const BookGlobals& globals_;
  StringReader strings_;
  uint32_t firstRow_ = 0;
  uint32_t rows_ = 0;
  uint32_t columns_ = 0;
  std::vector<BookCell> cells_;
  TextTable texts_;
};

}  // namespace

BiffVersion WorkbookStreamVersion(std::string_view stream) {
  size_t pos = 0;
  Record record;
  try {
    if (!NextRecord(stream, pos, record) || record.type != kBof || record.data.size() < 4) return BiffVersion::kOther;
  } catch (const FileFormatError&) {
    return BiffVersion::kOther;
  }
  // A BIFF5 BOF is 8 bytes long. A BIFF8 one is 16, but some exporting
  // programs write only its first 8 (version, type, build, year): the reader
  // needs no more than the version and the type.
  uint16_t version = U16(record.data, 0);
  if (version == kBiff5Version) return BiffVersion::kBiff5;
  if (version == kBiff8Version) return BiffVersion::kBiff8;
  return BiffVersion::kOther;
}

BiffSheet::BiffSheet(uint32_t firstRow, uint32_t rows, uint16_t columns, std::vector<BookCell> cells, TextTable texts)
    : firstRow_(firstRow), rows_(rows), columns_(columns), cells_(std::move(cells)), texts_(std::move(texts)) {
  PutInReadingOrder(cells_);
  uint32_t lastRow = cells_.empty() ? 0 : cells_.back().row + 1u;
  rowStarts_.assign(lastRow + 1, 0);
  for (const BookCell& cell : cells_) ++rowStarts_[cell.row + 1u];
  for (size_t r = 1; r < rowStarts_.size(); ++r) rowStarts_[r] += rowStarts_[r - 1];
}

const BookCell* BiffSheet::Find(uint32_t row, uint32_t column) const {
  if (row + 1ull >= rowStarts_.size()) return nullptr;
  auto begin = cells_.begin() + rowStarts_[row];
  auto end = cells_.begin() + rowStarts_[row + 1];
  auto it = std::lower_bound(begin, end, column, [](const BookCell& cell, uint32_t c) { return cell.column < c; });
  return it != end && it->column == column ? &*it : nullptr;
}

BookGlobals ReadBookGlobals(std::string_view stream) {
  BookGlobals globals;
  globals.version = WorkbookStreamVersion(stream);
  if (globals.version == BiffVersion::kOther) Damaged("workbook does not start with a BIFF5 or BIFF8 BOF");
  size_t pos = 0;
  Record record;
  NextRecord(stream, pos, record);
  // First the records as they stand. BOUNDSHEET and FORMAT are kept
  // undecoded: their BIFF5 texts are in the workbook's one code page, which
  // its CODEPAGE names wherever in the globals it stands.
  std::vector<std::string_view> boundSheets;
  std::vector<std::string_view> formatRecords;
  std::vector<uint16_t> xfFormats;
  for (bool end = false; !end;) {
    if (!NextRecord(stream, pos, record)) Damaged("workbook globals without EOF");
    switch (record.type) {
      case kEof:
        end = true;
        break;
      case kFilePass:
        // Every record body after it is encrypted: nothing more is read.
        throw FileFormatError(FileFormatError::Kind::kPasswordProtected, "the workbook is encrypted (FILEPASS)");
      case kBoundSheet:
        boundSheets.push_back(record.data);
        break;
      case kCodePage:
        globals.codePage = WindowsCodePage(U16(record.data, 0));
        break;
      case kSst:
        if (globals.version == BiffVersion::kBiff8)
          globals.sharedStrings = SharedStrings(Continuations(stream, pos, record.data));
        break;
      case kFormat:
        formatRecords.push_back(record.data);
        break;
      case kXf:
        xfFormats.push_back(U16(record.data, 2));
        break;
      case kDateMode:
        globals.date1904 = U16(record.data, 0) == 1;
        break;
      default:
        break;
    }
  }
  // Then their texts, in that code page.
  const StringReader strings(globals.version, globals.codePage);
  FormatKinds formats;
  for (std::string_view data : formatRecords) formats.Define(U16(data, 0), strings.FormatText(data));
  std::vector<uint32_t> positions;
  positions.reserve(boundSheets.size());
  for (std::string_view data : boundSheets) {
    uint32_t position = U32(data, 0);
    uint8_t type = U8(data, 5);
    std::string name = strings.Short(data, 6);
    positions.push_back(position);
    if (type == 0) globals.worksheets.push_back({std::move(name), position});
  }
  CheckSheetPositions(std::move(positions), pos);
  globals.xfKinds.reserve(xfFormats.size());
  for (uint16_t format : xfFormats) globals.xfKinds.push_back(formats.Of(format));
  return globals;
}

BiffSheet ReadBookSheet(std::string_view stream, const BookGlobals& globals, size_t index) {
  return SheetReader(stream, globals).Read(globals.worksheets.at(index).position);
}

}  // namespace stockimport::workbook
