// Writing a file beside the program so that it is never left half written:
// the bytes go to "<name>.tmp" first, which then replaces the file.
#pragma once

#include <filesystem>
#include <string>

namespace stockimport {

// Writes `bytes` to `target` through a temporary file renamed over it.
// Returns false when that failed; the temporary file is then removed (when it
// is a file: a folder in its place is not ours) and `target` is as it was.
bool ReplaceFileContents(const std::filesystem::path& target, const std::string& bytes);

}  // namespace stockimport
