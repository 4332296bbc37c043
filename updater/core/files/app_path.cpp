#include "updater/core/files/app_path.h"

#include <algorithm>

#include "common/platform/utf8_path.h"
#include "common/text/ascii.h"

namespace updater {

namespace {

constexpr std::string_view kSeparators = "\\/";

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// A component that Windows may read as "..": only dots and blanks, two dots
// or more.
bool MayClimb(std::string_view component) {
  std::size_t dots = 0;
  for (const char c : component) {
    if (c == '.') {
      ++dots;
    } else if (c != ' ') {
      return false;
    }
  }
  return dots >= 2;
}

// Calls `visit` with each component between separators, empty ones left out;
// stops at the first for which it returns false and returns false then.
template <typename Visit>
bool EveryComponent(std::string_view relative, Visit visit) {
  std::size_t start = 0;
  while (start <= relative.size()) {
    std::size_t end = relative.find_first_of(kSeparators, start);
    if (end == std::string_view::npos) end = relative.size();
    const std::string_view component = relative.substr(start, end - start);
    if (!component.empty() && !visit(component)) return false;
    start = end + 1;
  }
  return true;
}

bool IsDeviceName(std::string_view component) {
  std::string_view base = component.substr(0, component.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  const std::string upper = common::AsciiUpper(base);
  for (const std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (upper == device) return true;
  }
  if (upper.size() < 4 || (!upper.starts_with("COM") && !upper.starts_with("LPT"))) return false;
  const std::string_view digit = std::string_view(upper).substr(3);
  if (digit.size() == 1) return digit[0] >= '0' && digit[0] <= '9';
  return digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3";  // ¹ ² ³
}

}  // namespace

bool IsPlainWindowsName(std::string_view relative) {
  return EveryComponent(relative, [](std::string_view component) {
    return component.back() != '.' && component.back() != ' ' && !IsDeviceName(component);
  });
}

bool StaysInAppDir(std::string_view relative) {
  for (const char c : relative) {
    if (IsControl(static_cast<unsigned char>(c)) || c == ':') return false;
  }
  std::size_t start = 0;
  while (start <= relative.size()) {
    std::size_t end = relative.find_first_of(kSeparators, start);
    if (end == std::string_view::npos) end = relative.size();
    if (MayClimb(relative.substr(start, end - start))) return false;
    start = end + 1;
  }
  return true;
}

bool NamesAFile(std::string_view relative) {
  return !relative.empty() && kSeparators.find(relative.back()) == std::string_view::npos;
}

std::string CanonicalRelative(std::string_view relative) {
  std::string canonical;
  canonical.reserve(relative.size());
  bool separator = false;
  for (const char c : relative) {
    if (kSeparators.find(c) != std::string_view::npos) {
      separator = true;
      continue;
    }
    if (separator && !canonical.empty()) canonical += '\\';
    separator = false;
    canonical += c;
  }
  if (separator && !canonical.empty()) canonical += '\\';
  return canonical;
}

std::filesystem::path InAppDir(const std::filesystem::path& appDir, std::string_view relative) {
  std::string native = CanonicalRelative(relative);
  // The system's own separator: '/' on POSIX, '\\' (already there) on Windows.
  std::replace(native.begin(), native.end(), '\\', static_cast<char>(std::filesystem::path::preferred_separator));
  if (native.empty()) return appDir;
  return appDir / common::PathFromUtf8(native);
}

}  // namespace updater
