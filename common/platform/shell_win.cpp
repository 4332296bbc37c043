#include <windows.h>
#include <shellapi.h>

#include "common/platform/shell.h"

namespace common {

bool ShellOpen(const std::filesystem::path& file) {
  auto rc = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, nullptr, SW_SHOW));
  return rc > 32;
}

}  // namespace common
