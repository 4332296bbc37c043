// Booking of one worksheet row that has a drug code, inside the import run's
// transaction: the drug's stock row is raised or created, its document line
// written and its last and average purchase prices set.
//
// Outcomes (a rejected row is added to state.rejections, with its code, batch,
// expiry and reason):
//   - the drug is not in the catalogue: rejected for "药品资料不存在"; no
//     counter changes; nothing written;
//   - a booking statement (or drawing the stock-row key) fails: the row's
//     writes are undone (savepoint), ErrorCount + 1 and the row is rejected
//     for "入库失败：" and the failure's text; PostRow returns normally.
//     On a connection without savepoints (Jet) the row's earlier writes
//     cannot be undone alone: PostRow throws RowBookingFailed, the run rolls
//     back and books again, and hands the row's failure back (failedBefore),
//     which rejects the row just as above without writing anything;
//   - booked: PostedCount + 1, DocumentTotal + q × p.
// Failures before the booking (a cell that cannot be read as its kind, the
// stock-sum or catalogue query) are thrown to the run, which rolls back, and
// so is DatabaseBusyError from any statement: another program's lock is no
// fault of the row.
#pragma once

#include <stdexcept>
#include <string>

#include "common/time/clock.h"
#include "stockimport/core/db/database.h"
#include "stockimport/core/import/import_state.h"
#include "stockimport/core/workbook/workbook.h"

namespace stockimport {

// Positions of the six import columns in the worksheet.
struct WorkbookColumns {
  size_t code, quantity, expiry, batch, price, production;
};

// A booking that failed on a connection without savepoints; reason() is the
// text that follows "入库失败：".
class RowBookingFailed : public std::runtime_error {
 public:
  RowBookingFailed(size_t row, const std::string& reason) : std::runtime_error(reason), row_(row) {}
  size_t Row() const { return row_; }

 private:
  size_t row_;
};

// Books data row `row` of `sheet`, whose trimmed drug code is `drugCode` (not
// blank), into the run `state`. See the outcomes above. The row's booking
// reads `clock` once: the document line's rq and sj, a new stock row's
// created and the day of its key (yymmdd) are the time of the row's own
// booking, so rows booked after midnight carry the new day. `failedBefore`,
// when given, is the failure of this row's booking in an earlier attempt of
// the run (RowBookingFailed::what): the row is rejected for it, unwritten.
void PostRow(db::Connection& db, const workbook::Sheet& sheet, const WorkbookColumns& columns, size_t row,
             const std::string& drugCode, const common::Clock& clock, ImportState& state,
             const std::string* failedBefore = nullptr);

// The new average purchase price: (S × P0 + q × p) / (S + q) rounded to cents,
// or p itself when S + q is not positive.
double AveragePrice(double stockOnHand, double currentAverage, double quantity, double unitPrice);

}  // namespace stockimport
