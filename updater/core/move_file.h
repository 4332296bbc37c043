// Moving a file without ever replacing another one, as the install phase
// needs: a file of the target name already in place is left alone.
// Implemented per platform (move_file_posix.cpp, move_file_win.cpp).
#pragma once

#include <filesystem>

namespace updater {

// Moves `from` to `to`. Returns false, changing nothing, when `to` exists,
// `from` is missing, or the system refuses. Never throws.
bool MoveFileNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace updater
