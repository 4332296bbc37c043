// One whole import: the named worksheet of a workbook booked into the clinic
// database as one purchase document, in one transaction.
//
// The run reports its status texts and progress to an ImportObserver as they
// change, and returns an ImportResult from which the caller tells the user
// the outcome (the texts are in kMessage*). The error list is saved as
// "未导入库存信息.txt" (GBK, CR LF) in the program folder after a commit, a
// rollback and an empty path; it is left as it was when the workbook cannot be
// opened or the run fails before its transaction. Whenever the list is saved,
// the rows it rejects are saved beside it as "未导入库存信息.xlsx"
// (rejected_rows_workbook.h), which is removed when there are none. Both are
// rendered from the run's rejections (ImportState, error_list.h). When a
// file cannot be saved, the earlier run's file is removed (where the folder
// allows) and the result says so, for each file apart (errorListNotSaved,
// rejectedRowsNotSaved; NotSavedText for the user).
//
// Before booking, the run looks its worksheet's content up in the history
// of committed imports (import_history.h) beside the program; when it is
// there, the observer is asked whether to book it again. Every commit (not a
// check) is added to the history. A history that cannot be read or written
// never stops a run: the result notes it (historyNotes).
//
// Then the run looks at the worksheet's dates (date_findings.h); when a row is
// expired or its dates are impossible, the observer is asked whether to book
// anyway. The findings are in the result either way.
//
// Two imports at once: the transaction first takes the write lock on the
// documents (Begin, LockTable of hd), and only then draws the document
// number and reads the history again; the record of a commit is added while
// the lock is held, just before the commit (and taken back when the commit
// fails). So a second run waits for the first one's end, then draws the next
// number, or finds the first run's record and asks again; when the lock is
// still held after the connection's wait (lock_refusal.h), it ends as
// kDatabaseInUse.
//
// On a connection without savepoints (Jet), a row whose booking fails cannot
// be undone alone: the run rolls back, and books again from the first row,
// rejecting that row unwritten (PostRow); the observer hears of each row
// once. The outcome, counts, list, rejected rows and codes are those of a
// run that rejected the row at once. Past kMaxRowsBookedAgain such rows the
// run is rolled back.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/time/clock.h"
#include "stockimport/core/db/database.h"
#include "stockimport/core/import/date_findings.h"
#include "stockimport/core/import/import_history.h"
#include "stockimport/core/import/import_settings.h"
#include "stockimport/core/import/import_state.h"

namespace stockimport {

inline constexpr const char* kErrorListFileName = "未导入库存信息.txt";
inline constexpr const char* kMessageWorkbookMissing = "Execl文件不存在,请重新连接！";
inline constexpr const char* kMessageCommitted = "批量导入成功！";
inline constexpr const char* kMessageRolledBack = "导入失败，原因可能是信息有误，请检查日至文件！";
inline constexpr const char* kMessageDatabaseInUse = "导入失败，数据库正被其他程序使用，请稍后再试！";
inline constexpr const char* kStatusStarted = "正在导入......";

// The rows are reported between ProgressRangeSet and RowsEnded: after each
// row with a drug code a StatusChanged with the running counts, then a
// ProgressStepped. A window may paint those lazily (a few times a second),
// as long as it paints the state it holds at RowsEnded; every other status
// text is to be shown at once.
class ImportObserver {
 public:
  virtual ~ImportObserver() = default;
  // The status text changed.
  virtual void StatusChanged(const std::string& text) = 0;
  // The run has started: the status line and the progress bar are shown.
  virtual void RunStarted() = 0;
  // The progress range is 0 to `maximum` (the worksheet's data rows); the
  // rows follow.
  virtual void ProgressRangeSet(size_t maximum) = 0;
  // One more row with a drug code has been handled.
  virtual void ProgressStepped() = 0;
  // No row follows: the last one has been handled, or the run failed among
  // them. The status text and the progress now stand as the rows left them.
  virtual void RowsEnded() = 0;
  // The worksheet's content was committed before, as `earlier` records
  // (ImportHistory), and nothing is booked yet: true books it again, false
  // ends the run (kAlreadyImported).
  virtual bool ImportAgain(const ImportRecord& earlier) = 0;
  // Rows are expired or have impossible dates (a finding that StopsBooking;
  // `findings` holds every finding) and nothing is booked yet: true books
  // the worksheet as it is, false ends the run (kDatesNotAccepted).
  virtual bool BookDespiteDates(const std::vector<DateFinding>& findings) = 0;
  // The run has ended, whatever its outcome: the progress bar is hidden.
  virtual void RunEnded() = 0;
};

enum class ImportOutcome {
  kNoWorkbookPath,     // nothing done; no message
  kWorkbookNotOpened,  // kMessageWorkbookMissing
  kCommitted,          // kMessageCommitted
  kRolledBack,         // kMessageRolledBack
  kDatabaseInUse,      // rolled back: another program's lock held out (DatabaseBusyError); kMessageDatabaseInUse
  kFailed,             // no transaction was begun; the caller reports failureText
  kAlreadyImported,    // committed before (earlierImport) and not to be booked again
  kDatesNotAccepted,   // expired or impossible dates (dateFindings), not to be booked
};

struct ImportOptions {
  // A check: the run takes every step in its transaction, the document
  // header included, and rolls it back instead of committing, so nothing is
  // booked and no drawn code is kept. The outcome says what a real run would
  // do (kCommitted: it would commit). The error list file and the rejected
  // rows' workbook are left as they were; the list is in the result.
  bool check = false;
  // Rows expiring within this many days are found as short-dated; 0: none
  // (ImportSettings).
  int shortExpiryDays = kDefaultShortExpiryDays;
};

struct ImportResult {
  ImportOutcome outcome = ImportOutcome::kNoWorkbookPath;
  std::string failureText;  // Failed and RolledBack: the failure's own text;
                            // WorkbookNotOpened: why the workbook cannot be
                            // opened (WorkbookOpenError::Reason)
  // Each empty when its file was saved (the rejected rows' workbook: or
  // removed) or was not to be; else why not, and whether the earlier run's
  // file is still there.
  std::string errorListNotSaved;     // kErrorListFileName
  std::string rejectedRowsNotSaved;  // kRejectedRowsFileName
  // The record of the same content's earlier commit, when the history holds
  // one (asked about through ImportObserver::ImportAgain).
  std::optional<ImportRecord> earlierImport;
  // What went wrong with the history (it could not be read, lines were
  // damaged, the commit could not be recorded); the run went on regardless.
  std::vector<std::string> historyNotes;
  // What the look at the dates found, in row order; empty when the run did
  // not get that far.
  std::vector<DateFinding> dateFindings;
  ImportState state;
};

// What the user is told of the files the run could not save: the reasons of
// errorListNotSaved and rejectedRowsNotSaved that are not empty, in that
// order, joined by "；"; empty when there is none.
std::string NotSavedText(const ImportResult& result);

// On a connection without savepoints, the rows whose booking failed that a run
// books again without; one more rolls the run back.
inline constexpr size_t kMaxRowsBookedAgain = 20;

// Runs one import of worksheet `sheetName` (as typed; ASCII case does not
// matter, blanks do) of the workbook at `workbookPath` (untrimmed; empty = no
// path) into `db`, saving the error list in `programFolder`. Never throws for
// what happens inside the run. Only a WorkbookOpenError means the workbook
// cannot be opened; anything else thrown while opening it (std::bad_alloc)
// passes through.
//
// The run's phases, in order, and the outcomes each may end it with: opening
// the workbook, its worksheet and the six columns (kWorkbookNotOpened, or
// kFailed for a worksheet or column the workbook lacks); the history
// (kAlreadyImported); the dates, judged by today (kFailed when the catalogue
// or the stock cannot be read, kDatesNotAccepted); the transaction, which
// draws the document number (kFailed when that fails), looks at the history
// again (kAlreadyImported), books the rows and the header (kCommitted,
// kRolledBack, kDatabaseInUse). A check asks every question as a real run
// does.
//
// Today and now come from `clock`: the document number takes the day its
// transaction begins on (drawn at its start); each booked row takes
// the time of its own booking (PostRow), and the header the time after the
// last row, so a run that crosses midnight books its later rows and its
// header on the new day under the document number of the day before.
ImportResult RunImport(db::Connection& db, const std::filesystem::path& programFolder, std::string_view workbookPath,
                       std::string_view sheetName, ImportObserver& observer, const ImportOptions& options = {},
                       const common::Clock& clock = common::SystemClock());

}  // namespace stockimport
