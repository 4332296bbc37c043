#include "updater/core/app_path.h"

#include <string>

#include "common/platform/utf8_path.h"

namespace updater {

bool StaysInAppDir(std::string_view relative) {
  if (relative.find('\0') != std::string_view::npos) return false;
  if (relative.find(':') != std::string_view::npos) return false;
  if (!relative.empty() && (relative.front() == '/' || relative.front() == '\\')) return false;
  std::size_t start = 0;
  while (start <= relative.size()) {
    std::size_t end = relative.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = relative.size();
    if (relative.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

std::filesystem::path InAppDir(std::string_view appDir, std::string_view relative) {
  std::string native(relative);
#ifndef _WIN32
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
#endif
  return common::PathFromUtf8(std::string(appDir) + native);
}

}  // namespace updater
