#include "stockimport/core/import/date_findings.h"

#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "stockimport/core/errors.h"
#include "stockimport/core/import/one_line.h"
#include "stockimport/core/import/trimmed.h"
#include "stockimport/core/workbook/cell_text.h"

namespace stockimport {
namespace {

constexpr const char* kKnownDrug = "select Proid from product where Proid=:Proid";
constexpr const char* kBatchExpiries = "select yxq from kcmx where bh=:bh and ph=:ph";
constexpr size_t kQuestionRows = 5;

using common::DayDateTime;

// A row's date as the booking takes it: the date part, none for a blank cell
// or the zero date. A cell that is no date is none here: the booking's own
// read of it stops the run.
std::optional<DayDateTime> DateOf(const workbook::Sheet& sheet, size_t row, size_t column) {
  try {
    std::optional<DayDateTime> date = sheet.ReadDate(row, column);
    if (!date || common::DatePart(*date) == 0.0) return std::nullopt;
    return common::DatePart(*date);
  } catch (const ConversionError&) {
    return std::nullopt;
  }
}

// A stock row's yxq as the database gives it back ("2027-01-31", with a time
// after it on some servers); none for NULL, the zero date or anything else.
std::optional<DayDateTime> StoredDate(const db::Field& field) {
  if (field.IsNull()) return std::nullopt;
  const std::string text = field.AsText();
  std::optional<DayDateTime> date = workbook::ParseDateText(std::string_view(text).substr(0, 10));
  if (!date || *date == 0.0) return std::nullopt;
  return date;
}

struct RowDates {
  size_t excelRow;
  std::string code, batch;
  std::optional<DayDateTime> expiry, production;
};

// The rows with a drug code the catalogue knows, each read once. A row whose
// code or batch cannot be read is passed over: its booking stops the run.
std::vector<RowDates> KnownRows(db::Connection& db, const workbook::Sheet& sheet, const WorkbookColumns& columns) {
  std::map<std::string, bool> known;
  std::vector<RowDates> rows;
  for (size_t row = 0; row < sheet.RowCount(); ++row) {
    std::string code, batch;
    try {
      code = Trimmed(sheet.ReadText(row, columns.code));
      batch = Trimmed(sheet.ReadText(row, columns.batch));
    } catch (const ConversionError&) {
      continue;
    }
    if (code.empty()) continue;
    auto [drug, isNew] = known.try_emplace(code, false);
    if (isNew) drug->second = !db.Select(kKnownDrug, {{"Proid", db::Value::Text(code)}}).Empty();
    if (!drug->second) continue;
    rows.push_back({sheet.ExcelRow(row), std::move(code), std::move(batch), DateOf(sheet, row, columns.expiry),
                    DateOf(sheet, row, columns.production)});
  }
  return rows;
}

// The expiries one drug and batch has: on the worksheet (each with the first
// row that has it) and in stock.
struct BatchExpiries {
  std::map<DayDateTime, size_t> onSheet;
  std::set<DayDateTime> inStock;
};
using BatchKey = std::pair<std::string, std::string>;

std::map<BatchKey, BatchExpiries> Batches(db::Connection& db, const std::vector<RowDates>& rows) {
  std::map<BatchKey, BatchExpiries> batches;
  for (const RowDates& r : rows) {
    if (r.batch.empty() || !r.expiry) continue;
    auto [batch, isNew] = batches.try_emplace(BatchKey(r.code, r.batch));
    batch->second.onSheet.try_emplace(*r.expiry, r.excelRow);
    if (!isNew) continue;
    db::Result stock = db.Select(kBatchExpiries, {{"bh", db::Value::Text(r.code)}, {"ph", db::Value::Text(r.batch)}});
    for (size_t i = 0; i < stock.RowCount(); ++i)
      if (std::optional<DayDateTime> date = StoredDate(stock.At(i, 0))) batch->second.inStock.insert(*date);
  }
  return batches;
}

std::string Iso(DayDateTime date) { return common::FormatIsoDate(date); }

// The other expiries of the row's batch, as "第7行 2027-03-31；库存 2026-12-31";
// "" when it has none.
std::string OtherExpiries(const RowDates& r, const BatchExpiries& batch) {
  std::string others;
  auto add = [&others](const std::string& where, DayDateTime date) {
    others += (others.empty() ? "" : "；") + where + " " + Iso(date);
  };
  for (const auto& [date, excelRow] : batch.onSheet)
    if (date != *r.expiry) add("第" + std::to_string(excelRow) + "行", date);
  for (DayDateTime date : batch.inStock)
    if (date != *r.expiry) add("库存", date);
  return others;
}

// The row's findings, in the order of DateProblem.
void AddFindings(const RowDates& r, const DateRules& rules, const std::map<BatchKey, BatchExpiries>& batches,
                 std::vector<DateFinding>& findings) {
  const std::string head = "第" + std::to_string(r.excelRow) + "行 药品编码 " + r.code +
                           (r.batch.empty() ? " 无批号" : " 批号 " + r.batch) + "：";
  auto add = [&](DateProblem problem, const std::string& what) {
    findings.push_back({problem, r.excelRow, r.code, r.batch, OneLine(head + what)});
  };
  if (r.expiry && *r.expiry < rules.today) add(DateProblem::kExpired, "已过有效期（有效期至 " + Iso(*r.expiry) + "）");
  if (r.production && r.expiry && *r.production > *r.expiry)
    add(DateProblem::kProducedAfterExpiry,
        "生产日期晚于有效期（生产日期 " + Iso(*r.production) + "，有效期至 " + Iso(*r.expiry) + "）");
  if (r.production && *r.production > rules.today)
    add(DateProblem::kProducedAfterToday,
        "生产日期晚于今天（生产日期 " + Iso(*r.production) + "，今天 " + Iso(rules.today) + "）");
  if (rules.shortExpiryDays > 0 && r.expiry && *r.expiry >= rules.today &&
      *r.expiry <= rules.today + rules.shortExpiryDays)
    add(DateProblem::kShortDated,
        "近效期，" + std::to_string(rules.shortExpiryDays) + "天内到期（有效期至 " + Iso(*r.expiry) + "）");
  if (r.batch.empty() || !r.expiry) return;
  const std::string others = OtherExpiries(r, batches.at(BatchKey(r.code, r.batch)));
  if (!others.empty())
    add(DateProblem::kTwoExpiries, "同一批号有不同的有效期（本行 " + Iso(*r.expiry) + "；" + others + "）");
}

}  // namespace

bool StopsBooking(DateProblem problem) {
  switch (problem) {
    case DateProblem::kExpired:
    case DateProblem::kProducedAfterExpiry:
    case DateProblem::kProducedAfterToday:
      return true;
    case DateProblem::kShortDated:
    case DateProblem::kTwoExpiries:
      return false;
  }
  return true;
}

std::vector<DateFinding> FindDateProblems(db::Connection& db, const workbook::Sheet& sheet,
                                          const WorkbookColumns& columns, const DateRules& rules) {
  const std::vector<RowDates> rows = KnownRows(db, sheet, columns);
  const std::map<BatchKey, BatchExpiries> batches = Batches(db, rows);
  std::vector<DateFinding> findings;
  for (const RowDates& r : rows) AddFindings(r, rules, batches, findings);
  return findings;
}

std::string StoppingRows(const std::vector<DateFinding>& findings) {
  std::vector<size_t> rows;
  for (const DateFinding& f : findings)
    if (StopsBooking(f.problem) && (rows.empty() || rows.back() != f.excelRow)) rows.push_back(f.excelRow);
  if (rows.empty()) return {};
  std::string named;
  for (size_t i = 0; i < rows.size() && i < kQuestionRows; ++i) named += (i == 0 ? "" : "、") + std::to_string(rows[i]);
  return "有" + std::to_string(rows.size()) + "行药品已过有效期或日期有误（第" + named + "行" +
         (rows.size() > kQuestionRows ? "等" : "") + "）";
}

std::string DatesQuestion(const std::vector<DateFinding>& findings) {
  const std::string rows = StoppingRows(findings);
  return rows.empty() ? rows : rows + "，确定导入吗？";
}

std::string DatesNote(const std::vector<DateFinding>& findings) {
  std::string note;
  size_t count = 0;
  for (const DateFinding& f : findings) {
    if (StopsBooking(f.problem)) continue;
    if (++count <= kNoteFindings) note += "\n" + f.text;
  }
  if (count == 0) return {};
  if (count > kNoteFindings) note += "\n……另有" + std::to_string(count - kNoteFindings) + "条";
  return "请注意以下药品的有效期：" + note;
}

}  // namespace stockimport
