#include "stockimport/core/import/import_run.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/platform/utf8_path.h"
#include "common/text/gbk.h"
#include "common/time/clock.h"
#include "common/time/day_date.h"
#include "stockimport/core/db/lock_refusal.h"
#include "stockimport/core/errors.h"
#include "stockimport/core/import/error_list.h"
#include "stockimport/core/import/file_replace.h"
#include "stockimport/core/import/numbering.h"
#include "stockimport/core/import/rejected_rows_workbook.h"
#include "stockimport/core/import/row_posting.h"
#include "stockimport/core/import/trimmed.h"
#include "stockimport/core/workbook/workbook.h"

namespace stockimport {
namespace {

constexpr const char* kHeaderInsert =
    "Insert into hd(djh,kinid,kinmc,ysje,ssje,yfje,sfje,jsr,ghsmc,ghsbh,ckbh,rq,sj,remark) \n"
    " values(:djh,:kinid,:kinmc,:ysje,:ssje,:yfje,:sfje,:jsr,:ghsmc,:ghsbh,:ckbh,:rq,:sj,:remark)";

constexpr const char* kLinesOfDocument = "select count(*) from hdmx where djh=:djh";

std::string RowStatus(size_t rows, const ImportState& s) {
  return "共" + std::to_string(rows) + "条,正确导入" + std::to_string(s.PostedCount) + "条,错误" +
         std::to_string(s.ErrorCount) + "条,空纪录" + std::to_string(s.EmptyCount) + "条,点此查看错误的信息！";
}

// GBK for the file; a character GBK lacks (rare, from a workbook cell) becomes '?'
// rather than costing the whole list.
std::string LineToGbk(const std::string& line) {
  try {
    return common::Utf8ToGbk(line);
  } catch (const common::EncodingError&) {
  }
  std::string out;
  for (size_t i = 0; i < line.size();) {
    size_t len = 1;
    unsigned char lead = static_cast<unsigned char>(line[i]);
    if (lead >= 0xF0)
      len = 4;
    else if (lead >= 0xE0)
      len = 3;
    else if (lead >= 0xC0)
      len = 2;
    try {
      out += common::Utf8ToGbk(line.substr(i, len));
    } catch (const common::EncodingError&) {
      out += '?';
    }
    i += len;
  }
  return out;
}

// Why the list at `target` could not be saved. The earlier run's list is
// removed where the folder allows, so that it is never taken for this run's;
// the reason says when it is still there.
std::string NotSavedReason(const std::filesystem::path& target) {
  std::string reason = "无法写入\"" + common::PathToUtf8(target) + "\"";
  if (!RemoveEarlierFile(target)) reason += "，其中仍是上次导入的错误信息";
  return reason;
}

// Writes the list beside the program (ReplaceFileContents). Returns "" when
// saved, else the reason (NotSavedReason).
std::string SaveErrorList(const std::filesystem::path& folder, const std::vector<std::string>& lines) {
  std::filesystem::path target = folder / common::PathFromUtf8(kErrorListFileName);
  std::string bytes;
  for (const std::string& line : lines) bytes += LineToGbk(line) + "\r\n";
  if (ReplaceFileContents(target, bytes)) return {};
  return NotSavedReason(target);
}

// The six columns the import reads, in the order of WorkbookColumns; the
// header row is the first near the top that holds them all.
const std::vector<std::string> kImportColumns{"药品编码", "数量", "有效期至", "批号", "进价", "生产日期"};

WorkbookColumns FindColumns(const workbook::Sheet& sheet) {
  return WorkbookColumns{sheet.Column(kImportColumns[0]), sheet.Column(kImportColumns[1]),
                         sheet.Column(kImportColumns[2]), sheet.Column(kImportColumns[3]),
                         sheet.Column(kImportColumns[4]), sheet.Column(kImportColumns[5])};
}

// Whether a run that ends with `outcome` saves its error list: it does when
// it had no path or got as far as its transaction, and leaves the earlier
// list when the workbook could not be opened, the run failed before its
// transaction or the content is not to be booked again.
bool SavesErrorList(ImportOutcome outcome) {
  switch (outcome) {
    case ImportOutcome::kNoWorkbookPath:
    case ImportOutcome::kCommitted:
    case ImportOutcome::kRolledBack:
    case ImportOutcome::kDatabaseInUse:
      return true;
    case ImportOutcome::kWorkbookNotOpened:
    case ImportOutcome::kFailed:
    case ImportOutcome::kAlreadyImported:
    case ImportOutcome::kDatesNotAccepted:
      return false;
  }
  return false;
}

// Why the transaction is not kept: the failure's own text, where the run
// stopped as the error list tells it, whether another program's lock was the
// cause, and whether that lost the transaction to a deadlock, which may be
// run again.
struct TransactionFailure {
  std::string text;
  RunStop stop;
  bool databaseInUse = false;
  bool tryAgain = false;
};

bool IsBusy(const std::exception& e) { return dynamic_cast<const DatabaseBusyError*>(&e) != nullptr; }

bool MayBeTriedAgain(const std::exception& e) {
  const auto* busy = dynamic_cast<const DatabaseBusyError*>(&e);
  return busy && busy->TryAgain();
}

// A failure of the transaction itself, outside every row.
TransactionFailure RunFailure(const std::exception& e) {
  return {e.what(), {std::nullopt, e.what()}, IsBusy(e), MayBeTriedAgain(e)};
}

bool SameRecord(const ImportRecord& a, const ImportRecord& b) {
  return a.digest == b.digest && a.time == b.time && a.documentNumber == b.documentNumber && a.sheet == b.sheet;
}

// One run, in its phases: Open (the workbook, its worksheet and columns),
// AskAgain (the history of commits), LookAtDates (date_findings.h), Book
// (the transaction: the document number, the history once more, the rows and
// the header). A phase that ends the run gives its outcome; Finish then saves
// the error list.
class ImportRun {
 public:
  ImportRun(db::Connection& db, const std::filesystem::path& programFolder, ImportObserver& observer,
            const ImportOptions& options, const common::Clock& clock)
      : db_(db), programFolder_(programFolder), observer_(observer), options_(options), clock_(clock) {}

  ImportResult Run(std::string_view workbookPath, std::string_view sheetName) {
    observer_.StatusChanged(kStatusStarted);
    observer_.RunStarted();
    result_.outcome = Outcome(workbookPath, sheetName);
    Finish(sheetName);
    return std::move(result_);
  }

 private:
  ImportOutcome Outcome(std::string_view workbookPath, std::string_view sheetName) {
    if (workbookPath.empty()) return ImportOutcome::kNoWorkbookPath;
    if (std::optional<ImportOutcome> ended = Open(workbookPath, sheetName)) return *ended;
    if (std::optional<ImportOutcome> ended = AskAgain()) return *ended;
    if (std::optional<ImportOutcome> ended = LookAtDates()) return *ended;
    return Book(sheetName);
  }

  ImportOutcome Ended(ImportOutcome outcome, std::string failureText) {
    result_.failureText = std::move(failureText);
    return outcome;
  }

  // The workbook and its worksheet, checked when it is opened, with the six
  // columns. Only a WorkbookOpenError from Workbook::Open is caught there:
  // anything else (std::bad_alloc) passes through, as RunImport promises.
  std::optional<ImportOutcome> Open(std::string_view workbookPath, std::string_view sheetName) {
    try {
      book_ = workbook::Workbook::Open(common::PathFromUtf8(workbookPath));
    } catch (const WorkbookOpenError& e) {
      return Ended(ImportOutcome::kWorkbookNotOpened, e.Reason());
    }
    try {
      sheet_ = book_->GetSheet(sheetName, kImportColumns);
      columns_ = FindColumns(*sheet_);
    } catch (const WorkbookOpenError& e) {
      // A damaged worksheet: the workbook cannot be opened, as when its
      // container is.
      return Ended(ImportOutcome::kWorkbookNotOpened, e.Reason());
    } catch (const std::exception& e) {
      return Ended(ImportOutcome::kFailed, e.what());
    }
    return std::nullopt;
  }

  // The same content committed before is booked again only when the user
  // says so. A worksheet whose cells cannot all be read gets no digest (the
  // run finds the faulty cell itself), nor does one without data.
  std::optional<ImportOutcome> AskAgain() {
    try {
      digest_ = ContentDigest(*sheet_, columns_);
    } catch (const std::exception& e) {
      result_.historyNotes.push_back(std::string("未能核对该工作表是否已导入过：") + e.what());
    }
    if (digest_.empty()) return std::nullopt;
    ImportHistory history = ReadImportHistory(programFolder_);
    if (!history.problem.empty()) result_.historyNotes.push_back(history.problem);
    result_.earlierImport = history.Find(digest_);
    if (result_.earlierImport && !observer_.ImportAgain(*result_.earlierImport)) return ImportOutcome::kAlreadyImported;
    return std::nullopt;
  }

  // Expired rows and impossible dates are booked only when the user says so.
  std::optional<ImportOutcome> LookAtDates() {
    try {
      result_.dateFindings = FindDateProblems(db_, *sheet_, columns_, {clock_.Today(), options_.shortExpiryDays});
    } catch (const std::exception& e) {
      return Ended(ImportOutcome::kFailed, e.what());
    }
    const bool stops = std::any_of(result_.dateFindings.begin(), result_.dateFindings.end(),
                                   [](const DateFinding& f) { return StopsBooking(f.problem); });
    if (stops && !observer_.BookDespiteDates(result_.dateFindings)) return ImportOutcome::kDatesNotAccepted;
    return std::nullopt;
  }

  // Whether a commit of the same content was recorded since the user was
  // asked (AskAgain): another run committed it while this one waited for the
  // lock. The user is asked about that commit, outside the transaction.
  std::optional<ImportOutcome> CommittedMeanwhile(bool& askedAgain) {
    askedAgain = false;
    if (digest_.empty()) return std::nullopt;
    std::optional<ImportRecord> latest = ReadImportHistory(programFolder_).Find(digest_);
    if (!latest || (result_.earlierImport && SameRecord(*latest, *result_.earlierImport))) return std::nullopt;
    RollBackQuietly();
    askedAgain = true;
    result_.earlierImport = latest;
    if (!observer_.ImportAgain(*latest)) return ImportOutcome::kAlreadyImported;
    return std::nullopt;
  }

  // The one transaction, in attempts: each begins with the write lock, draws
  // the document number and looks at the history; then every row with a
  // drug code and the header. It is committed when all of it went through
  // and the run is no check, and rolled back here otherwise. Another attempt
  // follows when the user has been asked again, or when a row failed on a
  // connection without savepoints.
  ImportOutcome Book(std::string_view sheetName) {
    const size_t rows = sheet_->RowCount();
    observer_.StatusChanged("有 " + std::to_string(rows) + "条 正在导入......");
    observer_.ProgressRangeSet(rows);
    for (;;) {
      result_.state = ImportState{};
      try {
        db_.Begin();
      } catch (const std::exception& e) {
        return RowsEnded(RolledBack(RunFailure(e)));
      }
      try {
        db_.LockTable("hd");
        result_.state.documentNumber =
            NextCode(db_, CodeColumn::kDocumentNumber, "JH" + common::FormatYymmdd(clock_.Today()));
      } catch (const std::exception& e) {
        RollBackQuietly();
        if (MayBeTriedAgain(e) && PausedToTryAgain()) continue;
        if (IsBusy(e)) return RowsEnded(RolledBack(RunFailure(e)));
        return RowsEnded(Ended(ImportOutcome::kFailed, e.what()));
      }
      bool askedAgain = false;
      if (std::optional<ImportOutcome> ended = CommittedMeanwhile(askedAgain)) return RowsEnded(*ended);
      if (askedAgain) continue;

      std::optional<TransactionFailure> failure;
      try {
        failure = BookRows(rows);
      } catch (const RowBookingFailed& e) {
        if (std::optional<ImportOutcome> ended = BookAgainWithout(e)) return RowsEnded(*ended);
        continue;
      }
      if (failure && failure->tryAgain) {
        RollBackQuietly();
        if (PausedToTryAgain()) continue;
      }
      observer_.RowsEnded();
      if (!failure) failure = WriteHeaderAndCommit(sheetName);
      if (failure || options_.check) {
        try {
          db_.Rollback();
        } catch (const std::exception& e) {
          // After a failure the connection may be gone, and the database drops
          // the open transaction itself; a check's own rollback that fails is
          // its failure.
          if (!failure) failure = RunFailure(e);
        }
      }
      if (failure) return RolledBack(*std::move(failure));
      return ImportOutcome::kCommitted;
    }
  }

  // Whether a transaction lost to a deadlock is run again (after a pause
  // that grows each time): only within kLockWait of the first such loss.
  bool PausedToTryAgain() {
    const auto now = std::chrono::steady_clock::now();
    if (!firstLoss_) firstLoss_ = now;
    if (now - *firstLoss_ + pause_ > db::kLockWait) return false;
    std::this_thread::sleep_for(pause_);
    pause_ = std::min(pause_ * 2, std::chrono::milliseconds{1000});
    return true;
  }

  // A row failed on a connection without savepoints: rolls the attempt back
  // and keeps the row's failure for the next one. Returns the run's outcome
  // when there is to be no next attempt: lines outlived the rollback, or more
  // than kMaxRowsBookedAgain rows have failed.
  std::optional<ImportOutcome> BookAgainWithout(const RowBookingFailed& failed) {
    RollBackQuietly();
    if (std::optional<TransactionFailure> kept = LinesKeptAfterRollback()) return RolledBack(*std::move(kept));
    failedRows_[failed.Row()] = failed.what();
    if (failedRows_.size() <= kMaxRowsBookedAgain) return std::nullopt;
    const std::string text = "入库失败的行超过" + std::to_string(kMaxRowsBookedAgain) + "行";
    return RolledBack(TransactionFailure{text, {std::nullopt, text + "，已全部撤销"}});
  }

  // Why the rows cannot be booked again after a rollback: lines of this
  // attempt's document are still stored, because the database committed part
  // of the transaction early (Jet does past MaxLocksPerFile locks), and
  // booking them again would book them twice. None when nothing is left.
  std::optional<TransactionFailure> LinesKeptAfterRollback() {
    const std::string& number = result_.state.documentNumber;
    try {
      db::Result kept = db_.Select(kLinesOfDocument, {{"djh", db::Value::Text(number)}});
      if (kept.Empty() || kept.At(0, 0).AsFloat() == 0) return std::nullopt;
    } catch (const std::exception& e) {
      return RunFailure(e);
    }
    const std::string text =
        "撤销后单号" + number + "仍有明细留在数据库中（数据库已提前提交了其中一部分），未再重新导入，请核对该单号";
    return TransactionFailure{text, {std::nullopt, text}};
  }

  // The rows end with the run's outcome.
  ImportOutcome RowsEnded(ImportOutcome outcome) {
    observer_.RowsEnded();
    return outcome;
  }

  // Ends an attempt that is to be followed by another, or by the end of the
  // run: a rollback that fails leaves it to the database, which drops the
  // transaction with the connection.
  void RollBackQuietly() {
    try {
      db_.Rollback();
    } catch (const std::exception&) {
    }
  }

  ImportOutcome RolledBack(TransactionFailure failure) {
    result_.state.stop = std::move(failure.stop);
    return Ended(failure.databaseInUse ? ImportOutcome::kDatabaseInUse : ImportOutcome::kRolledBack,
                 std::move(failure.text));
  }

  // Hands each row with a drug code to PostRow, with the failure of its
  // booking in an earlier attempt, if any. Each row is reported once, in the
  // attempt that first gets past it. A failure that PostRow lets through stops
  // the rows, at the row as Excel numbers it. Throws
  // RowBookingFailed for the run to book again.
  std::optional<TransactionFailure> BookRows(size_t rows) {
    ImportState& state = result_.state;
    size_t row = 0;
    size_t handled = 0;  // rows with a drug code
    try {
      for (; row < rows; ++row) {
        std::string code = Trimmed(sheet_->ReadText(row, columns_.code));
        if (code.empty()) {
          ++state.EmptyCount;
          continue;
        }
        auto failed = failedRows_.find(row);
        PostRow(db_, *sheet_, columns_, row, code, clock_, state,
                failed == failedRows_.end() ? nullptr : &failed->second);
        if (++handled <= reportedRows_) continue;
        reportedRows_ = handled;
        observer_.StatusChanged(RowStatus(rows, state));
        observer_.ProgressStepped();
      }
    } catch (const RowBookingFailed&) {
      throw;
    } catch (const std::exception& e) {
      return TransactionFailure{e.what(), {sheet_->ExcelRow(row), e.what()}, IsBusy(e), MayBeTriedAgain(e)};
    }
    return std::nullopt;
  }

  // The document header, its time taken after the last row, then the record
  // in the history and the commit (neither for a check). The record goes in
  // while the lock is held, so a run that waits for it finds it; it is taken
  // back when the commit fails.
  std::optional<TransactionFailure> WriteHeaderAndCommit(std::string_view sheetName) {
    const ImportState& state = result_.state;
    try {
      const common::DayDateTime now = clock_.Now();
      db_.Execute(kHeaderInsert, {{"djh", db::Value::Text(state.documentNumber)},
                                  {"kinid", db::Value::Text("JH")},
                                  {"kinmc", db::Value::Text("进货")},
                                  {"ysje", db::Value::Integer(0)},
                                  {"ssje", db::Value::Integer(0)},
                                  {"yfje", db::Value::Float(state.DocumentTotal)},
                                  {"sfje", db::Value::Float(state.DocumentTotal)},
                                  {"jsr", db::Value::Text("Admin")},
                                  {"ghsmc", db::Value::Text("默认供货商")},
                                  {"ghsbh", db::Value::Text("000")},
                                  {"ckbh", db::Value::Text("000")},
                                  {"rq", db::Value::Date(common::DatePart(now))},
                                  {"sj", db::Value::DateTime(now)},
                                  {"remark", db::Value::Text("批量导入")}});
      headerTime_ = now;
      if (!options_.check) Commit(sheetName);
    } catch (const std::exception& e) {
      return RunFailure(e);
    }
    return std::nullopt;
  }

  // The commit, with its record in the history added just before it and
  // taken back when it fails. Throws what the commit throws.
  void Commit(std::string_view sheetName) {
    if (digest_.empty()) return db_.Commit();
    const ImportRecord record{digest_, common::FormatIsoDateTime(headerTime_), result_.state.documentNumber,
                              std::string(sheetName)};
    const std::string notRecorded = AppendImportHistory(programFolder_, record);
    try {
      db_.Commit();
    } catch (const std::exception&) {
      if (notRecorded.empty()) {
        const std::string notWithdrawn = WithdrawImportRecord(programFolder_, record);
        if (!notWithdrawn.empty()) result_.historyNotes.push_back(notWithdrawn);
      }
      throw;
    }
    if (!notRecorded.empty()) result_.historyNotes.push_back(notRecorded);
  }

  // The end of every run: the error list and the workbook of rejected rows
  // are saved when the outcome asks for it (SavesErrorList). The database
  // outcome stands whatever becomes of them; the caller tells the user. A
  // check leaves every file alone.
  void Finish(std::string_view sheetName) {
    if (options_.check) return;
    if (!SavesErrorList(result_.outcome)) return;
    result_.errorListNotSaved = SaveErrorList(programFolder_, ErrorList(result_.state));
    // The rejected rows go with the list.
    result_.rejectedRowsNotSaved =
        SaveRejectedRows(programFolder_, sheet_ ? &*sheet_ : nullptr, sheetName, result_.state.rejections);
  }

  db::Connection& db_;
  const std::filesystem::path& programFolder_;
  ImportObserver& observer_;
  const ImportOptions& options_;
  const common::Clock& clock_;
  ImportResult result_;
  std::optional<workbook::Workbook> book_;
  std::optional<workbook::Sheet> sheet_;
  WorkbookColumns columns_{};
  std::string digest_;                        // of the worksheet's content; empty when it has none
  common::DayDateTime headerTime_{};          // the header's sj, the time the history records
  std::map<size_t, std::string> failedRows_;  // data row -> why its booking failed (no savepoints)
  size_t reportedRows_ = 0;                   // rows with a drug code the observer has heard of
  std::optional<std::chrono::steady_clock::time_point> firstLoss_;  // of a transaction to a deadlock
  std::chrono::milliseconds pause_{50};                             // before it is run again
};

// Ends the run, whatever happens: the bar is hidden (by the observer).
struct RunEnd {
  ImportObserver& observer;
  ~RunEnd() { observer.RunEnded(); }
};

}  // namespace

std::string NotSavedText(const ImportResult& result) {
  std::string text = result.errorListNotSaved;
  if (!result.rejectedRowsNotSaved.empty()) text += (text.empty() ? "" : "；") + result.rejectedRowsNotSaved;
  return text;
}

ImportResult RunImport(db::Connection& db, const std::filesystem::path& programFolder, std::string_view workbookPath,
                       std::string_view sheetName, ImportObserver& observer, const ImportOptions& options,
                       const common::Clock& clock) {
  RunEnd end{observer};
  return ImportRun(db, programFolder, observer, options, clock).Run(workbookPath, sheetName);
}

}  // namespace stockimport
