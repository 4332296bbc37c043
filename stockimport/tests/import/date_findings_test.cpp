#include "stockimport/core/import/date_findings.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/time/day_date.h"
#include "stockimport/core/errors.h"
#include "stockimport/core/workbook/workbook.h"
#include "stockimport/tests/import/clinic_fixture.h"

namespace stockimport {
namespace {

using workbook::CellKind;
using workbook::CellValue;

constexpr const char* kUnreadable = "<unreadable>";

// A worksheet "Sheet1" of text cells, held in memory: 药品编码, 批号,
// 有效期至, 生产日期 ("" is a blank cell; kUnreadable throws as a cell the
// reader cannot read does).
class TextSheet : public workbook::CellSource {
 public:
  explicit TextSheet(std::vector<std::vector<std::string>> rows) : rows_(std::move(rows)) {
    rows_.insert(rows_.begin(), {"药品编码", "批号", "有效期至", "生产日期"});
  }
  std::vector<std::string> SheetNames() const override { return {"Sheet1"}; }
  workbook::UsedRange GetUsedRange(size_t) const override { return {0, rows_.size(), 4}; }
  CellValue CellAt(size_t, size_t row, size_t column) const override {
    const std::string& text = rows_.at(row).at(column);
    if (text == kUnreadable) throw ConversionError("unreadable cell");
    return text.empty() ? CellValue{} : CellValue{CellKind::kText, 0, text};
  }

 private:
  std::vector<std::vector<std::string>> rows_;
};

constexpr WorkbookColumns kColumns{.code = 0, .quantity = 0, .expiry = 2, .batch = 1, .price = 0, .production = 3};

// Each finding and its boundaries, on the clinic fixture's catalogue (1001 to
// 1004) and stock (1002 batch OLD expiring 2026-12-31 in warehouse 000, batch
// OTHER in 001). Today is 2026-06-15; ShortExpiryDays 30 unless a case says.
TEST(DateFindings, FindsEachProblemOfARow) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> rows;  // code, batch, expiry, production
    std::vector<std::string> findings;           // their texts, in order
    int shortExpiryDays = 30;
  } cases[] = {
      {"expired the day before today, its batch on two lines",
       {{"1001", "B\n1", "2026-06-14", ""}},
       {"第2行 药品编码 1001 批号 B 1：已过有效期（有效期至 2026-06-14）"}},
      {"expiring today: short-dated, not expired",
       {{"1001", "B1", "2026-06-15", ""}},
       {"第2行 药品编码 1001 批号 B1：近效期，30天内到期（有效期至 2026-06-15）"}},
      {"expiring on today + N: short-dated",
       {{"1001", "", "2026-07-15", ""}},
       {"第2行 药品编码 1001 无批号：近效期，30天内到期（有效期至 2026-07-15）"}},
      {"expiring the day after today + N", {{"1001", "B1", "2026-07-16", ""}}, {}},
      {"N = 0: never short-dated", {{"1001", "B1", "2026-06-15", ""}}, {}, 0},
      {"produced today, expiring that day", {{"1001", "B1", "2026-06-15", "2026-06-15"}}, {}, 0},
      {"produced after today",
       {{"1001", "B1", "2028-01-31", "2026-06-16"}},
       {"第2行 药品编码 1001 批号 B1：生产日期晚于今天（生产日期 2026-06-16，今天 2026-06-15）"}},
      {"the two date columns swapped",
       {{"1003", "B3", "2025-02-01", "2027-01-31"}},
       {"第2行 药品编码 1003 批号 B3：已过有效期（有效期至 2025-02-01）",
        "第2行 药品编码 1003 批号 B3：生产日期晚于有效期（生产日期 2027-01-31，有效期至 2025-02-01）",
        "第2行 药品编码 1003 批号 B3：生产日期晚于今天（生产日期 2027-01-31，今天 2026-06-15）"}},
      {"no dates, the zero date, a cell that is no date or cannot be read",
       {{"1001", "B1", "", ""},
        {"1002", "B2", "1899-12-30", "1899-12-30"},
        {"1003", "B3", "not a date", "x"},
        {"1003", "B3", kUnreadable, kUnreadable},
        {kUnreadable, "B3", "2020-01-01", ""},
        {"1003", kUnreadable, "2020-01-01", ""}},
       {}},
      {"rejected anyway: a blank code, a drug not in the catalogue",
       {{" ", "B1", "2020-01-01", ""}, {"9999", "B1", "2020-01-01", ""}},
       {}},
      {"a batch with two expiries on the worksheet",
       {{"1001", "B1", "2027-01-31", ""},
        {"1001", "B1", "2027-03-31", ""},
        {"1001", "B1", "2027-01-31", ""},
        {"1001", "B2", "2027-05-31", ""},  // another batch
        {"1003", "B1", "2027-09-30", ""},  // the same batch of another drug
        {"1004", "", "2027-01-31", ""},    // rows without a batch are no batch
        {"1004", "", "2027-03-31", ""},
        {"1004", "B4", "", ""},  // nor is a row without an expiry
        {"1004", "B4", "2027-03-31", ""}},
       {"第2行 药品编码 1001 批号 B1：同一批号有不同的有效期（本行 2027-01-31；第3行 2027-03-31）",
        "第3行 药品编码 1001 批号 B1：同一批号有不同的有效期（本行 2027-03-31；第2行 2027-01-31）",
        "第4行 药品编码 1001 批号 B1：同一批号有不同的有效期（本行 2027-01-31；第3行 2027-03-31）"}},
      {"a batch with another expiry in stock, in any warehouse",
       {{"1002", "OLD", "2026-12-31", ""}, {"1002", " OTHER ", "2027-12-31", ""}},
       {"第3行 药品编码 1002 批号 OTHER：同一批号有不同的有效期（本行 2027-12-31；库存 2026-12-31）"}},
  };
  ClinicFixture clinic;
  for (const Case& c : cases) {
    const workbook::Sheet sheet = workbook::Workbook(std::make_shared<TextSheet>(c.rows)).GetSheet("Sheet1");
    const std::vector<DateFinding> found =
        FindDateProblems(clinic.Db(), sheet, kColumns, {common::ToDayDateTime({2026, 6, 15}), c.shortExpiryDays});
    std::vector<std::string> texts;
    for (const DateFinding& f : found) texts.push_back(f.text);
    EXPECT_EQ(texts, c.findings) << c.name;
  }
}

// The question names rows, not findings, at most five; the note lists the
// findings that do not ask, at most kNoteFindings.
TEST(DateFindings, QuestionAndNote) {
  auto finding = [](DateProblem problem, size_t row) {
    return DateFinding{problem, row, "1001", "B1", "第" + std::to_string(row) + "行"};
  };
  struct Case {
    const char* name;
    std::vector<DateFinding> findings;
    const char* question;
    const char* noteStart;
  } cases[] = {
      {"none", {}, "", ""},
      {"only notes",
       {finding(DateProblem::kShortDated, 2), finding(DateProblem::kTwoExpiries, 2)},
       "",
       "请注意以下药品的有效期：\n第2行\n第2行"},
      {"two findings of one row, and a note",
       {finding(DateProblem::kExpired, 3), finding(DateProblem::kProducedAfterExpiry, 3),
        finding(DateProblem::kProducedAfterToday, 5), finding(DateProblem::kTwoExpiries, 9)},
       "有2行药品已过有效期或日期有误（第3、5行），确定导入吗？",
       "请注意以下药品的有效期：\n第9行"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DatesQuestion(c.findings), c.question) << c.name;
    EXPECT_EQ(DatesNote(c.findings), c.noteStart) << c.name;
  }

  std::vector<DateFinding> many;
  for (size_t row = 2; row < 2 + 12; ++row) many.push_back(finding(DateProblem::kExpired, row));
  for (size_t row = 2; row < 2 + kNoteFindings + 2; ++row) many.push_back(finding(DateProblem::kShortDated, row));
  EXPECT_EQ(DatesQuestion(many), "有12行药品已过有效期或日期有误（第2、3、4、5、6行等），确定导入吗？");
  const std::string note = DatesNote(many);
  EXPECT_NE(note.find("\n第11行\n……另有2条"), std::string::npos) << note;
  EXPECT_EQ(note.rfind("\n"), note.find("\n……另有2条")) << note;
}

}  // namespace
}  // namespace stockimport
