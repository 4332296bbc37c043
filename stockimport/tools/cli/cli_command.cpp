#include "stockimport/tools/cli/cli_command.h"

#include <exception>
#include <memory>
#include <string_view>

#include "stockimport/core/db/clinic_connection.h"
#include "stockimport/core/errors.h"
#include "stockimport/core/import/import_run.h"

namespace stockimport {
namespace {

class PrintingObserver : public ImportObserver {
 public:
  PrintingObserver(std::ostream& out, bool again) : out_(out), again_(again) {}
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
  void RunEnded() override { out_.flush(); }

 private:
  std::ostream& out_;
  bool again_;
  std::string last_;
};

struct Command {
  std::string workbook;
  std::string sheet = "Sheet1";
  ImportOptions options;
  bool again = false;  // book a worksheet committed before
};

// The command of `args`, or false when they are not "--workbook PATH" with an
// optional "--sheet NAME", "--check" and "--again", in any order.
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

// A check's list: the rejection lines a real run would save (the list's
// title left out), one per line.
void PrintWouldBeList(const ImportResult& result, std::ostream& out) {
  for (size_t i = 1; i < result.state.errorList.size(); ++i) out << result.state.errorList[i] << '\n';
}

// The error list the message sends the user to is missing: say so, and why.
void ReportUnsavedList(const ImportResult& result, std::ostream& err) {
  if (!result.errorListNotSaved.empty()) err << "错误信息文件未能保存：" << result.errorListNotSaved << '\n';
}

int Import(const Command& command, const std::filesystem::path& programFolder, std::ostream& out, std::ostream& err) {
  std::unique_ptr<db::Connection> database;
  try {
    database = db::ConnectClinicDatabase(programFolder);
  } catch (const ConnectionError& e) {
    out << "数据连接失败！" << '\n';
    err << e.what() << '\n';
    return kExitCannotOpen;
  }
  PrintingObserver observer(out, command.again);
  ImportResult result =
      RunImport(*database, programFolder, command.workbook, command.sheet, observer, command.options);
  const bool check = command.options.check;
  for (const std::string& note : result.historyNotes) err << note << '\n';
  if (check && (result.outcome == ImportOutcome::kCommitted || result.outcome == ImportOutcome::kRolledBack))
    PrintWouldBeList(result, out);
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
                  std::ostream& err) {
  Command command;
  if (!ParseCommand(args, command)) {
    err << "usage: stockimport-cli --workbook PATH [--sheet NAME] [--check] [--again]\n";
    return kExitUsage;
  }
  try {
    return Import(command, programFolder, out, err);
  } catch (const std::exception& e) {
    err << e.what() << '\n';
    return kExitOtherFailure;
  }
}

}  // namespace stockimport
