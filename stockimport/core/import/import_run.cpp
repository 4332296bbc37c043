#include "stockimport/core/import/import_run.h"

#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "common/platform/utf8_path.h"
#include "common/text/gbk.h"
#include "common/time/day_date.h"
#include "stockimport/core/errors.h"
#include "stockimport/core/import/file_replace.h"
#include "stockimport/core/import/numbering.h"
#include "stockimport/core/import/rejected_rows_workbook.h"
#include "stockimport/core/import/row_posting.h"
#include "stockimport/core/import/text_util.h"
#include "stockimport/core/workbook/workbook.h"

namespace stockimport {
namespace {

constexpr const char* kHeaderInsert =
    "Insert into hd(djh,kinid,kinmc,ysje,ssje,yfje,sfje,jsr,ghsmc,ghsbh,ckbh,rq,sj,remark) \n"
    " values(:djh,:kinid,:kinmc,:ysje,:ssje,:yfje,:sfje,:jsr,:ghsmc,:ghsbh,:ckbh,:rq,:sj,:remark)";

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
  std::error_code error;
  std::filesystem::remove(target, error);
  std::string reason = "无法写入\"" + common::PathToUtf8(target) + "\"";
  // An unknown status counts as still there: the user is told to distrust it.
  if (std::filesystem::symlink_status(target, error).type() != std::filesystem::file_type::not_found)
    reason += "，其中仍是上次导入的错误信息";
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

// Ends the run, whatever happens: the bar is hidden (by the observer).
struct RunEnd {
  ImportObserver& observer;
  ~RunEnd() { observer.RunEnded(); }
};

}  // namespace

ImportResult RunImport(db::Connection& db, const std::filesystem::path& programFolder, std::string_view workbookPath,
                       std::string_view sheetName, ImportObserver& observer, const ImportOptions& options) {
  ImportResult result;
  ImportState& state = result.state;
  RunEnd end{observer};
  observer.StatusChanged(kStatusStarted);
  observer.RunStarted();

  std::optional<workbook::Sheet> sheet;
  // The database outcome stands whatever becomes of the list; the caller
  // tells the user when it is missing.
  // A check leaves the files alone.
  auto saveList = [&] {
    if (options.check) return;
    result.errorListNotSaved = SaveErrorList(programFolder, state.errorList);
    std::string rowsNotSaved =
        SaveRejectedRows(programFolder, sheet ? &*sheet : nullptr, sheetName, state.rejectedRows);
    if (!rowsNotSaved.empty())
      result.errorListNotSaved += (result.errorListNotSaved.empty() ? "" : "；") + rowsNotSaved;
  };

  if (workbookPath.empty()) {
    result.outcome = ImportOutcome::kNoWorkbookPath;
    saveList();
    return result;
  }

  std::optional<workbook::Workbook> book;
  try {
    book = workbook::Workbook::Open(common::PathFromUtf8(workbookPath));
  } catch (const WorkbookOpenError& e) {
    result.outcome = ImportOutcome::kWorkbookNotOpened;
    result.failureText = e.Reason();
    return result;
  }

  WorkbookColumns columns{};
  try {
    state.documentNumber = NextCode(db, CodeColumn::kDocumentNumber, "JH" + common::FormatYymmdd(common::Today()));
    sheet = book->GetSheet(sheetName, kImportColumns);
    columns = FindColumns(*sheet);
  } catch (const WorkbookOpenError& e) {
    // An .xlsx worksheet is first read here and may turn out damaged: the
    // workbook cannot be opened, as when its container is.
    result.outcome = ImportOutcome::kWorkbookNotOpened;
    result.failureText = e.Reason();
    return result;
  } catch (const std::exception& e) {
    result.outcome = ImportOutcome::kFailed;
    result.failureText = e.what();
    return result;
  }

  // The same content committed before is booked again only when the user
  // says so. A worksheet whose cells cannot all be read gets no digest (the
  // run finds the faulty cell itself), nor does one without data.
  std::string digest;
  try {
    digest = ContentDigest(*sheet, columns);
  } catch (const std::exception& e) {
    result.historyNotes.push_back(std::string("未能核对该工作表是否已导入过：") + e.what());
  }
  if (!digest.empty()) {
    ImportHistory history = ReadImportHistory(programFolder);
    if (!history.problem.empty()) result.historyNotes.push_back(history.problem);
    result.earlierImport = history.Find(digest);
    if (result.earlierImport && !observer.ImportAgain(*result.earlierImport)) {
      result.outcome = ImportOutcome::kAlreadyImported;
      return result;
    }
  }

  const size_t rows = sheet->RowCount();
  observer.StatusChanged("有 " + std::to_string(rows) + "条 正在导入......");
  observer.ProgressRangeSet(rows);

  size_t row = 0;
  std::optional<common::DayDateTime> committedAt;
  bool inRows = false;
  bool begun = false;
  try {
    db.Begin();
    begun = true;
    inRows = true;
    for (; row < rows; ++row) {
      std::string code = Trimmed(sheet->ReadText(row, columns.code));
      if (code.empty()) {
        ++state.EmptyCount;
        continue;
      }
      PostRow(db, *sheet, columns, row, code, state);
      observer.StatusChanged(RowStatus(rows, state));
      observer.ProgressStepped();
    }
    inRows = false;
    observer.RowsEnded();
    common::DayDateTime now = common::Now();
    db.Execute(kHeaderInsert, {{"djh", db::Value::Text(state.documentNumber)},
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
    if (options.check)
      db.Rollback();
    else
      db.Commit();
    result.outcome = ImportOutcome::kCommitted;
    committedAt = now;
  } catch (const std::exception& e) {
    if (inRows) observer.RowsEnded();
    if (begun) {
      try {
        db.Rollback();
      } catch (const std::exception&) {
        // The connection is gone; the database drops the open transaction itself.
      }
    }
    result.outcome = ImportOutcome::kRolledBack;
    result.failureText = e.what();
    // The message sends the user to the list: say there where the run stopped.
    if (inRows)
      state.errorList.push_back(OneLine("第" + std::to_string(sheet->ExcelRow(row)) + "行导入失败：" + e.what()));
    else
      state.errorList.push_back(OneLine(std::string("导入失败：") + e.what()));
  }
  if (committedAt && !options.check && !digest.empty()) {
    std::string notRecorded = AppendImportHistory(programFolder, ImportRecord{digest, common::FormatIsoDateTime(*committedAt),
                                                                              state.documentNumber, std::string(sheetName)});
    if (!notRecorded.empty()) result.historyNotes.push_back(notRecorded);
  }
  saveList();
  return result;
}

}  // namespace stockimport
