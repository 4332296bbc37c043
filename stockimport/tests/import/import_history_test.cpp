// The history of committed imports: the content digest, and the file read a
// line at a time within its limit and appended without reading it into memory.
#include "stockimport/core/import/import_history.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/testing/sparse_file.h"
#include "common/testing/temp_folder.h"
#include "common/time/day_date.h"

namespace stockimport {
namespace {

namespace fs = std::filesystem;
using workbook::CellKind;
using workbook::CellValue;

CellValue Text(const std::string& text) { return {CellKind::kText, 0, text}; }
CellValue Number(double number) { return {CellKind::kNumber, number, ""}; }
CellValue Date(const common::CivilDateTime& date) { return {CellKind::kDate, common::ToDayDateTime(date), ""}; }

// The worksheet "Stock", held in memory.
class MemorySheet : public workbook::CellSource {
 public:
  explicit MemorySheet(std::vector<std::vector<CellValue>> rows) : rows_(std::move(rows)) {}
  std::vector<std::string> SheetNames() const override { return {"Stock"}; }
  workbook::UsedRange GetUsedRange(size_t) const override { return {0, rows_.size(), rows_[0].size()}; }
  CellValue CellAt(size_t, size_t row, size_t column) const override { return rows_.at(row).at(column); }

 private:
  std::vector<std::vector<CellValue>> rows_;
};

// The digest of `rows` under the import's header, its columns in another
// order than WorkbookColumns has them and one other column among them.
std::string DigestOf(const std::vector<std::vector<CellValue>>& rows) {
  std::vector<std::vector<CellValue>> cells{
      {Text("批号"), Text("药品编码"), Text("备注"), Text("数量"), Text("进价"), Text("有效期至"), Text("生产日期")}};
  cells.insert(cells.end(), rows.begin(), rows.end());
  workbook::Sheet sheet = workbook::Workbook(std::make_shared<MemorySheet>(std::move(cells))).GetSheet("Stock");
  const WorkbookColumns columns{sheet.Column("药品编码"), sheet.Column("数量"), sheet.Column("有效期至"),
                                sheet.Column("批号"),     sheet.Column("进价"), sheet.Column("生产日期")};
  return ContentDigest(sheet, columns);
}

const std::vector<CellValue> kFirstRow{Text("B1"),  Text("1001"),        Text("首行"),      Number(10),
                                       Number(2.5), Date({2027, 1, 31}), Date({2025, 1, 1})};
const std::vector<CellValue> kSecondRow{Text("B2"),   Text("1002"),        Text(""),          Number(4),
                                        Number(1.25), Date({2027, 6, 30}), Date({2025, 2, 1})};

// A worksheet that differs from an earlier one in any one cell of the six
// columns is other content: imported before it would be refused as booked.
// Other columns do not count.
TEST(ImportHistory, EachOfTheSixColumnsCountsInTheDigest) {
  const std::string earlier = DigestOf({kFirstRow, kSecondRow});
  ASSERT_EQ(earlier.size(), 64u);
  struct Case {
    const char* name;
    size_t column;  // of the second row
    CellValue value;
    bool counts;
  } cases[] = {
      {"batch", 0, Text("B3"), true},          {"drug code", 1, Text("1003"), true},
      {"quantity", 3, Number(5), true},        {"price", 4, Number(1.5), true},
      {"expiry", 5, Date({2027, 7, 1}), true}, {"production date", 6, Date({2025, 2, 2}), true},
      {"batch, blank", 0, Text(""), true},     {"another column", 2, Text("备注"), false},
  };
  std::vector<std::string> digests{earlier};
  for (const Case& c : cases) {
    std::vector<CellValue> changed = kSecondRow;
    changed[c.column] = c.value;
    const std::string digest = DigestOf({kFirstRow, changed});
    if (!c.counts) {
      EXPECT_EQ(digest, earlier) << c.name;
      continue;
    }
    for (const std::string& other : digests) EXPECT_NE(digest, other) << c.name;
    digests.push_back(digest);
  }
}

// Cells are told apart, and so are rows: the same texts in other cells give
// other content.
TEST(ImportHistory, TheDigestKeepsCellsAndRowsApart) {
  const std::vector<CellValue> blanks(7, Text(""));
  auto row = [&](size_t column, const std::string& text) {
    std::vector<CellValue> cells = blanks;
    cells[column] = Text(text);
    return cells;
  };
  // "B1" in the batch column, then in the drug code column.
  EXPECT_NE(DigestOf({row(0, "B1")}), DigestOf({row(1, "B1")}));
  // Two rows, or their texts in one.
  std::vector<CellValue> joined = row(0, "B1");
  joined[1] = Text("1001");
  EXPECT_NE(DigestOf({row(0, "B1"), row(1, "1001")}), DigestOf({joined}));
  // Blank rows do not count, wherever they stand.
  EXPECT_EQ(DigestOf({kFirstRow, blanks, kSecondRow, blanks}), DigestOf({kFirstRow, kSecondRow}));
  EXPECT_EQ(DigestOf({blanks}), "");
}

std::string Digest(int n) {
  std::string digest = std::to_string(n);
  return std::string(64 - digest.size(), '0') + digest;
}

std::string Line(int n) { return Digest(n) + "\t2026-12-01 08:00:00\tJH261201" + std::to_string(n) + "\tSheet1\n"; }

std::string FileText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Past the read limit the newest lines count and the file is reported; an
// append keeps every line, those past the limit too, and ends a last line
// that lacked its line break.
TEST(ImportHistory, PastTheReadLimitTheNewestLinesCount) {
  common::test_support::TempFolder folder;
  const fs::path file = folder.Path() / kHistoryFileName;
  std::string text;
  for (int n = 0; n < 100; ++n) text += Line(n);
  text += "damaged\n";
  text += Line(100).substr(0, Line(100).size() - 1);
  std::ofstream(file, std::ios::binary) << text;
  const size_t limit = 10 * Line(0).size() + 5;  // the last lines and part of one before them

  ImportHistory whole = ReadImportHistory(folder.Path(), text.size());
  EXPECT_EQ(whole.records.size(), 101u);
  EXPECT_NE(whole.problem.find("第101行已损坏"), std::string::npos) << whole.problem;

  ImportHistory newest = ReadImportHistory(folder.Path(), limit);
  ASSERT_EQ(newest.records.size(), 9u);
  EXPECT_EQ(newest.records.front().digest, Digest(92));
  EXPECT_TRUE(newest.Find(Digest(100)));
  EXPECT_FALSE(newest.Find(Digest(0)));
  EXPECT_NE(newest.problem.find("只核对了其中最近的记录"), std::string::npos) << newest.problem;
  EXPECT_NE(newest.problem.find("已损坏"), std::string::npos) << newest.problem;
  // A limit that begins at a line takes that line whole.
  const size_t lastLines = Line(99).size() + std::string("damaged\n").size() + Line(100).size() - 1;
  EXPECT_EQ(ReadImportHistory(folder.Path(), lastLines).records.size(), 2u);

  const ImportRecord added{Digest(200), "2026-12-02 09:00:00", "JH2612020000", "Sheet1"};
  EXPECT_EQ(AppendImportHistory(folder.Path(), added), "");
  EXPECT_TRUE(FileText(file) == text + "\n" + Digest(200) + "\t2026-12-02 09:00:00\tJH2612020000\tSheet1\n")
      << FileText(file).substr(text.size());
  EXPECT_FALSE(fs::exists(fs::path(file) += ".tmp"));
}

// A record taken back after its commit failed goes only when it is the last
// line; every other line stays as it was.
TEST(ImportHistory, ARecordIsTakenBackOnlyAsTheLastLine) {
  common::test_support::TempFolder folder;
  const fs::path file = folder.Path() / kHistoryFileName;
  const ImportRecord record{Digest(7), "2026-12-01 08:00:00", "JH2612017", "Sheet1"};
  struct Case {
    const char* name;
    std::string before, after;
  } cases[] = {
      {"after other lines", Line(1) + Line(2) + Line(7), Line(1) + Line(2)},
      {"the only line", Line(7), ""},
      {"not the last line", Line(7) + Line(1), Line(7) + Line(1)},
      {"the end of a longer line", "x" + Line(7), "x" + Line(7)},
  };
  for (const Case& c : cases) {
    std::ofstream(file, std::ios::binary) << c.before;
    EXPECT_EQ(WithdrawImportRecord(folder.Path(), record), "") << c.name;
    EXPECT_EQ(FileText(file), c.after) << c.name;
  }
  fs::remove(file);
  EXPECT_EQ(WithdrawImportRecord(folder.Path(), record), "");
  EXPECT_FALSE(fs::exists(file));
}

// A history far larger than memory is read no further than its limit: the
// import is told, and checks nothing against it.
TEST(ImportHistory, AHugeHistoryIsReportedNotRead) {
  common::test_support::TempFolder folder;
  common::test_support::ResizeSparse(folder.Path() / kHistoryFileName, std::uintmax_t{64} << 30);
  ImportHistory history = ReadImportHistory(folder.Path());
  EXPECT_TRUE(history.records.empty());
  EXPECT_NE(history.problem.find("大于4 MB，只核对了其中最近的记录"), std::string::npos) << history.problem;
}

}  // namespace
}  // namespace stockimport
