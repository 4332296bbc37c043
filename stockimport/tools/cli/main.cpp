// stockimport-cli: the import run without a window, for scripted imports.
//
//   stockimport-cli --workbook PATH [--sheet NAME]
//
// Finds the clinic database and its settings from its own folder, as the
// window does. Prints every status text when it changes and then the final
// message, one per line (UTF-8). Exit codes: 0 committed, 1 rolled back,
// 2 the workbook or the database cannot be opened, 3 any other failure.
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>

#include "common/platform/system.h"
#include "stockimport/core/db/clinic_connection.h"
#include "stockimport/core/import/import_run.h"

namespace {

constexpr int kCommitted = 0, kRolledBack = 1, kCannotOpen = 2, kOtherFailure = 3, kUsage = 64;

class PrintingObserver : public stockimport::ImportObserver {
 public:
  void statusChanged(const std::string& text) override {
    if (text == last_) return;
    last_ = text;
    std::cout << text << '\n';
  }
  void runStarted() override {}
  void progressRangeSet(size_t) override {}
  void progressStepped() override {}
  void runEnded() override { std::cout.flush(); }

 private:
  std::string last_;
};

int Usage() {
  std::cerr << "usage: stockimport-cli --workbook PATH [--sheet NAME]\n";
  return kUsage;
}

}  // namespace

int main(int argc, char** argv) {
  std::string workbook;
  std::string sheet = "Sheet1";
  bool haveWorkbook = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (i + 1 >= argc) return Usage();
    if (arg == "--workbook") {
      workbook = argv[++i];
      haveWorkbook = true;
    } else if (arg == "--sheet") {
      sheet = argv[++i];
    } else {
      return Usage();
    }
  }
  if (!haveWorkbook || workbook.empty()) return Usage();

  using namespace stockimport;
  try {
    auto folder = common::ProgramFolder();
    std::unique_ptr<db::Connection> database;
    try {
      database = db::ConnectClinicDatabase(folder);
    } catch (const std::exception& e) {
      std::cout << "数据连接失败！" << '\n';
      std::cerr << e.what() << '\n';
      return kCannotOpen;
    }
    PrintingObserver observer;
    ImportResult result = RunImport(*database, folder, workbook, sheet, observer);
    switch (result.outcome) {
      case ImportOutcome::Committed:
        std::cout << kMessageCommitted << '\n';
        if (!result.failureText.empty()) std::cerr << result.failureText << '\n';
        return kCommitted;
      case ImportOutcome::RolledBack:
        std::cout << kMessageRolledBack << '\n';
        std::cerr << result.failureText << '\n';
        return kRolledBack;
      case ImportOutcome::WorkbookNotOpened:
        std::cout << kMessageWorkbookMissing << '\n';
        return kCannotOpen;
      case ImportOutcome::Failed:
        std::cout << result.failureText << '\n';
        return kOtherFailure;
      case ImportOutcome::NoWorkbookPath:
        return kUsage;
    }
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
  }
  return kOtherFailure;
}
