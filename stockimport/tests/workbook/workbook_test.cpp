#include "stockimport/core/workbook/workbook.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/testing/temp_folder.h"
#include "stockimport/core/errors.h"

namespace stockimport::workbook {
namespace {

namespace fs = std::filesystem;

fs::path Fixture(const char* name) { return fs::path(WORKBOOK_FIXTURES_DIR) / name; }

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// --- worksheets and columns ---

TEST(Workbook, FindsColumnsByHeaderInAnyOrder) {
  auto book = Workbook::Open(Fixture("layout.xls"));
  auto sheet = book.GetSheet("Sheet1");
  EXPECT_EQ(sheet.Column("药品编码"), 2u);
  EXPECT_EQ(sheet.Column("数量"), 1u);
  EXPECT_EQ(sheet.Column("有效期至"), 6u);
  EXPECT_EQ(sheet.Column("批号"), 4u);
  EXPECT_EQ(sheet.Column("进价"), 3u);
  EXPECT_EQ(sheet.Column("生产日期"), 5u);
  EXPECT_EQ(sheet.ReadText(0, sheet.Column("药品编码")), "1001");
  EXPECT_EQ(sheet.ReadText(2, sheet.Column("药品编码")), " 1002 ");  // not trimmed here
  EXPECT_DOUBLE_EQ(sheet.ReadFloat(2, sheet.Column("数量")), 3);
  EXPECT_DOUBLE_EQ(*sheet.ReadDate(0, sheet.Column("有效期至")), common::ToDayDateTime({2027, 4, 30}));
  EXPECT_FALSE(sheet.ReadDate(2, sheet.Column("生产日期")).has_value());
}

TEST(Workbook, CountsBlankRowsInTheMiddleAndAtTheEnd) {
  auto book = Workbook::Open(Fixture("layout.xls"));
  auto sheet = book.GetSheet("Sheet1");
  ASSERT_EQ(sheet.RowCount(), 5u);  // the padding worksheet of small fixtures changes nothing here
  size_t code = sheet.Column("药品编码");
  EXPECT_EQ(sheet.ReadText(1, code), "");
  EXPECT_DOUBLE_EQ(sheet.ReadFloat(1, sheet.Column("数量")), 0);
  EXPECT_FALSE(sheet.ReadDate(1, sheet.Column("有效期至")).has_value());
  EXPECT_EQ(sheet.ReadText(3, code), "");
  EXPECT_EQ(sheet.ReadText(4, code), "");
}

TEST(Workbook, HeaderOnlyAndEmptySheetsHaveNoRows) {
  auto book = Workbook::Open(Fixture("layout.xls"));
  auto headerOnly = book.GetSheet("仅表头");
  EXPECT_EQ(headerOnly.RowCount(), 0u);
  EXPECT_EQ(headerOnly.Column("生产日期"), 5u);
  auto empty = book.GetSheet("空表");
  EXPECT_EQ(empty.RowCount(), 0u);
  EXPECT_THROW(empty.Column("药品编码"), WorkbookLayoutError);
}

// The header is the first row of the used range the workbook records, as
// Excel's data drivers take it; rows keep the numbers Excel shows.
TEST(Workbook, HeaderIsTheFirstRowOfTheUsedRange) {
  auto sheet = Workbook::Open(Fixture("layout.xls")).GetSheet("表头在第二行");
  EXPECT_EQ(sheet.Column("药品编码"), 0u);
  ASSERT_EQ(sheet.RowCount(), 1u);
  EXPECT_EQ(sheet.ReadText(0, sheet.Column("药品编码")), "2001");
  EXPECT_EQ(sheet.ExcelRow(0), 3u);
  try {
    sheet.ReadFloat(0, sheet.Column("数量"));
    ADD_FAILURE() << "read x as a number";
  } catch (const ConversionError& e) {
    EXPECT_STREQ(e.what(), "第3行\"数量\"列的值\"x\"不是数字");
  }
}

// A title above the header: the header is the first row, among the first 10
// of the used range, that holds every name asked for; rows above it are no
// data and keep no number. Without such a row the first row stands as before.
TEST(Workbook, HeaderIsTheFirstRowNearTheTopHoldingEveryName) {
  const std::vector<std::string> names{"药品编码", "数量", "有效期至", "批号", "进价", "生产日期"};
  auto book = Workbook::Open(fs::path(IMPORT_DATA_DIR) / "import_title_row.xls");
  struct Case {
    const char* sheet;
    size_t rows;          // data rows after the header found; 0 when none was
    size_t firstDataRow;  // as Excel numbers it
  } cases[] = {
      {"Sheet1", 3, 4},  // a title and a line of supplier details above the header
      {"Row10", 1, 11},  // the header in the tenth row; the ninth names them all in one cell
      {"Row11", 0, 0},   // too far down: not taken for the header
      {"Partial", 0, 0}, // no row holds them all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sheet);
    Sheet sheet = book.GetSheet(c.sheet, names);
    if (c.rows == 0) {
      try {
        for (const std::string& name : names) sheet.Column(name);
        ADD_FAILURE() << "found every column";
      } catch (const WorkbookLayoutError& e) {
        EXPECT_NE(std::string(e.what()).find("\"不存在"), std::string::npos) << e.what();
      }
      continue;
    }
    ASSERT_EQ(sheet.RowCount(), c.rows);
    EXPECT_EQ(sheet.ExcelRow(0), c.firstDataRow);
    EXPECT_EQ(sheet.ReadText(0, sheet.Column("药品编码")), "1001");
    EXPECT_DOUBLE_EQ(*sheet.ReadDate(0, sheet.Column("有效期至")), common::ToDayDateTime({2027, 1, 31}));
  }
  Sheet titled = book.GetSheet("Sheet1", names);
  EXPECT_EQ(titled.ReadText(0, titled.Column("备注")), "首行");  // other columns of the header row too
  EXPECT_EQ(titled.ReadText(2, titled.Column("有效期至")), "not a date");
  EXPECT_EQ(book.GetSheet("Partial", names).Column("有效期至"), 2u);  // the first row stands
  // Asked for no names, the first row of the used range is the header, as before.
  EXPECT_THROW(book.GetSheet("Sheet1").Column("药品编码"), WorkbookLayoutError);
}

TEST(Workbook, SheetsOfOneWorkbookReadIndependently) {
  auto book = Workbook::Open(Fixture("layout.xls"));
  auto first = book.GetSheet("Sheet1");
  auto second = book.GetSheet("库存");
  EXPECT_EQ(second.RowCount(), 2u);
  // Alternate between the worksheets: each must read its own cells.
  EXPECT_EQ(first.ReadText(0, first.Column("药品编码")), "1001");
  EXPECT_EQ(second.ReadText(1, 0), "C2");
  EXPECT_EQ(first.ReadText(0, first.Column("批号")), "B1");
  EXPECT_EQ(second.ReadText(0, 0), "C1");
}

// As Excel and its data drivers do: ASCII case does not matter, blanks do.
TEST(Workbook, SheetNamesMatchWithoutRegardToAsciiCase) {
  auto book = Workbook::Open(Fixture("layout.xls"));
  for (const char* name : {"sheet1", "SHEET1", "sHeEt1"}) EXPECT_EQ(book.GetSheet(name).ReadText(0, 2), "1001") << name;
  for (const char* name : {"Sheet1 ", " sheet1", "Sheet2", "", "库存 "}) {
    try {
      book.GetSheet(name);
      ADD_FAILURE() << "found sheet \"" << name << '"';
    } catch (const WorkbookLayoutError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("工作表\"") + name + "\"不存在");
    }
  }
}

TEST(Workbook, MissingColumnNamesTheColumn) {
  auto book = Workbook::Open(Fixture("layout.xls"));
  auto sheet = book.GetSheet("库存");
  try {
    sheet.Column("数量");
    ADD_FAILURE() << "found column 数量";
  } catch (const WorkbookLayoutError& e) {
    EXPECT_STREQ(e.what(), "列\"数量\"不存在");
  }
  EXPECT_THROW(book.GetSheet("Sheet1").Column("药品编码 "), WorkbookLayoutError);
}

TEST(Workbook, OpensAPathWithChineseNames) {
  common::test_support::TempFolder scratch("workbook_test");
  fs::path folder = scratch.Path() / fs::u8path("中文目录");
  fs::create_directories(folder);
  fs::path copy = folder / fs::u8path("库存表.xls");
  fs::copy_file(Fixture("layout.xls"), copy);
  auto sheet = Workbook::Open(copy).GetSheet("库存");
  EXPECT_EQ(sheet.ReadText(0, sheet.Column("药品编码")), "C1");
}

// --- opening failures ---

TEST(Workbook, MissingFileIsAnOpenError) {
  common::test_support::TempFolder scratch("workbook_test");
  fs::path missing = scratch.Path() / "nothing.xls";
  try {
    Workbook::Open(missing);
    ADD_FAILURE() << "opened a missing file";
  } catch (const WorkbookOpenError& e) {
    EXPECT_NE(std::string(e.what()).find("nothing.xls"), std::string::npos) << e.what();
  }
  EXPECT_THROW(Workbook::Open(""), WorkbookOpenError);
  EXPECT_THROW(Workbook::Open(scratch.Path()), WorkbookOpenError);  // a folder
}

TEST(Workbook, FilesThatAreNoWorkbookAreOpenErrors) {
  common::test_support::TempFolder scratch("workbook_test");
  const std::string real = ReadBytes(Fixture("cells.xls"));
  ASSERT_GT(real.size(), 8192u);
  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;  // the error's Reason() begins with this
  } cases[] = {
      {"text.xls", "药品编码,数量\r\n1001,10\r\n", "不是Excel工作簿(.xls或.xlsx)：没有复合文档文件头"},
      {"empty.xls", "", "不是Excel工作簿(.xls或.xlsx)：文件是空的"},
      {"brokenZip.xls", std::string("PK\x03\x04", 4) + std::string(1000, '\0'), "文件已损坏或格式不受支持"},
      {"page.xls", " \r\n<!DOCTYPE html><html><table></table></html>", "不是Excel工作簿(.xls或.xlsx)：是网页或XML文本"},
      {"spreadsheetml.xls", "\xEF\xBB\xBF<?xml version=\"1.0\"?><Workbook/>", "不是Excel工作簿(.xls或.xlsx)：是网页或XML文本"},
      {"headerCut.xls", real.substr(0, 300), "不是Excel工作簿(.xls或.xlsx)：复合文档文件头不完整"},
      {"headerOnly.xls", real.substr(0, 512), "文件已损坏或格式不受支持"},
      {"truncatedHalf.xls", real.substr(0, real.size() / 2), "文件已损坏或格式不受支持"},
      {"truncatedThreeQuarters.xls", real.substr(0, real.size() / 4 * 3), "文件已损坏或格式不受支持"},
  };
  for (const Case& c : cases) {
    fs::path path = scratch.Path() / c.name;
    WriteBytes(path, c.bytes);
    try {
      Workbook::Open(path);
      ADD_FAILURE() << c.name << " opened";
    } catch (const WorkbookOpenError& e) {
      EXPECT_EQ(e.Reason().rfind(c.reason, 0), 0u) << c.name << ": " << e.Reason();
      EXPECT_NE(std::string(e.what()).find(c.name), std::string::npos) << e.what();
    }
  }
}

// A workbook with an open password is refused as such, whatever its
// encryption, and none of it is read: in an .xls workbook every record body
// after the FILEPASS is noise, which read as plain records makes sheet names,
// formats and texts of noise (no sheet "Sheet1", or a workbook that looks
// damaged).
TEST(Workbook, PasswordProtectedWorkbooksAreRefusedUnread) {
  for (const char* name : {"encrypted.xlsx", "encrypted/biff8_xor.xls", "encrypted/biff8_rc4.xls",
                           "encrypted/biff8_cryptoapi_rc4.xls", "encrypted/biff5_xor.xls"}) {
    SCOPED_TRACE(name);
    try {
      Workbook::Open(fs::path(READER_DATA_DIR) / name).GetSheet("Sheet1");
      ADD_FAILURE() << "opened";
    } catch (const WorkbookOpenError& e) {
      EXPECT_EQ(e.Reason(), "工作簿设有打开密码，请在Excel中取消密码后再导入");
    }
  }
}

// Damaged workbooks end in one of the core's errors, never in a crash or a
// foreign exception: cut at every length, and with bytes of the compound-file
// header, FAT and directory (the first 2048 bytes of our writer's files)
// overwritten. Damage across the whole file is biff8_reader_test's.
TEST(Workbook, DamagedWorkbooksFailCleanly) {
  common::test_support::TempFolder scratch("workbook_test");
  const std::string real = ReadBytes(Fixture("cells.xls"));
  fs::path path = scratch.Path() / "damaged.xls";
  std::vector<std::string> damaged;
  for (size_t length = 0; length < real.size(); length += 256) damaged.push_back(real.substr(0, length));
  for (size_t offset = 0; offset < 2048; offset += 7) {
    for (char value : {'\x00', '\xff', '\x7f'}) {
      std::string bytes = real;
      bytes[offset] = value;
      damaged.push_back(bytes);
    }
  }
  for (size_t i = 0; i < damaged.size(); ++i) {
    WriteBytes(path, damaged[i]);
    try {
      auto sheet = Workbook::Open(path).GetSheet("Cells");
      size_t value = sheet.Column("值");
      for (size_t row = 0; row < sheet.RowCount(); ++row) {
        sheet.ReadText(row, value);
        try {
          sheet.ReadDate(row, value);
        } catch (const ConversionError&) {
        }
      }
    } catch (const stockimport::Error&) {
    } catch (const std::exception& e) {
      ADD_FAILURE() << "damaged workbook " << i << ": " << e.what();
    }
  }
}

// --- reading cells ---

struct Outcome {
  enum Kind { kValue, kNone, kThrows } kind;
  double value = 0;
};
Outcome Is(double value) { return {Outcome::kValue, value}; }
const Outcome kNone{Outcome::kNone};
const Outcome kThrows{Outcome::kThrows};

const double kMayFirst = common::ToDayDateTime({2026, 5, 1});
const double kMayFirstHalfPastTen = common::ToDayDateTime({2026, 5, 1, 10, 30, 0});

struct CellCase {
  const char* name;  // the row's 名称 cell in cells.xls
  const char* text;
  Outcome asFloat;
  Outcome asDate;
};

const CellCase kCellCases[] = {
    {"text code", "1001", Is(1001), kThrows},
    {"number code", "1001", Is(1001), Is(1001)},
    {"long number", "20240301", Is(20240301), kThrows},  // beyond 9999-12-31
    {"fraction", "12.5", Is(12.5), Is(12.5)},
    {"tenth", "0.1", Is(0.1), Is(0.1)},
    {"negative", "-3", Is(-3), kThrows},
    {"huge", "1000000000000000000000", Is(1e21), kThrows},
    {"padded text number", " 12.5 ", Is(12.5), kThrows},
    {"signed exponent text", "-1.5e2", Is(-150), kThrows},
    {"plus text", "+7", Is(7), kThrows},
    {"leading dot text", ".5", Is(0.5), kThrows},
    {"spaces", "   ", Is(0), kNone},
    {"tab", "\t", Is(0), kNone},
    {"no cell", "", Is(0), kNone},
    {"empty text", "", Is(0), kNone},
    {"word", "abc", kThrows, kThrows},
    {"thousands", "1,000", kThrows, kThrows},
    {"trailing letter", "12a", kThrows, kThrows},
    {"lone dot", ".", kThrows, kThrows},
    {"date cell", "2026-05-01", Is(kMayFirst), Is(kMayFirst)},
    {"datetime cell", "2026-05-01 10:30:00", Is(kMayFirstHalfPastTen), Is(kMayFirstHalfPastTen)},
    {"date serial", "46143", Is(46143), Is(kMayFirst)},
    {"iso text", "2026-05-01", kThrows, Is(kMayFirst)},
    {"slash text", "2026/5/1", kThrows, Is(kMayFirst)},
    {"slash text with time", "2026/05/01 10:30:00", kThrows, Is(kMayFirstHalfPastTen)},
    {"padded iso text", " 2026-05-01 ", kThrows, Is(kMayFirst)},
    {"impossible date", "2025-02-30", kThrows, kThrows},
    {"day first", "01/05/2026", kThrows, kThrows},
    {"t separator", "2026-05-01T10:30:00", kThrows, kThrows},
    {"mixed separators", "2026-05/01", kThrows, kThrows},
    {"bad time", "2026-05-01 25:00:00", kThrows, kThrows},
    {"chinese", "阿莫西林", kThrows, kThrows},
    // One day-count rule for date cells and numbers: the zero date plus the count.
    {"zero date cell", "1899-12-30", Is(0), Is(0)},
    {"day ten date cell", "1900-01-09", Is(10), Is(10)},
    {"day ten number", "10", Is(10), Is(10)},
    // 2027-06-30 23:59:59.6 and 23:59:59.99 stay on their day.
    {"date-time cell before midnight", "2027-06-30 23:59:59", Is(46568.999995), Is(46568.999995)},
    {"number before midnight", "46568.9999999", Is(46568.9999999), Is(46568.9999999)},
    {"negative date cell", "-1", Is(-1), kThrows},
};

TEST(Workbook, ReadsCellsAsTextFloatAndDate) {
  auto book = Workbook::Open(Fixture("cells.xls"));
  auto sheet = book.GetSheet("Cells");
  size_t nameColumn = sheet.Column("名称");
  size_t value = sheet.Column("值");
  ASSERT_EQ(sheet.RowCount(), std::size(kCellCases));
  for (size_t row = 0; row < sheet.RowCount(); ++row) {
    const std::string name = sheet.ReadText(row, nameColumn);
    const CellCase* c = nullptr;
    for (const CellCase& candidate : kCellCases)
      if (name == candidate.name) c = &candidate;
    ASSERT_NE(c, nullptr) << "no expectation for row " << name;

    EXPECT_EQ(sheet.ReadText(row, value), c->text) << name;

    if (c->asFloat.kind == Outcome::kThrows) {
      EXPECT_THROW(sheet.ReadFloat(row, value), ConversionError) << name;
    } else {
      EXPECT_DOUBLE_EQ(sheet.ReadFloat(row, value), c->asFloat.value) << name;
    }

    if (c->asDate.kind == Outcome::kThrows) {
      EXPECT_THROW(sheet.ReadDate(row, value), ConversionError) << name;
    } else if (c->asDate.kind == Outcome::kNone) {
      EXPECT_FALSE(sheet.ReadDate(row, value).has_value()) << name;
    } else {
      auto date = sheet.ReadDate(row, value);
      ASSERT_TRUE(date.has_value()) << name;
      EXPECT_DOUBLE_EQ(*date, c->asDate.value) << name;
    }
  }
}

TEST(Workbook, ConversionErrorsNameTheCell) {
  auto book = Workbook::Open(Fixture("cells.xls"));
  auto sheet = book.GetSheet("Cells");
  size_t value = sheet.Column("值");
  // "word" is the 16th case: data row 15, row 17 as Excel numbers it.
  ASSERT_EQ(sheet.ReadText(15, sheet.Column("名称")), "word");
  try {
    sheet.ReadFloat(15, value);
    ADD_FAILURE() << "read abc as a number";
  } catch (const ConversionError& e) {
    EXPECT_STREQ(e.what(), "第17行\"值\"列的值\"abc\"不是数字");
  }
  try {
    sheet.ReadDate(15, value);
    ADD_FAILURE() << "read abc as a date";
  } catch (const ConversionError& e) {
    EXPECT_STREQ(e.what(), "第17行\"值\"列的值\"abc\"不是日期");
  }
}

}  // namespace
}  // namespace stockimport::workbook
