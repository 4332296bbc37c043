#include "common/platform/detached_posix.h"
#include "common/platform/shell.h"

namespace common {

bool ShellOpen(const std::filesystem::path& file) { return StartDetached({"xdg-open", file.string()}, true); }

}  // namespace common
