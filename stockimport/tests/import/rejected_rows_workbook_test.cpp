#include "stockimport/core/import/rejected_rows_workbook.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/platform/utf8_path.h"
#include "common/testing/temp_folder.h"
#include "common/time/day_date.h"
#include "stockimport/core/errors.h"

namespace stockimport {
namespace {

using workbook::CellKind;
using workbook::CellValue;

constexpr const char* kUnreadable = "<unreadable>";

CellValue Text(const std::string& text) { return {CellKind::kText, 0, text}; }
CellValue Of(CellKind kind, double number = 0) { return {kind, number, ""}; }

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
  ASSERT_EQ(SaveRejectedRows(folder.Path(), &sheet, "Stock", {{0, "药品资料不存在"}, {2, "入库失败：refused"}}), "");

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
  ASSERT_EQ(SaveRejectedRows(folder.Path(), &sheet, "Stock", {{0, "入库失败：again"}}), "");
  workbook::Sheet back = ReadBack(folder.Path());
  ASSERT_EQ(back.ColumnCount(), 3u);
  EXPECT_EQ(back.Column("原因"), 1u);
  EXPECT_EQ(back.ReadText(0, 0), "9999");
  EXPECT_EQ(back.ReadText(0, 1), "入库失败：again");
  EXPECT_EQ(back.ReadText(0, 2), "2");
}

}  // namespace
}  // namespace stockimport
