#include "stockimport/core/import/rejected_rows_workbook.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/platform/utf8_path.h"
#include "common/testing/temp_folder.h"
#include "common/time/day_date.h"
#include "stockimport/core/errors.h"
#include "stockimport/core/workbook/cell_source.h"

namespace stockimport {
namespace {

using workbook::CellKind;
using workbook::CellValue;

constexpr const char* kUnreadable = "<unreadable>";

CellValue Text(const std::string& text) { return {CellKind::kText, 0, text}; }
CellValue Of(CellKind kind, double number = 0) { return {kind, number, ""}; }
// Data row `row` rejected for `reason`; the writer reads no other field.
Rejection Rejected(size_t row, std::string reason) { return {row, "", "", 0.0, std::move(reason)}; }

// The worksheet "Stock", held in memory; a text cell kUnreadable throws as a
// cell the reader cannot read does.
class MemorySheet : public workbook::CellSource {
 public:
  explicit MemorySheet(std::vector<std::vector<CellValue>> rows) : rows_(std::move(rows)) {}
  std::vector<std::string> SheetNames() const override { return {"Stock"}; }
  workbook::UsedRange GetUsedRange(size_t) const override { return {0, rows_.size(), rows_[0].size()}; }
  CellValue CellAt(size_t, size_t row, size_t column) const override {
    const CellValue& cell = rows_.at(row).at(column);
    if (cell.kind == CellKind::kText && cell.text == kUnreadable) throw ConversionError("unreadable cell");
    return cell;
  }

 private:
  std::vector<std::vector<CellValue>> rows_;
};

workbook::Sheet SheetOf(std::vector<std::vector<CellValue>> rows) {
  return workbook::Workbook(std::make_shared<MemorySheet>(std::move(rows))).GetSheet("Stock");
}

// The written workbook's worksheet "Stock", as our reader reads it.
workbook::Sheet ReadBack(const std::filesystem::path& folder) {
  return workbook::Workbook::Open(folder / common::PathFromUtf8(kRejectedRowsFileName)).GetSheet("Stock");
}

void ExpectCell(const CellValue& actual, const CellValue& expected, const std::string& where) {
  EXPECT_EQ(static_cast<int>(actual.kind), static_cast<int>(expected.kind)) << where;
  EXPECT_DOUBLE_EQ(actual.number, expected.number) << where;
  EXPECT_EQ(actual.text, expected.text) << where;
}

// Every kind of cell comes back as it was; the rows not rejected stay out, and
// the reason fills a column of its own after the last.
TEST(RejectedRowsWorkbook, CopiesTheRejectedRowsCellByCell) {
  const double day = common::ToDayDateTime({2027, 6, 30, 0, 0, 0});
  const std::vector<CellValue> header{Text("药品编码"), Text("数量"), Text("有效期至"), Text("入库时间"),
                                      Text("时刻"),     Text("备注"), Text("公式")};
  workbook::Sheet sheet = SheetOf({
      header,
      {Text("9999"), Of(CellKind::kNumber, 12.5), Of(CellKind::kDate, day), Of(CellKind::kDateTime, day + 0.75),
       Of(CellKind::kTime, 0.5), Text("两行\n备注"), Of(CellKind::kError)},
      {Text("1001"), Of(CellKind::kNumber, 1), Of(CellKind::kBlank), Of(CellKind::kBlank), Of(CellKind::kBlank),
       Text("booked"), Of(CellKind::kBlank)},
      {Text(" 1002 "), Of(CellKind::kBlank), Text(kUnreadable), Of(CellKind::kNumber, -3), Of(CellKind::kBlank),
       Text(""), Of(CellKind::kNumber, 0)},
  });
  common::test_support::TempFolder folder;
  ASSERT_EQ(SaveRejectedRows(folder.Path(), &sheet, "Stock",
                             {Rejected(0, "药品资料不存在"), Rejected(2, "入库失败：refused")}),
            "");

  workbook::Sheet back = ReadBack(folder.Path());
  ASSERT_EQ(back.ColumnCount(), 8u);
  ASSERT_EQ(back.RowCount(), 2u);
  for (size_t column = 0; column < header.size(); ++column)
    ExpectCell(back.HeaderCell(column), header[column], "header " + std::to_string(column));
  ExpectCell(back.HeaderCell(7), Text("原因"), "header 7");
  const std::vector<std::vector<CellValue>> rows{
      {Text("9999"), Of(CellKind::kNumber, 12.5), Of(CellKind::kDate, day), Of(CellKind::kDateTime, day + 0.75),
       Of(CellKind::kTime, 0.5), Text("两行\n备注"), Of(CellKind::kBlank), Text("药品资料不存在")},
      // A cell that cannot be read, and an empty text, come back blank.
      {Text(" 1002 "), Of(CellKind::kBlank), Of(CellKind::kBlank), Of(CellKind::kNumber, -3), Of(CellKind::kBlank),
       Of(CellKind::kBlank), Of(CellKind::kNumber, 0), Text("入库失败：refused")},
  };
  for (size_t row = 0; row < rows.size(); ++row)
    for (size_t column = 0; column < rows[row].size(); ++column)
      ExpectCell(back.Cell(row, column), rows[row][column],
                 "row " + std::to_string(row) + " column " + std::to_string(column));
  EXPECT_EQ(back.ReadText(0, 2), "2027-06-30");
  EXPECT_EQ(back.ReadText(0, 3), "2027-06-30 18:00:00");
  EXPECT_EQ(back.ReadText(0, 4), "12:00:00");
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / common::PathFromUtf8("未导入库存信息.xlsx.tmp")));
}

// A workbook written here and imported again has its reason column already:
// the new reasons replace the old ones there.
TEST(RejectedRowsWorkbook, ReusesTheReasonColumnOfItsHeader) {
  workbook::Sheet sheet = SheetOf({{Text("药品编码"), Text("原因"), Text("数量")},
                                   {Text("9999"), Text("药品资料不存在"), Of(CellKind::kNumber, 2)}});
  common::test_support::TempFolder folder;
  ASSERT_EQ(SaveRejectedRows(folder.Path(), &sheet, "Stock", {Rejected(0, "入库失败：again")}), "");
  workbook::Sheet back = ReadBack(folder.Path());
  ASSERT_EQ(back.ColumnCount(), 3u);
  EXPECT_EQ(back.Column("原因"), 1u);
  EXPECT_EQ(back.ReadText(0, 0), "9999");
  EXPECT_EQ(back.ReadText(0, 1), "入库失败：again");
  EXPECT_EQ(back.ReadText(0, 2), "2");
}

std::string Repeated(const std::string& text, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += text;
  return out;
}

// What a cell cannot hold is written as far as it can, and the row's reason
// says so: a text is cut at 32,767 characters (as Excel counts them: a
// character outside the BMP counts two); a number that is none is blank; a
// text that reads like an escape stays the text it was.
TEST(RejectedRowsWorkbook, WritesWhatACellCanHold) {
  const std::string kCutNote = "；B列的文字长于32767个字符，已截断";
  const std::string kEmoji = "\xF0\x9F\x98\x80";
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  const double kInfinity = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    CellValue cell;
    CellValue expected;
    std::string note;
  } cases[] = {
      {"text of 40,000 characters", Text(std::string(40000, 'x')), Text(std::string(32767, 'x')), kCutNote},
      {"text of 32,767 characters", Text(Repeated("中", 32767)), Text(Repeated("中", 32767)), ""},
      {"20,000 characters outside the BMP", Text(Repeated(kEmoji, 20000)), Text(Repeated(kEmoji, 16383)), kCutNote},
      {"escapes as text", Text("_x0041_ _x005F_ _x00e9_"), Text("_x0041_ _x005F_ _x00e9_"), ""},
      // Each written as 13 characters, "_x005F_x0041_": 2,520 and a '_' are all that fit.
      {"escapes past the cut", Text(Repeated("_x0041_", 5000)), Text(Repeated("_x0041_", 2520) + "_"), kCutNote},
      {"a control character", Text("a\x01z"), Text("a\x01z"), ""},
      {"NaN", Of(CellKind::kNumber, kNaN), Of(CellKind::kBlank), ""},
      {"an infinite date", Of(CellKind::kDate, -kInfinity), Of(CellKind::kBlank), ""},
  };
  std::vector<std::vector<CellValue>> cells{{Text("药品编码"), Text("备注")}};
  std::vector<Rejection> rows;
  for (const Case& c : cases) {
    rows.push_back(Rejected(cells.size() - 1, c.name));
    cells.push_back({Text("9999"), c.cell});
  }
  workbook::Sheet sheet = SheetOf(cells);
  common::test_support::TempFolder folder;
  ASSERT_EQ(SaveRejectedRows(folder.Path(), &sheet, "Stock", rows), "");

  workbook::Sheet back = ReadBack(folder.Path());
  ASSERT_EQ(back.RowCount(), std::size(cases));
  for (size_t row = 0; row < std::size(cases); ++row) {
    const Case& c = cases[row];
    const CellValue cell = back.Cell(row, 1);
    EXPECT_EQ(static_cast<int>(cell.kind), static_cast<int>(c.expected.kind)) << c.name;
    EXPECT_TRUE(cell.text == c.expected.text)
        << c.name << ": " << cell.text.size() << " bytes, not " << c.expected.text.size() << ", or other bytes";
    EXPECT_EQ(back.ReadText(row, 2), c.name + c.note) << c.name;
  }
}

// A used range reaching XFD, the last column, leaves the reason no column
// after it: the reason takes XFD, whose cells are dropped, and a row that
// loses one says so.
TEST(RejectedRowsWorkbook, TheReasonTakesTheLastColumnWhenNoneIsLeft) {
  constexpr size_t kColumns = 16384;
  std::vector<std::vector<CellValue>> cells(3, std::vector<CellValue>(kColumns));
  for (size_t column = 0; column < kColumns; ++column) cells[0][column] = Text("列" + std::to_string(column));
  cells[1][0] = Text("9999");
  cells[1][kColumns - 1] = Text("in XFD");
  cells[2][0] = Text("9998");
  workbook::Sheet sheet = SheetOf(cells);
  common::test_support::TempFolder folder;
  ASSERT_EQ(
      SaveRejectedRows(folder.Path(), &sheet, "Stock", {Rejected(0, "药品资料不存在"), Rejected(1, "药品资料不存在")}),
      "");

  workbook::Sheet back = ReadBack(folder.Path());
  ASSERT_EQ(back.ColumnCount(), kColumns);
  EXPECT_EQ(back.HeaderCell(kColumns - 2).text, "列16382");
  EXPECT_EQ(back.HeaderCell(kColumns - 1).text, "原因");
  EXPECT_EQ(back.ReadText(0, 0), "9999");
  EXPECT_EQ(back.ReadText(0, kColumns - 1), "药品资料不存在；XFD列起的内容超出工作表的最后一列，未写入");
  EXPECT_EQ(back.ReadText(1, 0), "9998");
  EXPECT_EQ(back.ReadText(1, kColumns - 1), "药品资料不存在");
}

// The worksheet takes a name Excel holds, whatever name the import was asked for.
TEST(RejectedRowsWorkbook, TheWorksheetGetsANameExcelHolds) {
  const struct {
    std::string asked;
    std::string written;
  } cases[] = {
      {"Stock", "Stock"},
      {std::string(40, 'a'), std::string(31, 'a')},
      {Repeated("库", 32), Repeated("库", 31)},
      {Repeated("库", 30) + "\xF0\x9F\x98\x80", Repeated("库", 30)},
      {"a[b]c:d*e?f/g\\h", "a_b_c_d_e_f_g_h"},
      {"'quoted'", "_quoted_"},
      {"", "Sheet1"},
  };
  workbook::Sheet sheet = SheetOf({{Text("药品编码")}, {Text("9999")}});
  for (const auto& c : cases) {
    common::test_support::TempFolder folder;
    ASSERT_EQ(SaveRejectedRows(folder.Path(), &sheet, c.asked, {Rejected(0, "药品资料不存在")}), "") << c.asked;
    auto book = workbook::OpenCellSource(folder.Path() / common::PathFromUtf8(kRejectedRowsFileName));
    EXPECT_EQ(book->SheetNames(), std::vector<std::string>{c.written}) << c.asked;
  }
}

}  // namespace
}  // namespace stockimport
