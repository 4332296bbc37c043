// Helpers shared by the updater's tests: temporary folders, the real nginx's
// folder, real minisign keys and signatures, and the process's peak memory.
// Every helper throws std::runtime_error when it cannot do its job, which
// fails the test that called it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/testing/process.h"
#include "common/testing/temp_folder.h"

namespace updater::test_support {

// A fresh folder, removed with everything in it on destruction.
using common::test_support::TempFolder;

// A folder of its own below the nginx root (CLINIC_TEST_HTTP_ROOT), served at
// Url() (ends with '/'); removed on destruction.
class NginxFolder {
 public:
  NginxFolder();
  ~NginxFolder();
  NginxFolder(const NginxFolder&) = delete;
  NginxFolder& operator=(const NginxFolder&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  const std::string& Url() const { return url_; }

 private:
  std::filesystem::path path_;
  std::string url_;
};

// A minisign key pair made with the minisign command (no password).
class MinisignKey {
 public:
  MinisignKey();
  // The base64 line of the public key, the form UpdatePublicKey takes.
  const std::string& PublicKey() const { return publicKey_; }
  // Signs `file` with `minisign -S` into `file` + ".minisig" (prehashed, or
  // legacy with `legacy`).
  void Sign(const std::filesystem::path& file, bool legacy = false) const;
  // The same with the trusted comment `comment` (`minisign -t`).
  void SignWithComment(const std::filesystem::path& file, std::string_view comment) const;
  // Signs the file `rawName` of `folder` (see WriteRawNamed) with `minisign
  // -S`, minisign's arguments `extra` added. minisign is given the name as
  // its bytes, so its default trusted comment names the file so too.
  void SignRawNamed(const std::filesystem::path& folder, std::string_view rawName,
                    const std::vector<std::string>& extra = {}) const;

 private:
  std::vector<std::string> SignCommand(std::string file, const std::vector<std::string>& extra) const;

  TempFolder dir_;
  std::string publicKey_;
};

// An update folder on the real nginx, as the maker publishes it: files stored
// under their GBK names (WriteRawNamed), each signed with `minisign -S`
// beside it.
class SignedFolder {
 public:
  const std::string& Url() const { return folder_.Url(); }
  const std::filesystem::path& Path() const { return folder_.Path(); }
  const MinisignKey& Key() const { return key_; }

  // Publishes `content` as `name` (UTF-8; '/' for sub-folders of the server
  // folder) and signs it.
  void Publish(std::string_view name, std::string_view content, bool legacy = false);
  // Publishes and signs with minisign's default trusted comment as it would
  // have been written at `timestamp` (seconds since 1970): an earlier or
  // later release than one signed now.
  void PublishAt(std::string_view name, std::string_view content, std::uint32_t timestamp);
  // Publishes without a signature.
  void PublishUnsigned(std::string_view name, std::string_view content);
  // Publishes and signs, then changes the file after signing.
  void PublishTampered(std::string_view name, std::string_view content);
  // Publishes signed with another key than Key().
  void PublishForeign(std::string_view name, std::string_view content);

 private:
  // A file of the server folder: its folder and its GBK name.
  struct Placed {
    std::filesystem::path folder;
    std::string name;
  };
  Placed Place(std::string_view name, std::string_view content);

  NginxFolder folder_;
  MinisignKey key_;
  MinisignKey foreign_;
};

using common::test_support::RunProgram;

// A tmpfs of `size` ("48m") mounted at `at` (made when missing), read-only
// with `readOnly`; unmounted, with everything on it, when it goes. Mounting
// needs root on a POSIX system: Mounted() says whether it worked, so that a
// test can skip where it did not.
class MountedTmpfs {
 public:
  MountedTmpfs(const std::filesystem::path& at, std::string_view size, bool readOnly = false);
  ~MountedTmpfs();
  MountedTmpfs(const MountedTmpfs&) = delete;
  MountedTmpfs& operator=(const MountedTmpfs&) = delete;
  bool Mounted() const { return mounted_; }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
};

// The file `file` made busy, so that renaming, replacing or deleting it
// fails until Release() or destruction. On Windows a helper program
// (hold_probe_win.cpp) opens it without sharing, as a virus scanner does; on
// POSIX the file is bind-mounted onto itself (EBUSY), which needs root.
// Held() says whether it worked, so that a test can skip.
class BusyFile {
 public:
  explicit BusyFile(const std::filesystem::path& file);
  ~BusyFile() { Release(); }
  BusyFile(const BusyFile&) = delete;
  BusyFile& operator=(const BusyFile&) = delete;
  bool Held() const { return held_; }
  void Release();

 private:
  std::filesystem::path file_;
  bool held_ = false;
  void* holder_ = nullptr;  // Windows: the helper's process handle
};

// Another user of the PC, for a test of what they may plant in a folder the
// updater writes (one made writable for every user, sticky, as a clinic's
// installation folder often is). On POSIX a child process gives up root for
// the user "nobody" (uid and gid 65534) and runs `plant` there; so it works
// only when the tests run as root. Available() says whether it can, and
// Why() why not, so that a test can skip. Windows has no such user here.
class OtherUser {
 public:
  static bool Available();
  static std::string Why();
  static constexpr unsigned kUid = 65534;
  // Runs `plant` as the other user and waits for it; throws
  // std::runtime_error when it cannot run it or `plant` throws.
  static void Run(const std::function<void()>& plant);
};

// Sets the environment variables `values` (an empty value unsets one) for
// its lifetime, and restores what was there before. The tests' own proxy
// variables are removed when the test program starts (test_support.cpp), so
// that a proxy of the machine never stands between a test and 127.0.0.1.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(const std::vector<std::pair<std::string, std::string>>& values);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> before_;
};

void WriteFile(const std::filesystem::path& path, std::string_view bytes);
// `utf8` as the bytes of a UTF-16LE file with its byte-order mark FF FE, as
// Notepad saves "Unicode".
std::string Utf16LeWithMark(std::string_view utf8);
std::string ReadFile(const std::filesystem::path& path);
// Writes `bytes` as the file of `folder` whose name on the host's file system
// is exactly the bytes `rawName`: a GBK name, as the maker's Windows server
// stores its files (nginx serves each at its GBK URL) and as minisign on a
// Chinese Windows names them in a signature. On Linux, and for an ASCII name,
// that is the path `folder` / `rawName`. A Windows program under Wine can
// make only UTF-8 names on the host and hands a Unix program its arguments in
// UTF-8, so there a name beyond ASCII is written under an ASCII one and
// renamed by the host's `mv`; it and SignRawNamed's minisign run through the
// host's shell, which gets the name as octal escapes for its printf: no byte
// of it passes through Wine's code-page conversion.
void WriteRawNamed(const std::filesystem::path& folder, std::string_view rawName, std::string_view bytes);
// The file names in `folder` (not recursive), sorted.
std::vector<std::string> FileNames(const std::filesystem::path& folder);

using common::test_support::PeakResidentKb;

}  // namespace updater::test_support
