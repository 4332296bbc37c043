// Hands a file to the desktop: the shell's "open" verb on Windows, the
// desktop's opener (xdg-open) elsewhere. The call does not wait for what it
// starts and reports only whether the request could be made.
#pragma once

#include <filesystem>

namespace common {

// Asks the desktop to open `file` with the program registered for its kind.
// Returns false when the request cannot be made (on POSIX: no opener could be
// started). A missing file is the opener's affair.
bool ShellOpen(const std::filesystem::path& file);

}  // namespace common
