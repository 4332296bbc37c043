// Windows processes are found with the ToolHelp API. Its ANSI records carry
// the image names as bytes of the system code page, and the names are
// compared as such bytes; this unit therefore keeps to the ANSI ToolHelp API
// even where the build asks for the wide one.
#undef UNICODE
#undef _UNICODE
#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <cstring>
#include <optional>
#include <string>

#include "common/platform/wide_text.h"
#include "updater/core/process/image_name.h"
#include "updater/core/process/process_control.h"

namespace updater {
namespace {

constexpr DWORD kPollIntervalMs = 20;

// `utf8` in the system code page; nothing when that code page lacks one of its
// characters (no image can then be named by it).
std::optional<std::string> ToSystemCodePage(std::string_view utf8) {
  try {
    return common::WideToAnsi(common::Utf8ToWide(utf8));
  } catch (const common::EncodingError&) {
    return std::nullopt;
  }
}

// Calls `visit(processId)` for each process whose image matches `name` (system
// code page), in the order of a fresh snapshot, while `visit` returns true.
template <typename Visit>
void ForEachMatch(const std::string& name, Visit visit) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return;
  PROCESSENTRY32 entry;
  std::memset(&entry, 0, sizeof entry);
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
    std::string_view image(entry.szExeFile, strnlen(entry.szExeFile, MAX_PATH));
    if (ImageNameMatches(image, name, kWindowsImageSeparators) && !visit(entry.th32ProcessID)) break;
  }
  CloseHandle(snapshot);
}

}  // namespace

int KillProcessByName(std::string_view name) {
  std::optional<std::string> ansi = ToSystemCodePage(name);
  if (!ansi) return 0;
  int result = 0;
  ForEachMatch(*ansi, [&](DWORD processId) {
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, processId);
    if (process == nullptr) {
      result = 0;
      return true;
    }
    // On our own process this does not return.
    result = TerminateProcess(process, 0) ? 1 : 0;
    CloseHandle(process);
    return true;
  });
  return result;
}

bool WaitForNoProcess(std::string_view name, std::chrono::milliseconds timeout) {
  std::optional<std::string> ansi = ToSystemCodePage(name);
  if (!ansi) return true;
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeout.count());
  for (;;) {
    bool found = false;
    ForEachMatch(*ansi, [&](DWORD) {
      found = true;
      return false;
    });
    if (!found) return true;
    if (GetTickCount64() >= deadline) return false;
    Sleep(kPollIntervalMs);
  }
}

bool StartProgram(const std::filesystem::path& program) {
  auto rc = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", program.c_str(), nullptr, nullptr, SW_SHOW));
  return rc > 32;
}

}  // namespace updater
