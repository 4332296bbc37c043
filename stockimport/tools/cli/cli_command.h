// The headless import, for scripted imports:
//   stockimport-cli --workbook PATH [--sheet NAME]
// runs the same import as the window's "确定" button (worksheet "Sheet1" by
// default) on the clinic database of `programFolder`, as the window finds it.
// Prints every status text when it changes and then the final message, one per
// line (UTF-8), to `out`; the reason of a failure (why the workbook cannot be
// opened, why the run rolled back, a missing worksheet or column, an error
// list that could not be saved) goes to `err`.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace stockimport {

inline constexpr int kExitCommitted = 0;
inline constexpr int kExitRolledBack = 1;
inline constexpr int kExitCannotOpen = 2;    // the workbook or the database cannot be opened
inline constexpr int kExitOtherFailure = 3;  // missing worksheet or column, numbering, ...
inline constexpr int kExitUsage = 64;

// Runs the command `args` (without the program name) and returns its exit
// code. Never throws (beyond std::bad_alloc).
int RunCliCommand(const std::vector<std::string>& args, const std::filesystem::path& programFolder, std::ostream& out,
                  std::ostream& err);

}  // namespace stockimport
