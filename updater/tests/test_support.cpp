#include "updater/tests/test_support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "common/platform/utf8_path.h"
#include "common/testing/service_variable.h"
#include "common/text/gbk.h"
#include "common/text/unicode.h"

namespace updater::test_support {

namespace fs = std::filesystem;

namespace {

// Whether this program cannot make the name `rawName` on the host itself:
// a name beyond ASCII, when Wine runs this Windows program.
bool OnlyTheHostCanName(std::string_view rawName) {
  return common::test_support::UnderWine() &&
         std::any_of(rawName.begin(), rawName.end(), [](char c) { return c & 0x80; });
}

// Runs the host program `argv[0]` (found in the host's PATH) in `folder`
// through the host's shell. An argument that is an absolute path reaches it
// as the host names it (RunProgram converts it); every other one goes into
// the shell's command as octal escapes, which its printf turns back into
// exactly those bytes. Returns the exit code.
int RunOnHost(const fs::path& folder, const std::vector<std::string>& argv) {
  std::vector<std::string> shell{"sh", "-c", "", "sh", common::PathToUtf8(folder)};
  std::string command = "cd \"$1\" && exec";
  for (const std::string& arg : argv) {
    const bool absolute = arg.size() > 2 && (arg[1] == ':' || arg[0] == '\\' || arg[0] == '/');
    if (absolute) {
      shell.push_back(arg);
      command += " \"${" + std::to_string(shell.size() - 4) + "}\"";
      continue;
    }
    command += " \"$(printf '";
    for (const unsigned char byte : arg) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\%03o", byte);
      command += escape;
    }
    command += "')\"";
  }
  shell[2] = command;
  return RunProgram(shell);
}

}  // namespace

NginxFolder::NginxFolder() {
  const fs::path root = common::test_support::ServiceVariable("CLINIC_TEST_HTTP_ROOT");
  path_ = common::test_support::MakeUniqueFolder(root, "updater");
  fs::permissions(path_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
  url_ = common::test_support::ServiceVariable("CLINIC_TEST_HTTP_URL") + path_.filename().string() + "/";
}

NginxFolder::~NginxFolder() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

MinisignKey::MinisignKey() {
  const std::string pub = common::PathToUtf8(dir_.Path() / "key.pub");
  const std::string sec = common::PathToUtf8(dir_.Path() / "key.sec");
  if (RunProgram({"minisign", "-G", "-W", "-p", pub, "-s", sec}) != 0) {
    throw std::runtime_error("minisign -G failed");
  }
  std::istringstream lines(ReadFile(pub));
  std::getline(lines, publicKey_);  // untrusted comment
  std::getline(lines, publicKey_);
}

std::vector<std::string> MinisignKey::SignCommand(std::string file, const std::vector<std::string>& extra) const {
  std::vector<std::string> argv{"minisign", "-S", "-s", common::PathToUtf8(dir_.Path() / "key.sec"), "-m"};
  argv.push_back(std::move(file));
  argv.insert(argv.end(), extra.begin(), extra.end());
  return argv;
}

void MinisignKey::Sign(const fs::path& file, bool legacy) const {
  std::vector<std::string> extra;
  if (legacy) extra.push_back("-l");
  if (RunProgram(SignCommand(common::PathToUtf8(file), extra)) != 0) {
    throw std::runtime_error("minisign -S failed for " + file.string());
  }
}

void MinisignKey::SignWithComment(const fs::path& file, std::string_view comment) const {
  if (RunProgram(SignCommand(common::PathToUtf8(file), {"-t", std::string(comment)})) != 0) {
    throw std::runtime_error("minisign -S -t failed for " + file.string());
  }
}

void MinisignKey::SignRawNamed(const fs::path& folder, std::string_view rawName,
                               const std::vector<std::string>& extra) const {
  const int code = OnlyTheHostCanName(rawName)
                       ? RunOnHost(folder, SignCommand(std::string(rawName), extra))
                       : RunProgram(SignCommand(common::PathToUtf8(folder / fs::path(rawName)), extra));
  if (code != 0) throw std::runtime_error("minisign -S failed in " + folder.string());
}

SignedFolder::Placed SignedFolder::Place(std::string_view name, std::string_view content) {
  const std::string gbk = common::Utf8ToGbk(name);
  const std::size_t slash = gbk.rfind('/');  // never a byte of a GBK character
  Placed file{folder_.Path(), gbk};
  if (slash != std::string::npos) {
    file.folder /= fs::path(gbk.substr(0, slash));
    file.name = gbk.substr(slash + 1);
  }
  fs::create_directories(file.folder);
  WriteRawNamed(file.folder, file.name, content);
  return file;
}

void SignedFolder::Publish(std::string_view name, std::string_view content, bool legacy) {
  const Placed file = Place(name, content);
  key_.SignRawNamed(file.folder, file.name, legacy ? std::vector<std::string>{"-l"} : std::vector<std::string>{});
}

void SignedFolder::PublishAt(std::string_view name, std::string_view content, std::uint32_t timestamp) {
  const Placed file = Place(name, content);
  // minisign's default trusted comment, as at `timestamp`.
  key_.SignRawNamed(file.folder, file.name,
                    {"-t", "timestamp:" + std::to_string(timestamp) + "\tfile:" + file.name + "\thashed"});
}

void SignedFolder::PublishUnsigned(std::string_view name, std::string_view content) { Place(name, content); }

void SignedFolder::PublishTampered(std::string_view name, std::string_view content) {
  const Placed file = Place(name, content);
  key_.SignRawNamed(file.folder, file.name);
  WriteRawNamed(file.folder, file.name, std::string(content) + "+");
}

void SignedFolder::PublishForeign(std::string_view name, std::string_view content) {
  const Placed file = Place(name, content);
  foreign_.SignRawNamed(file.folder, file.name);
}

void WriteFile(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteRawNamed(const fs::path& folder, std::string_view rawName, std::string_view bytes) {
  if (!OnlyTheHostCanName(rawName)) return WriteFile(folder / fs::path(rawName), bytes);
  const std::string placing = ".placing";
  WriteFile(folder / placing, bytes);
  if (RunOnHost(folder, {"mv", "-f", "--", placing, std::string(rawName)}) != 0) {
    throw std::runtime_error("mv to a raw name failed in " + folder.string());
  }
}

std::vector<std::string> FileNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(folder)) names.push_back(item.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

MountedTmpfs::MountedTmpfs(const fs::path& at, std::string_view size, bool readOnly) : at_(at) {
#ifndef _WIN32
  fs::create_directories(at_);
  const std::string options = std::string(readOnly ? "ro," : "") + "size=" + std::string(size);
  mounted_ = RunProgram({"mount", "-t", "tmpfs", "-o", options, "tmpfs", at_.string()}) == 0;
#endif
}

MountedTmpfs::~MountedTmpfs() {
  if (mounted_) RunProgram({"umount", at_.string()});
}

namespace {

void SetVariable(const std::string& name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name.c_str(), value.c_str());  // an empty value removes it
#else
  if (value.empty()) {
    unsetenv(name.c_str());
  } else {
    setenv(name.c_str(), value.c_str(), 1);
  }
#endif
}

// Every proxy variable curl reads, in both cases.
const char* const kProxyVariables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                       "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

// The tests talk to 127.0.0.1 only: no proxy of the machine in between.
const bool kProxyVariablesCleared = [] {
  for (const char* name : kProxyVariables) SetVariable(name, "");
  return true;
}();

}  // namespace

ScopedEnvironment::ScopedEnvironment(const std::vector<std::pair<std::string, std::string>>& values) {
  for (const auto& [name, value] : values) {
    const char* was = std::getenv(name.c_str());
    before_.emplace_back(name, was ? std::optional<std::string>(was) : std::nullopt);
    SetVariable(name, value);
  }
}

ScopedEnvironment::~ScopedEnvironment() {
  for (auto it = before_.rbegin(); it != before_.rend(); ++it) SetVariable(it->first, it->second.value_or(""));
}

std::string Utf16LeWithMark(std::string_view utf8) {
  std::string bytes = "\xFF\xFE";
  for (const char16_t unit : common::Utf8ToUtf16(utf8)) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

#ifdef _WIN32
BusyFile::BusyFile(const fs::path& file) : file_(file) {
  std::wstring command = L"\"" + fs::path(HOLD_PROBE).wstring() + L"\" \"" + file.wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return;
  }
  CloseHandle(process.hThread);
  holder_ = process.hProcess;
  // Held once the file can no longer be opened even with every sharing mode.
  for (int tries = 0; tries < 500 && !held_; ++tries) {
    const HANDLE probe = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
      CloseHandle(probe);
      Sleep(10);
    } else if (GetLastError() == ERROR_SHARING_VIOLATION) {
      held_ = true;
    } else {
      break;
    }
  }
  if (!held_) Release();
}

void BusyFile::Release() {
  held_ = false;
  if (holder_ == nullptr) return;
  TerminateProcess(holder_, 0);
  WaitForSingleObject(holder_, INFINITE);
  CloseHandle(holder_);
  holder_ = nullptr;
}
#else
BusyFile::BusyFile(const fs::path& file) : file_(file) {
  held_ = RunProgram({"mount", "--bind", file_.string(), file_.string()}) == 0;
}

void BusyFile::Release() {
  if (held_) RunProgram({"umount", file_.string()});
  held_ = false;
}
#endif

}  // namespace updater::test_support

namespace updater::test_support {

#ifdef _WIN32
bool OtherUser::Available() { return false; }
std::string OtherUser::Why() { return "no other user can be had in a Windows test"; }
void OtherUser::Run(const std::function<void()>&) { throw std::runtime_error(Why()); }
#else
bool OtherUser::Available() { return geteuid() == 0; }
std::string OtherUser::Why() { return "becoming another user needs root"; }
void OtherUser::Run(const std::function<void()>& plant) {
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    int code = 1;
    if (setgroups(0, nullptr) == 0 && setgid(kUid) == 0 && setuid(kUid) == 0) {
      try {
        plant();
        code = 0;
      } catch (...) {
      }
    }
    _exit(code);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("what the other user was to plant failed");
  }
}
#endif

}  // namespace updater::test_support
