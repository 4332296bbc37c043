// Our BIFF8 reader on what readers are easily wrong about: strings whose
// continuation switches from 8- to 16-bit characters, texts cut short, error
// cells, dates after 2100-02-28 and past 9999-12-31; and damaged or random
// files, which must end in a WorkbookOpenError or a readable workbook, never a
// crash.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "stockimport/core/errors.h"
#include "stockimport/core/workbook/biff_workbook.h"
#include "stockimport/core/workbook/compound_file.h"
#include "stockimport/core/workbook/file_format_error.h"
#include "stockimport/core/workbook/workbook.h"

namespace stockimport::workbook {
namespace {

namespace fs = std::filesystem;

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

fs::path ReaderData(const char* name) { return fs::path(READER_DATA_DIR) / name; }

TEST(Biff8Reader, ReadsErrorsLateDatesAndContinuedTexts) {
  auto sheet = Workbook::Open(ReaderData("hard_cells.xls")).GetSheet("Cells");
  size_t name = sheet.Column("名称");
  size_t value = sheet.Column("值");
  std::map<std::string, size_t> rows;
  for (size_t row = 0; row < sheet.RowCount(); ++row) rows[sheet.ReadText(row, name)] = row;

  // An error value is no value.
  for (const char* error : {"division by zero", "not available"}) {
    EXPECT_EQ(sheet.ReadText(rows.at(error), value), "") << error;
    EXPECT_EQ(sheet.ReadFloat(rows.at(error), value), 0) << error;
    EXPECT_FALSE(sheet.ReadDate(rows.at(error), value).has_value()) << error;
  }
  EXPECT_EQ(sheet.ReadText(rows.at("after 2100"), value), "2100-03-01");
  EXPECT_EQ(*sheet.ReadDate(rows.at("after 2100"), value), common::ToDayDateTime({2100, 3, 1}));
  EXPECT_EQ(sheet.ReadText(rows.at("last day"), value), "9999-12-31 12:00:00");
  // Past the last calendar day a date cell is a plain number.
  EXPECT_EQ(sheet.ReadText(rows.at("beyond 9999"), value), "2958466");
  EXPECT_THROW(sheet.ReadDate(rows.at("beyond 9999"), value), ConversionError);

  // Long Latin-1 texts split over CONTINUE records, some going on as 16-bit.
  for (int i = 0; i < 40; ++i) {
    std::string expected = std::to_string(i) + " ";
    for (int k = 0; k < 30 + i; ++k) expected += "café crème ";
    EXPECT_EQ(sheet.ReadText(rows.at("text " + std::to_string(i)), value), expected) << i;
  }
}

TEST(Biff8Reader, ReadsDatesOfThe1904System) {
  auto sheet = Workbook::Open(ReaderData("date1904.xls")).GetSheet("Dates");
  size_t date = sheet.Column("日期");
  size_t datetime = sheet.Column("日期时间");
  EXPECT_EQ(sheet.ReadText(0, date), "2026-05-01");
  EXPECT_EQ(sheet.ReadText(0, datetime), "2026-05-01 10:30:00");
  EXPECT_EQ(*sheet.ReadDate(1, date), common::ToDayDateTime({2000, 1, 1}));
  EXPECT_EQ(sheet.ReadText(2, date), "1904-01-02");
}

TEST(Biff8Reader, KeepsSharedStringsSplitAcrossContinueRecords) {
  auto sheet = Workbook::Open(ReaderData("variety.xls")).GetSheet("Variety");
  size_t text = sheet.Column("文本");
  // Row 0 holds the first long text: "0:" and the Chinese base text 20 times.
  std::string expected = "0:";
  for (int k = 0; k < 20; ++k) expected += "阿莫西林胶囊说明";
  EXPECT_EQ(sheet.ReadText(0, text), expected);
  EXPECT_EQ(
      sheet.ReadText(20, text), "20:" + [] {
        std::string s;
        for (int k = 0; k < 40; ++k) s += "Paracetamol 💊 ";
        return s;
      }());
  EXPECT_EQ(sheet.ReadText(1, text), "item 1 é");
}

// What other writers leave that Excel and other readers take: BOF records in
// their 8-byte short form, and a root entry whose size is not what its chain
// holds (the workbook is small enough for the mini stream).
TEST(Biff8Reader, ReadsWhatOtherWritersLeave) {
  const std::vector<std::string> names{"药品编码", "数量", "有效期至", "批号", "进价", "生产日期"};
  for (const char* name : {"other_writers/short_bof.xls", "other_writers/root_size_none.xls",
                           "other_writers/root_size_short.xls", "other_writers/root_size_long.xls"}) {
    SCOPED_TRACE(name);
    Workbook book = Workbook::Open(ReaderData(name));
    Sheet sheet = book.GetSheet("Sheet1", names);
    ASSERT_EQ(sheet.RowCount(), 2u);
    EXPECT_EQ(sheet.ReadText(0, sheet.Column("药品编码")), "1001");
    EXPECT_EQ(sheet.ReadText(1, sheet.Column("批号")), "S2");
    EXPECT_DOUBLE_EQ(sheet.ReadFloat(1, sheet.Column("进价")), 1.25);
    EXPECT_EQ(*sheet.ReadDate(0, sheet.Column("有效期至")), common::ToDayDateTime({2027, 1, 31}));
    EXPECT_FALSE(sheet.ReadDate(1, sheet.Column("生产日期")).has_value());
  }
  // Every worksheet of the short-BOF workbook starts with a short BOF too.
  Sheet second = Workbook::Open(ReaderData("other_writers/short_bof.xls")).GetSheet("库存", names);
  EXPECT_EQ(second.ReadText(1, second.Column("药品编码")), "1002");
}

// A text whose declared length runs past its record (and CONTINUE records)
// is read as far as it goes, as other readers read it: a LABEL, the last
// shared string, and a 16-bit LABEL ending in half a character.
TEST(Biff8Reader, ReadsTextsCutShortAsFarAsTheyGo) {
  Sheet sheet = Workbook::Open(ReaderData("cut_short_text.xls")).GetSheet("Sheet1", {"名称", "值"});
  size_t name = sheet.Column("名称");
  size_t value = sheet.Column("值");
  ASSERT_EQ(sheet.RowCount(), 3u);
  EXPECT_EQ(sheet.ReadText(0, name), "label cut");
  EXPECT_EQ(sheet.ReadText(0, value), "Paracetamol ");
  EXPECT_EQ(sheet.ReadText(1, value), "Ibuprofen é");
  EXPECT_EQ(sheet.ReadText(2, value), "阿莫西林");
}

// Opens `bytes` as a workbook and reads every cell of every worksheet. Returns
// false when the reader refused the bytes as no or a damaged workbook.
bool OpenAndReadAll(const std::string& bytes) {
  std::optional<std::string> stream;
  try {
    stream = ReadCompoundStream(bytes, "Workbook");
    if (!stream) stream = ReadCompoundStream(bytes, "Book");
    if (!stream) return false;
    auto cells = ReadBiffWorkbook(std::move(*stream), "damaged.xls");
    std::vector<std::string> names = cells->SheetNames();
    for (size_t index = 0; index < names.size(); ++index) {
      UsedRange range = cells->GetUsedRange(index);
      for (size_t row = range.firstRow; row < range.endRow; ++row)
        for (size_t column = 0; column < range.columns; ++column) cells->CellAt(index, row, column);
      Sheet sheet(cells, index);
      for (size_t row = 0; row < sheet.RowCount() && row < 50; ++row) {
        for (size_t column = 0; column < range.columns; ++column) {
          sheet.ReadText(row, column);
          try {
            sheet.ReadFloat(row, column);
          } catch (const ConversionError&) {
          }
          try {
            sheet.ReadDate(row, column);
          } catch (const ConversionError&) {
          }
        }
      }
    }
    return true;
  } catch (const FileFormatError&) {
    return false;
  } catch (const WorkbookOpenError&) {
    return false;
  }
}

// Single-byte damage anywhere in the file (header, FAT, directory, the BIFF
// records and the shared strings), cuts at many lengths, and random garbage
// behind a valid compound file header.
TEST(Biff8Reader, DamagedAndRandomFilesNeverCrash) {
  std::mt19937 random(20240501);
  // The large workbook gets fewer rounds: each reads all of its 3000 rows.
  for (auto [name, rounds] :
       {std::pair{"variety.xls", 250}, {"hard_cells.xls", 1500}, {"date1904.xls", 1500}, {"labels.xls", 600},
        {"other_writers/short_bof.xls", 1500}, {"other_writers/root_size_short.xls", 1500},
        {"excel95/variety.xls", 1500}, {"cut_short_text.xls", 1500}}) {
    SCOPED_TRACE(name);
    const std::string real = ReadBytes(ReaderData(name));
    ASSERT_TRUE(OpenAndReadAll(real));
    std::uniform_int_distribution<size_t> offset(0, real.size() - 1);
    for (int i = 0; i < rounds; ++i) {
      std::string bytes = real;
      size_t at = offset(random);
      bytes[at] = static_cast<char>(i % 3 == 0 ? 0xFF : i % 3 == 1 ? 0x00 : random() & 0xFF);
      OpenAndReadAll(bytes);
    }
    for (int i = 0; i < rounds / 15; ++i) OpenAndReadAll(real.substr(0, offset(random)));
  }
  const std::string header = ReadBytes(ReaderData("date1904.xls")).substr(0, 512);
  for (int i = 0; i < 300; ++i) {
    std::string bytes = i % 2 == 0 ? header : "";
    size_t size = 512 + random() % 20000;
    while (bytes.size() < size) bytes.push_back(static_cast<char>(random() & 0xFF));
    EXPECT_FALSE(OpenAndReadAll(bytes) && i % 2 == 1) << "random bytes read as a workbook";
  }
}

}  // namespace
}  // namespace stockimport::workbook
