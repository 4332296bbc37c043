// Writing a file beside the program so that it is never left half written:
// the bytes go to "<name>.tmp" first, which then replaces the file.
//
// The temporary file is always one this program has just made (NewFile):
// exclusively, never through a link. What an earlier run left at its name
// (a file, or a link someone planted there) is removed first, which never
// touches what a link points to; a folder, or anything that cannot be
// removed or is back at once, makes the step fail rather than be written
// through.
#pragma once

#include <filesystem>
#include <functional>
#include <istream>
#include <string>

#include "common/platform/new_file.h"

namespace stockimport {

// Has `write` write the new content into the file made at "<target>.tmp",
// and renames that over `target`. Returns false when the temporary file
// could not be made, `write` returned false, a write or the rename failed;
// the temporary file is then removed and `target` is as it was.
bool ReplaceFile(const std::filesystem::path& target, const std::function<bool(common::NewFile& temporary)>& write);

// Writes `bytes` to `target` through a temporary file renamed over it, as
// ReplaceFile does.
bool ReplaceFileContents(const std::filesystem::path& target, const std::string& bytes);

// Appends what is left of `in` to `out`, a piece at a time. Returns false
// when `in` could not be read to its end or `out` not written.
bool CopyInto(std::istream& in, common::NewFile& out);

// Removes the file at `target` where the folder allows, so that an earlier
// run's file is never taken for this run's. Returns true when nothing is left
// there; a status that cannot be read counts as still there, so that the user
// is told to distrust it.
bool RemoveEarlierFile(const std::filesystem::path& target);

}  // namespace stockimport
