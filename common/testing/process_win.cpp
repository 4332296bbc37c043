#include <windows.h>
#include <psapi.h>

#include <cstring>
#include <fstream>
#include <stdexcept>

#include "common/testing/process.h"
#include "common/platform/wide_text.h"

namespace common::test_support {
namespace {

// One argument quoted so that the C runtime's parser gives it back unchanged.
std::wstring Quoted(const std::wstring& argument) {
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

// The program file: `name` itself when it holds a folder, else found in PATH
// (as it is, or with ".exe").
std::wstring ProgramFile(const std::wstring& name) {
  if (name.find_first_of(L"\\/:") != std::wstring::npos) return name;
  wchar_t found[MAX_PATH];
  for (const wchar_t* extension : {static_cast<const wchar_t*>(nullptr), L".exe"}) {
    if (SearchPathW(nullptr, name.c_str(), extension, MAX_PATH, found, nullptr) > 0) return found;
  }
  throw std::runtime_error("program not found in PATH");
}

// Under Wine a Unix program can be run as well (the tests sign files with the
// host's minisign command), but Wine neither waits for it nor learns its exit
// code. Such a program is therefore run by the host's shell, which writes the
// exit code to a file once the program has ended; the file is awaited. The
// program reads absolute paths in its own form, which Wine's kernel32 gives.
bool IsUnixProgram(const std::wstring& program) {
  std::ifstream file(program.c_str(), std::ios::binary);
  char magic[4] = {};
  file.read(magic, sizeof magic);
  return file && std::memcmp(magic,
                             "\x7f"
                             "ELF",
                             sizeof magic) == 0;
}

std::string UnixPath(const std::wstring& path) {
  using UnixFileName = char*(__cdecl*)(const wchar_t*);
  const auto toUnix = reinterpret_cast<UnixFileName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  char* unixName = toUnix == nullptr ? nullptr : toUnix(path.c_str());
  if (unixName == nullptr) throw std::runtime_error("no Unix path under Wine");
  const std::string name(unixName);
  HeapFree(GetProcessHeap(), 0, unixName);
  return name;
}

std::wstring ForUnixProgram(const std::wstring& argument) {
  const bool absolute = argument.size() > 2 && (argument[1] == L':' || argument[0] == L'\\' || argument[0] == L'/');
  return absolute ? Utf8ToWide(UnixPath(argument)) : argument;
}

int RunUnixProgram(const std::wstring& program, const std::vector<std::string>& argv) {
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  const std::wstring done = std::wstring(folder) + L"run-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(GetTickCount64()) + L".done";
  std::wstring commandLine = L"/bin/sh -c " +
                             Quoted(L"\"$@\" </dev/null >/dev/null; echo $? >\"$0.tmp\" && mv \"$0.tmp\" \"$0\"") +
                             L" " + Quoted(Utf8ToWide(UnixPath(done))) + L" " + Quoted(Utf8ToWide(UnixPath(program)));
  for (size_t i = 1; i < argv.size(); ++i) commandLine += L" " + Quoted(ForUnixProgram(Utf8ToWide(argv[i])));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(L"Z:\\bin\\sh", commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process))
    throw std::runtime_error("cannot start " + argv.at(0));
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  constexpr int kPolls = 6000;  // a minute
  for (int poll = 0; poll < kPolls; ++poll) {
    std::ifstream exit(done.c_str());
    int code = -1;
    if (exit >> code) {
      exit.close();
      DeleteFileW(done.c_str());
      return code;
    }
    Sleep(10);
  }
  throw std::runtime_error(argv.at(0) + " did not end within a minute");
}

}  // namespace

bool UnderWine() {
  // Wine's ntdll tells its version; Windows' has no such export.
  static const bool kUnderWine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  return kUnderWine;
}

int RunProgram(const std::vector<std::string>& argv) {
  const std::wstring program = ProgramFile(Utf8ToWide(argv.at(0)));
  if (IsUnixProgram(program)) return RunUnixProgram(program, argv);
  std::wstring commandLine;
  for (const std::string& arg : argv) commandLine += (commandLine.empty() ? L"" : L" ") + Quoted(Utf8ToWide(arg));
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE null = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                            OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null;
  startup.hStdOutput = null;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                      &startup, &process);
  CloseHandle(null);
  if (!started) throw std::runtime_error("cannot start " + argv.at(0));
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

std::int64_t PeakResidentKb() {
  PROCESS_MEMORY_COUNTERS counters{};
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
    throw std::runtime_error("no memory counters");
  return static_cast<std::int64_t>(counters.PeakWorkingSetSize / 1024);
}

}  // namespace common::test_support
