// The headless import, for scripted imports:
//   stockimport-cli --workbook PATH [--sheet NAME] [--check] [--again] [--accept-dates]
// runs the same import as the window's "确定" button (worksheet "Sheet1" by
// default) on the clinic database of `programFolder`, as the window finds it.
// Prints every status text when it changes and then the final message, one per
// line (UTF-8), to `out`. With --check the run is rolled back at its end
// (ImportOptions::check): it prints the same status texts, then the rejection
// lines a real run would save, then the date findings, then
// kMessageCheckWould*, and exits as the real run would (0, 1 or 6); the error
// list file is left alone. A run or check that another program's lock holds
// out prints kMessageDatabaseInUse (kMessageCheckDatabaseInUse) and exits 4.
// A worksheet whose content the history says was
// committed before is not booked (exit 5, the earlier time and document
// number on `err`) unless --again is given. Expired rows and impossible dates
// (date_findings.h) are not booked (exit 6; StoppingRows on `out`) unless
// --accept-dates is given; a check without it that finds them ends with
// "检查完毕：" + StoppingRows + kMessageCheckWouldStopForDates. Every date
// finding goes to `err` (a check's to `out`), one a line; short-dated rows and
// batches with two expiries never stop a run. The reason of a failure (why the
// workbook cannot be opened, why the run rolled back, a missing worksheet or
// column, an error list that could not be saved) goes to `err`.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "common/time/clock.h"

namespace stockimport {

inline constexpr int kExitCommitted = 0;
inline constexpr int kExitRolledBack = 1;
inline constexpr int kExitCannotOpen = 2;        // the workbook or the database cannot be opened
inline constexpr int kExitOtherFailure = 3;      // missing worksheet or column, numbering, ...
inline constexpr int kExitDatabaseInUse = 4;     // rolled back: another program holds the database's lock
inline constexpr int kExitAlreadyImported = 5;   // committed before; nothing booked (--again books it)
inline constexpr int kExitDatesNotAccepted = 6;  // expired or impossible dates; nothing booked (--accept-dates books)
inline constexpr int kExitUsage = 64;

// The last line of a check (--check), for a run that would commit or roll back.
inline constexpr const char* kMessageCheckWouldCommit = "检查完毕：可以导入（本次未导入任何数据）";
inline constexpr const char* kMessageCheckWouldRollBack =
    "检查完毕：导入会失败并撤销，原因可能是信息有误（本次未导入任何数据）";
// The end of a check's last line when the dates would stop the real run.
inline constexpr const char* kMessageCheckWouldStopForDates = "，不加 --accept-dates 不会导入（本次未导入任何数据）";
// A check that could not take the database's write lock.
inline constexpr const char* kMessageCheckDatabaseInUse =
    "未能检查：数据库正被其他程序使用，请稍后再试（本次未导入任何数据）";

// Runs the command `args` (without the program name) and returns its exit
// code. Never throws (beyond std::bad_alloc).
// The run takes today and now from `clock`.
int RunCliCommand(const std::vector<std::string>& args, const std::filesystem::path& programFolder, std::ostream& out,
                  std::ostream& err, const common::Clock& clock = common::SystemClock());

}  // namespace stockimport
