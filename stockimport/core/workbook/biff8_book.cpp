#include "stockimport/core/workbook/biff8_book.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "common/text/unicode.h"
#include "stockimport/core/workbook/cell_order.h"
#include "stockimport/core/workbook/date_formats.h"
#include "stockimport/core/workbook/little_endian.h"

namespace stockimport::workbook {
namespace {

constexpr uint16_t kBof = 0x0809;
constexpr uint16_t kEof = 0x000A;
constexpr uint16_t kContinue = 0x003C;
constexpr uint16_t kBoundSheet = 0x0085;
constexpr uint16_t kSst = 0x00FC;
constexpr uint16_t kFormat = 0x041E;
constexpr uint16_t kXf = 0x00E0;
constexpr uint16_t kDateMode = 0x0022;
constexpr uint16_t kDimensions = 0x0200;
constexpr uint16_t kLabelSst = 0x00FD;
constexpr uint16_t kLabel = 0x0204;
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
// BIFF8 limits: 65536 rows, 256 columns.
constexpr uint32_t kMaxRows = 65536;
constexpr uint32_t kMaxColumns = 256;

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

// A record's data followed by its CONTINUE records, read as one sequence. A
// string's characters that go on in the next part are preceded there by a new
// flags byte saying whether they are 8- or 16-bit.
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

  void Skip(uint64_t count) {
    while (count > 0) {
      if (AtEnd()) Damaged("string data cut short");
      size_t step = static_cast<size_t>(std::min<uint64_t>(count, parts_[part_].size() - pos_));
      pos_ += step;
      count -= step;
    }
  }

  // An XLUnicodeString-style text: `count` characters, 16-bit when `wide`.
  std::string Characters(size_t count, bool wide) {
    std::u16string units;
    units.reserve(std::min<size_t>(count, 8224));
    while (units.size() < count) {
      if (pos_ == Current().size()) {
        NextPart();
        if (part_ >= parts_.size()) Damaged("string data cut short");
        wide = (Byte() & 1) != 0;
        continue;
      }
      std::string_view part = Current();
      size_t width = wide ? 2 : 1;
      size_t available = (part.size() - pos_) / width;
      if (available == 0) Damaged("string character split");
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

// An XLUnicodeString (16-bit count) at `at` of a single record.
std::string UnicodeString(std::string_view record, size_t at) {
  if (at > record.size()) Damaged("record too short");
  ContinuedData data({record.substr(at)});
  uint16_t count = data.Word();
  uint8_t flags = data.Byte();
  return data.Characters(count, (flags & 1) != 0);
}

// The records from `pos` on that continue the record just read.
std::vector<std::string_view> Continuations(std::string_view stream, size_t& pos, std::string_view first) {
  std::vector<std::string_view> parts{first};
  Record record;
  for (size_t next = pos; NextRecord(stream, next, record) && record.type == kContinue; pos = next)
    parts.push_back(record.data);
  return parts;
}

struct BoundSheet {
  std::string name;
  uint32_t position;
};

struct Globals {
  std::vector<BoundSheet> worksheets;
  std::vector<std::string> sharedStrings;
  std::vector<uint16_t> xfFormats;                        // format index of each XF record, in order
  std::vector<std::pair<uint16_t, std::string>> formats;  // FORMAT records
  bool date1904 = false;
};

std::vector<std::string> SharedStrings(std::vector<std::string_view> parts) {
  ContinuedData data(std::move(parts));
  data.DoubleWord();  // total references, unused
  uint32_t unique = data.DoubleWord();
  std::vector<std::string> strings;
  // Each string takes at least 3 bytes: never reserve more than the data can hold.
  strings.reserve(std::min<uint32_t>(unique, 1u << 16));
  for (uint32_t i = 0; i < unique && !data.AtEnd(); ++i) strings.push_back(RichString(data));
  return strings;
}

Globals ReadGlobals(std::string_view stream) {
  Globals globals;
  size_t pos = 0;
  Record record;
  if (!NextRecord(stream, pos, record) || record.type != kBof || U16(record.data, 0) != kBiff8Version)
    Damaged("workbook does not start with a BIFF8 BOF");
  while (true) {
    if (!NextRecord(stream, pos, record)) Damaged("workbook globals without EOF");
    switch (record.type) {
      case kEof:
        return globals;
      case kBoundSheet: {
        uint32_t position = U32(record.data, 0);
        uint8_t type = U8(record.data, 5);
        uint8_t count = U8(record.data, 6);
        uint8_t flags = U8(record.data, 7);
        ContinuedData name({record.data.substr(8)});
        std::string text = name.Characters(count, (flags & 1) != 0);
        if (type == 0) globals.worksheets.push_back({std::move(text), position});
        break;
      }
      case kSst:
        globals.sharedStrings = SharedStrings(Continuations(stream, pos, record.data));
        break;
      case kFormat:
        globals.formats.emplace_back(U16(record.data, 0), UnicodeString(record.data, 2));
        break;
      case kXf:
        globals.xfFormats.push_back(U16(record.data, 2));
        break;
      case kDateMode:
        globals.date1904 = U16(record.data, 0) == 1;
        break;
      default:
        break;
    }
  }
}

// What kind of cell a number with XF `xf` makes.
class NumberKinds {
 public:
  explicit NumberKinds(const Globals& globals) {
    kinds_.reserve(globals.xfFormats.size());
    for (uint16_t format : globals.xfFormats) {
      std::optional<DateFormatKind> kind;
      // A FORMAT record of the workbook overrides the built-in format of its index.
      for (const auto& [index, text] : globals.formats)
        if (index == format) kind = ClassifyFormatText(text);
      if (!kind) kind = BuiltInFormatKind(format);
      kinds_.push_back(CellKindOf(*kind));
    }
  }

  CellKind Of(uint16_t xf) const { return xf < kinds_.size() ? kinds_[xf] : CellKind::kNumber; }

 private:
  static CellKind CellKindOf(DateFormatKind kind) {
    switch (kind) {
      case DateFormatKind::kDate:
        return CellKind::kDate;
      case DateFormatKind::kDateTime:
        return CellKind::kDateTime;
      case DateFormatKind::kTime:
        return CellKind::kTime;
      case DateFormatKind::kNotDate:
        break;
    }
    return CellKind::kNumber;
  }

  std::vector<CellKind> kinds_;
};

class SheetReader {
 public:
  // `texts` starts with the `sharedCount` shared strings; LABEL and formula
  // texts are added after them.
  SheetReader(bool date1904, const NumberKinds& kinds, size_t sharedCount, std::vector<std::string>& texts)
      : date1904_(date1904), kinds_(kinds), sharedCount_(sharedCount), texts_(texts) {}

  Biff8Sheet Read(std::string_view stream, const BoundSheet& bound) {
    size_t pos = bound.position;
    Record record;
    if (!NextRecord(stream, pos, record) || record.type != kBof || U16(record.data, 2) != kWorksheetBof)
      Damaged("worksheet does not start with a BOF");
    uint32_t firstRow = 0;
    uint32_t rows = 0;
    uint32_t columns = 0;
    std::vector<BookCell> cells;
    // Embedded substreams (charts) have their own BOF ... EOF.
    for (int depth = 1; depth > 0 && NextRecord(stream, pos, record);) {
      if (record.type == kBof) {
        ++depth;
        continue;
      }
      if (record.type == kEof) {
        --depth;
        continue;
      }
      if (depth != 1) continue;
      std::string_view data = record.data;
      switch (record.type) {
        case kDimensions:
          firstRow = U32(data, 0);
          rows = U32(data, 4);
          columns = U16(data, 10);
          if (rows > kMaxRows || columns > kMaxColumns) Damaged("worksheet dimensions beyond BIFF8 limits");
          // A first row past the last leaves no rows, as in an empty sheet.
          if (firstRow > rows) firstRow = rows;
          break;
        case kNumber:
          AddNumber(cells, data, F64(data, 6));
          break;
        case kRk:
          AddNumber(cells, data, RkNumber(U32(data, 6)));
          break;
        case kMulRk: {
          if (data.size() < 6) Damaged("record too short");
          uint16_t row = U16(data, 0);
          uint16_t column = U16(data, 2);
          for (size_t at = 4; at + 6 + 2 <= data.size(); at += 6, ++column)
            cells.push_back(NumberCell(row, column, U16(data, at), RkNumber(U32(data, at + 2))));
          break;
        }
        case kLabelSst: {
          uint32_t index = U32(data, 6);
          if (index >= sharedCount_) Damaged("shared string index outside the table");
          cells.push_back(TextCell(data, index));
          break;
        }
        case kLabel:
          cells.push_back(TextCell(data, AddText(UnicodeString(data, 6))));
          break;
        case kBoolErr:
          if (U8(data, 7) == 0)
            cells.push_back(NumberCell(U16(data, 0), U16(data, 2), kNoDateXf, U8(data, 6)));
          else
            cells.push_back(ErrorCell(data));
          break;
        case kFormula:
          ReadFormula(stream, pos, data, cells);
          break;
        default:
          break;
      }
    }
    return Biff8Sheet(bound.name, firstRow, rows, static_cast<uint16_t>(columns), std::move(cells));
  }

 private:
  static constexpr uint32_t kNoDateXf = 0x10000;

  BookCell NumberCell(uint16_t row, uint16_t column, uint32_t xf, double value) const {
    BookCell cell;
    cell.row = row;
    cell.column = column;
    cell.kind = xf == kNoDateXf ? CellKind::kNumber : kinds_.Of(static_cast<uint16_t>(xf));
    cell.number = cell.kind != CellKind::kNumber && date1904_ ? value + k1904Offset : value;
    return cell;
  }

  BookCell ErrorCell(std::string_view data) const {
    BookCell cell;
    cell.row = U16(data, 0);
    cell.column = U16(data, 2);
    cell.kind = CellKind::kError;
    return cell;
  }

  void AddNumber(std::vector<BookCell>& cells, std::string_view data, double value) const {
    cells.push_back(NumberCell(U16(data, 0), U16(data, 2), U16(data, 4), value));
  }

  BookCell TextCell(std::string_view data, uint32_t text) const {
    BookCell cell;
    cell.row = U16(data, 0);
    cell.column = U16(data, 2);
    cell.kind = CellKind::kText;
    cell.text = text;
    return cell;
  }

  uint32_t AddText(std::string text) {
    texts_.push_back(std::move(text));
    return static_cast<uint32_t>(texts_.size() - 1);
  }

  // Records that may stand between a FORMULA and its STRING.
  static bool IsFormulaPart(uint16_t type) { return type == kSharedFormula || type == kArray || type == kTable; }

  // A formula's cached value: a number, or (marked by 0xFFFF in its last two
  // bytes) a string in the STRING record that follows, a boolean, an error or
  // an empty string.
  void ReadFormula(std::string_view stream, size_t& pos, std::string_view data, std::vector<BookCell>& cells) {
    if (U16(data, 12) != 0xFFFF) {
      AddNumber(cells, data, F64(data, 6));
      return;
    }
    switch (U8(data, 6)) {
      case 0: {  // string: in the STRING record after the formula and its shared parts
        size_t next = pos;
        Record record;
        while (NextRecord(stream, next, record) && IsFormulaPart(record.type)) {
        }
        if (record.type != kString) return;
        pos = next;
        ContinuedData stringData(Continuations(stream, pos, record.data));
        uint16_t count = stringData.Word();
        uint8_t flags = stringData.Byte();
        cells.push_back(TextCell(data, AddText(stringData.Characters(count, (flags & 1) != 0))));
        return;
      }
      case 1:  // boolean
        cells.push_back(NumberCell(U16(data, 0), U16(data, 2), kNoDateXf, U8(data, 8) != 0 ? 1 : 0));
        return;
      case 2:  // error
        cells.push_back(ErrorCell(data));
        return;
      default:  // empty string
        return;
    }
  }

  bool date1904_;
  const NumberKinds& kinds_;
  size_t sharedCount_;
  std::vector<std::string>& texts_;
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
  uint16_t version = U16(record.data, 0);
  // A BIFF5 BOF is 8 bytes long. A BIFF8 one is 16, but some exporting
  // programs write only its first 8 (version, type, build, year): the reader
  // needs no more than the version and the type.
  if (version == kBiff5Version && record.data.size() == 8) return BiffVersion::kBiff5;
  if (version == kBiff8Version) return BiffVersion::kBiff8;
  return BiffVersion::kOther;
}

Biff8Sheet::Biff8Sheet(std::string name, uint32_t firstRow, uint32_t rows, uint16_t columns,
                       std::vector<BookCell> cells)
    : name_(std::move(name)), firstRow_(firstRow), rows_(rows), columns_(columns), cells_(std::move(cells)) {
  PutInReadingOrder(cells_);
  uint32_t lastRow = cells_.empty() ? 0 : cells_.back().row + 1u;
  rowStarts_.assign(lastRow + 1, 0);
  for (const BookCell& cell : cells_) ++rowStarts_[cell.row + 1u];
  for (size_t r = 1; r < rowStarts_.size(); ++r) rowStarts_[r] += rowStarts_[r - 1];
}

const BookCell* Biff8Sheet::Find(uint32_t row, uint32_t column) const {
  if (row + 1ull >= rowStarts_.size()) return nullptr;
  auto begin = cells_.begin() + rowStarts_[row];
  auto end = cells_.begin() + rowStarts_[row + 1];
  auto it = std::lower_bound(begin, end, column, [](const BookCell& cell, uint32_t c) { return cell.column < c; });
  return it != end && it->column == column ? &*it : nullptr;
}

Biff8Book ReadBiff8Book(std::string_view stream) {
  Globals globals = ReadGlobals(stream);
  NumberKinds kinds(globals);
  Biff8Book book;
  size_t sharedCount = globals.sharedStrings.size();
  book.texts = std::move(globals.sharedStrings);
  SheetReader reader(globals.date1904, kinds, sharedCount, book.texts);
  for (const BoundSheet& bound : globals.worksheets) book.sheets.push_back(reader.Read(stream, bound));
  return book;
}

}  // namespace stockimport::workbook
