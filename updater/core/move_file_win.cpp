#include <windows.h>

#include "updater/core/move_file.h"

namespace updater {

bool MoveFileNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails when the target exists.
  return MoveFileW(from.c_str(), to.c_str()) != 0;
}

}  // namespace updater
