#include <windows.h>

#include <stdexcept>
#include <vector>

#include "common/platform/system.h"
#include "common/platform/wide_text.h"

namespace common {

std::filesystem::path ProgramFolder() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) throw std::runtime_error("the program's own path cannot be read");
    if (n < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), n)).parent_path();
    buffer.resize(buffer.size() * 2);
  }
}

std::string ComputerName() {
  // Taken in UTF-16, as Windows holds it: the ANSI form would hand a name
  // beyond ASCII on as code-page bytes where UTF-8 is expected.
  // A NetBIOS name has at most MAX_COMPUTERNAME_LENGTH characters; a longer
  // one (Wine passes on the host's name) is asked for again at its size.
  std::vector<wchar_t> name(MAX_COMPUTERNAME_LENGTH + 1);
  DWORD size = static_cast<DWORD>(name.size());
  if (!GetComputerNameW(name.data(), &size)) {
    if (GetLastError() != ERROR_BUFFER_OVERFLOW || size <= name.size()) return {};
    name.resize(size);
    if (!GetComputerNameW(name.data(), &size)) return {};
  }
  try {
    return WideToUtf8(std::wstring_view(name.data(), size));
  } catch (const EncodingError&) {
    return {};
  }
}

std::tm LocalTime(std::time_t t) {
  std::tm tm{};
  localtime_s(&tm, &t);
  return tm;
}

}  // namespace common
