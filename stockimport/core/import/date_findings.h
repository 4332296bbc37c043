// A look at a worksheet's dates before anything of it is booked: the rows a
// stock keeper must not let onto the shelf unseen.
//
// Each row with a drug code the catalogue knows is looked at once; rows that
// the run rejects anyway (a blank code, a drug missing from `product`) are
// passed over. A row's dates are read as the booking reads them (the date
// part; the zero date or a blank cell is no date, and a row without a date
// has no finding for it); a cell that cannot be read as a date gives no
// finding either, since the booking's own read of it rolls the run back.
//
// Findings, per row, in this order:
//   - kExpired: 有效期至 before today (a row expiring today is not expired);
//   - kProducedAfterExpiry: 生产日期 after 有效期至;
//   - kProducedAfterToday: 生产日期 after today;
//   - kShortDated: 有效期至 from today to today + shortExpiryDays, both days
//     included; none when shortExpiryDays is 0;
//   - kTwoExpiries: the same drug and (non-blank) 批号 with another 有效期至
//     on another row of the worksheet or in a stock row of `kcmx` (any
//     warehouse: a batch has one expiry wherever it lies).
// The first three stop the booking until the user agrees (StopsBooking); the
// others are only named.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "common/time/day_date.h"
#include "stockimport/core/db/database.h"
#include "stockimport/core/import/row_posting.h"
#include "stockimport/core/workbook/workbook.h"

namespace stockimport {

enum class DateProblem { kExpired, kProducedAfterExpiry, kProducedAfterToday, kShortDated, kTwoExpiries };

struct DateFinding {
  DateProblem problem;
  size_t excelRow;  // the row as Excel numbers it
  std::string drugCode, batch;
  // One line for the user naming the row, the drug, the batch and the dates
  // concerned, e.g. "第5行 药品编码 1001 批号 B1：已过有效期（有效期至 2026-12-31）"
  // (OneLine: a line break in a cell becomes a blank).
  std::string text;
};

struct DateRules {
  common::DayDateTime today;
  int shortExpiryDays;  // 0: no short-dated findings
};

// True for the findings that must not be booked without the user's Yes:
// expired rows and impossible dates.
bool StopsBooking(DateProblem problem);

// The findings of `sheet` (its columns at `columns`), in row order. Looks the
// drugs up in `product` (one select per distinct drug code) and the batches
// in `kcmx` (one select per distinct drug and batch of a known drug with an
// expiry). Throws DatabaseError when a select fails.
std::vector<DateFinding> FindDateProblems(db::Connection& db, const workbook::Sheet& sheet,
                                          const WorkbookColumns& columns, const DateRules& rules);

// The rows that StopsBooking, in a few words: "有N行药品已过有效期或日期有误
// （第3、5、9行）", N counting rows, the first five of them named, separated
// by "、", and "等" after the fifth when there are more. "" when no finding
// stops the booking.
std::string StoppingRows(const std::vector<DateFinding>& findings);

// The question before booking them: StoppingRows + "，确定导入吗？"; "" when no
// finding stops the booking.
std::string DatesQuestion(const std::vector<DateFinding>& findings);

// The note after the run on the findings that do not stop it: a title line,
// then each finding's text, one a line (at most kNoteFindings, then how many
// more). "" when there are none.
inline constexpr size_t kNoteFindings = 10;
std::string DatesNote(const std::vector<DateFinding>& findings);

}  // namespace stockimport
