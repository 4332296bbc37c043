// Paths from and to UTF-8 text, the form in which the programs hold text.
// (std::filesystem::path's char constructor takes the system code page on
// Windows, which would garble Chinese names.)
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace common {

inline std::filesystem::path PathFromUtf8(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string PathToUtf8(const std::filesystem::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace common
