// Writing a file beside the program so that it is never left half written:
// the bytes go to "<name>.tmp" first, which then replaces the file.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace stockimport {

// Has `write` make the file at `temporary` ("<target>.tmp") and renames it
// over `target`. Returns false when `write` returned false or the rename
// failed; the temporary file is then removed (when it is a file: a folder in
// its place is not ours) and `target` is as it was.
bool ReplaceFile(const std::filesystem::path& target,
                 const std::function<bool(const std::filesystem::path& temporary)>& write);

// Writes `bytes` to `target` through a temporary file renamed over it, as
// ReplaceFile does.
bool ReplaceFileContents(const std::filesystem::path& target, const std::string& bytes);

// Removes the file at `target` where the folder allows, so that an earlier
// run's file is never taken for this run's. Returns true when nothing is left
// there; a status that cannot be read counts as still there, so that the user
// is told to distrust it.
bool RemoveEarlierFile(const std::filesystem::path& target);

}  // namespace stockimport
