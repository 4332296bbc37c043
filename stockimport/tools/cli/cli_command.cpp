#include "stockimport/tools/cli/cli_command.h"

#include <exception>
#include <memory>
#include <string_view>

#include "stockimport/core/db/clinic_connection.h"
#include "stockimport/core/errors.h"
#include "stockimport/core/import/date_findings.h"
#include "stockimport/core/import/error_list.h"
#include "stockimport/core/import/import_run.h"
#include "stockimport/core/import/import_settings.h"

namespace stockimport {
namespace {

class PrintingObserver : public ImportObserver {
 public:
  // `bookDespiteDates`: what BookDespiteDates answers.
  PrintingObserver(std::ostream& out, bool again, bool bookDespiteDates)
      : out_(out), again_(again), bookDespiteDates_(bookDespiteDates) {}
  void StatusChanged(const std::string& text) override {
    if (text == last_) return;
    last_ = text;
    out_ << text << '\n';
  }
  void RunStarted() override {}
  void ProgressRangeSet(size_t) override {}
  void ProgressStepped() override {}
  void RowsEnded() override {}
  bool ImportAgain(const ImportRecord&) override { return again_; }
  bool BookDespiteDates(const std::vector<DateFinding>&) override { return bookDespiteDates_; }
  void RunEnded() override { out_.flush(); }

 private:
  std::ostream& out_;
  bool again_;
  bool bookDespiteDates_;
  std::string last_;
};

struct Command {
  std::string workbook;
  std::string sheet = "Sheet1";
  ImportOptions options;
  bool again = false;        // book a worksheet committed before
  bool acceptDates = false;  // book expired rows and impossible dates
};

// The command of `args`, or false when they are not "--workbook PATH" with an
// optional "--sheet NAME", "--check", "--again" and "--accept-dates", in any
// order.
bool ParseCommand(const std::vector<std::string>& args, Command& command) {
  bool haveWorkbook = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--check") {
      command.options.check = true;
      continue;
    }
    if (args[i] == "--again") {
      command.again = true;
      continue;
    }
    if (args[i] == "--accept-dates") {
      command.acceptDates = true;
      continue;
    }
    if (i + 1 >= args.size()) return false;
    if (args[i] == "--workbook") {
      command.workbook = args[++i];
      haveWorkbook = true;
    } else if (args[i] == "--sheet") {
      command.sheet = args[++i];
    } else {
      return false;
    }
  }
  return haveWorkbook && !command.workbook.empty();
}

// A check's list: the lines a real run would save after the list's title
// (ErrorLines), one per line.
void PrintWouldBeList(const ImportResult& result, std::ostream& out) {
  for (const std::string& line : ErrorLines(result.state)) out << line << '\n';
}

// The error list the message sends the user to, or the rejected rows beside
// it, are missing: say so, and why.
void ReportUnsavedList(const ImportResult& result, std::ostream& err) {
  const std::string notSaved = NotSavedText(result);
  if (!notSaved.empty()) err << "错误信息文件未能保存：" << notSaved << '\n';
}

// Each date finding, one a line.
void PrintDateFindings(const ImportResult& result, std::ostream& to) {
  for (const DateFinding& finding : result.dateFindings) to << finding.text << '\n';
}

int Import(const Command& command, const std::filesystem::path& programFolder, std::ostream& out, std::ostream& err,
           const common::Clock& clock) {
  std::unique_ptr<db::Connection> database;
  try {
    database = db::ConnectClinicDatabase(programFolder);
  } catch (const ConnectionError& e) {
    out << "数据连接失败！" << '\n';
    err << e.what() << '\n';
    return kExitCannotOpen;
  }
  const bool check = command.options.check;
  // A check goes on past the dates, to list what the rows would give.
  PrintingObserver observer(out, command.again, command.acceptDates || check);
  ImportOptions options = command.options;
  options.shortExpiryDays = LoadImportSettings(programFolder).shortExpiryDays;
  ImportResult result = RunImport(*database, programFolder, command.workbook, command.sheet, observer, options, clock);
  for (const std::string& note : result.historyNotes) err << note << '\n';
  if (check && (result.outcome == ImportOutcome::kCommitted || result.outcome == ImportOutcome::kRolledBack))
    PrintWouldBeList(result, out);
  PrintDateFindings(result, check ? out : err);
  const std::string stoppingRows = StoppingRows(result.dateFindings);
  if (check && !command.acceptDates && !stoppingRows.empty()) {
    out << "检查完毕：" << stoppingRows << kMessageCheckWouldStopForDates << '\n';
    return kExitDatesNotAccepted;
  }
  switch (result.outcome) {
    case ImportOutcome::kCommitted:
      out << (check ? kMessageCheckWouldCommit : kMessageCommitted) << '\n';
      ReportUnsavedList(result, err);
      return kExitCommitted;
    case ImportOutcome::kRolledBack:
      out << (check ? kMessageCheckWouldRollBack : kMessageRolledBack) << '\n';
      err << result.failureText << '\n';
      ReportUnsavedList(result, err);
      return kExitRolledBack;
    case ImportOutcome::kDatabaseInUse:
      out << (check ? kMessageCheckDatabaseInUse : kMessageDatabaseInUse) << '\n';
      err << result.failureText << '\n';
      ReportUnsavedList(result, err);
      return kExitDatabaseInUse;
    case ImportOutcome::kWorkbookNotOpened:
      out << kMessageWorkbookMissing << '\n';
      err << result.failureText << '\n';
      return kExitCannotOpen;
    case ImportOutcome::kAlreadyImported:
      out << "该工作表已于 " << result.earlierImport->time << " 导入（单号 " << result.earlierImport->documentNumber
          << "），本次未导入" << '\n';
      err << "该工作表已于 " << result.earlierImport->time << " 导入（单号 " << result.earlierImport->documentNumber
          << "）；要再次导入，请加 --again" << '\n';
      return kExitAlreadyImported;
    case ImportOutcome::kDatesNotAccepted:
      out << stoppingRows << "，本次未导入" << '\n';
      err << "要仍然导入，请加 --accept-dates" << '\n';
      return kExitDatesNotAccepted;
    case ImportOutcome::kFailed:
      out << result.failureText << '\n';
      err << result.failureText << '\n';
      return kExitOtherFailure;
    case ImportOutcome::kNoWorkbookPath:
      break;
  }
  return kExitUsage;
}

}  // namespace

int RunCliCommand(const std::vector<std::string>& args, const std::filesystem::path& programFolder, std::ostream& out,
                  std::ostream& err, const common::Clock& clock) {
  Command command;
  if (!ParseCommand(args, command)) {
    err << "usage: stockimport-cli --workbook PATH [--sheet NAME] [--check] [--again] [--accept-dates]\n";
    return kExitUsage;
  }
  try {
    return Import(command, programFolder, out, err, clock);
  } catch (const std::exception& e) {
    err << e.what() << '\n';
    return kExitOtherFailure;
  }
}

}  // namespace stockimport
