#include "updater/core/install/update_run.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <optional>

#include "common/platform/utf8_path.h"
#include "common/text/gbk.h"
#include "updater/core/files/temporary_name.h"
#include "updater/tests/fault_server.h"
#include "updater/tests/faulty_file_operations.h"
#include "updater/tests/recording_programs.h"
#include "updater/tests/test_support.h"

namespace updater {
namespace {

namespace fs = std::filesystem;
using test_support::DiskFault;
using test_support::FaultyFileOperations;
using test_support::FileOperation;
using test_support::kEveryTry;
using test_support::ReadFile;
using test_support::RecordingPrograms;
using test_support::SignedFolder;
using test_support::TempFolder;
using test_support::WriteFile;

using Tree = std::map<std::string, std::string>;
constexpr const char* kFolder = "<folder>";

// Windows (and Wine) drops a trailing dot from a name and allows no control
// character below 32 in one.
#ifdef _WIN32
constexpr bool kWindowsNames = true;
#else
constexpr bool kWindowsNames = false;
#endif

// Everything below `root`: files with their content, folders as kFolder.
Tree TreeOf(const fs::path& root) {
  Tree tree;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    const std::u8string relative = fs::relative(item.path(), root).generic_u8string();
    const std::string name(relative.begin(), relative.end());
    tree[item.is_directory() ? name + "/" : name] = item.is_directory() ? kFolder : ReadFile(item.path());
  }
  return tree;
}

enum class Programs { kGood, kUpdateTampered, kMainForeign, kUpdateMissing, kUpdateSubstituted };

struct File {
  std::string name;
  std::string content;
};

const std::vector<std::string> kStartUpdate = {"stop+wait Update.exe", "stop+wait ZAdede.exe", "start update.exe",
                                               "stop QlUpdate.exe"};

const char kOneFileManifest[] = "[UPfile1]\r\nUPfile1=a.dl_\r\n[hz1]\r\nhz1=dll\r\n";

struct Case {
  const char* name;
  const char* manifest = "";
  std::vector<File> published = {};  // signed, in the server folder
  std::vector<File> tampered = {};   // changed after signing
  std::vector<File> before = {};     // in AppDir before the run; a name ending in '/' is a folder
  Programs programs = Programs::kGood;
  bool startProgram = false;
  Tree after = {};  // AppDir after the run, besides Update.txt, update.exe, ZAdede.exe and QlUpdate.state
  std::vector<std::string> calls = kStartUpdate;
  bool unicodeManifest = false;  // Update.txt saved as UTF-16LE with its mark, not GBK
  const char* message = "";      // the run's message
  // The run's problem lines, where the case is about them.
  std::optional<std::vector<std::string>> problems = std::nullopt;
};

std::string ManifestBytes(const Case& c) {
  return c.unicodeManifest ? test_support::Utf16LeWithMark(c.manifest) : common::Utf8ToGbk(c.manifest);
}

// One installation folder and one server folder.
class World {
 public:
  // AppDir is a folder inside the temporary one, so that a file escaping it
  // would still be seen.
  fs::path AppPath() const { return root_.Path() / "install"; }
  UpdateSource Source() const { return {AppPath(), folder_.Url(), PublicKey::Parse(folder_.Key().PublicKey()), {}}; }
  // The same update folder served at `url` (a fault server over Path()).
  UpdateSource SourceAt(const std::string& url, HttpOptions options) const {
    return {AppPath(), url, PublicKey::Parse(folder_.Key().PublicKey()), options};
  }

  void Prepare(const Case& c) {
    fs::create_directory(AppPath());
    WriteFile(AppPath() / "update.exe", "old update program");
    WriteFile(AppPath() / "ZAdede.exe", "old main program");
    WriteFile(AppPath() / "Update.txt", ManifestBytes(c));
    for (const File& file : c.before) {
      const fs::path local = AppPath() / common::PathFromUtf8(file.name);
      if (file.name.back() == '/') {
        fs::create_directories(local);
      } else {
        fs::create_directories(local.parent_path());
        WriteFile(local, file.content);
      }
    }
    if (c.programs == Programs::kUpdateTampered) {
      folder_.PublishTampered("update.exe", "new update program");
    } else if (c.programs == Programs::kUpdateSubstituted) {
      // A listed file the maker signed, served with its signature as update.exe.
      folder_.Publish("Zuzorivu.dl_", "new version file");
      for (const char* suffix : {"", ".minisig"}) {
        fs::copy_file(folder_.Path() / (std::string("Zuzorivu.dl_") + suffix),
                      folder_.Path() / (std::string("update.exe") + suffix));
      }
    } else if (c.programs != Programs::kUpdateMissing) {
      folder_.Publish("update.exe", "new update program");
    }
    if (c.programs == Programs::kMainForeign) {
      folder_.PublishForeign("ZAdede.exe", "new main program");
    } else {
      folder_.Publish("ZAdede.exe", "new main program");
    }
    for (const File& file : c.published) folder_.Publish(file.name, file.content);
    for (const File& file : c.tampered) folder_.PublishTampered(file.name, file.content);
  }

  Tree Expected(const Case& c) const {
    const bool refused = c.programs == Programs::kUpdateTampered || c.programs == Programs::kMainForeign ||
                         c.programs == Programs::kUpdateSubstituted;
    Tree expected{{"install/", kFolder},
                  {"install/Update.txt", ManifestBytes(c)},
                  {"install/update.exe",
                   refused || c.programs == Programs::kUpdateMissing ? "old update program" : "new update program"},
                  {"install/ZAdede.exe",
                   refused || c.programs == Programs::kUpdateMissing ? "old main program" : "new main program"}};
    for (const auto& [name, content] : c.after) expected["install/" + name] = content;
    return expected;
  }

  const fs::path& Root() const { return root_.Path(); }
  SignedFolder& Folder() { return folder_; }

 private:
  TempFolder root_;
  SignedFolder folder_;
};

// True when the result reports the download phase cut short by an exception.
bool StoppedEarly(const UpdateRunResult& result) {
  return std::any_of(result.files.begin(), result.files.end(),
                     [](const FileReport& report) { return report.name == "the download phase"; });
}

// The programs the result reports as refused, in their order.
std::vector<std::string> RefusedPrograms(const UpdateRunResult& result) {
  std::vector<std::string> refused;
  for (const FileReport& report : result.files) {
    if (report.refused) refused.push_back(report.name);
  }
  return refused;
}

// Runs the case `c` in a world of its own and checks AppDir afterwards, the
// programs stopped and started, the message and, where the case names them,
// the problems.
void ExpectRun(const Case& c) {
  SCOPED_TRACE(c.name);
  World world;
  RecordingPrograms programs;
  ProgressAccounting progress;
  world.Prepare(c);
  const UpdateRunResult result = RunUpdate(
      world.Source(), [&] { return c.startProgram; }, progress, programs);
  Tree tree = TreeOf(world.Root());
  EXPECT_EQ(tree.erase("install/QlUpdate.state"), 1u);  // the record of what was accepted
  EXPECT_EQ(tree, world.Expected(c));
  EXPECT_EQ(programs.calls, c.calls);
  EXPECT_FALSE(StoppedEarly(result));
  EXPECT_EQ(result.message, c.message);
  if (c.problems) {
    EXPECT_EQ(result.problems, *c.problems);
  }
}

TEST(UpdateRunTest, ListedFilesAreInstalledOrSkippedByTheirEntries) {
  const Case cases[] = {
      {.name = "no entries"},
      {.name = "entries 1, 2 and 7 are installed; 201 is never read",
       .manifest = "[UPfile1]\r\nUPfile1=a.dl_\r\n[hz1]\r\nhz1=dll\r\n"
                   "[UPfile2]\r\nUPfile2=b.tx_\r\n[hz2]\r\nhz2=txt\r\n"
                   "[UPfile7]\r\nUPfile7=c.dl_\r\n[hz7]\r\nhz7=dll\r\n"
                   "[UPfile201]\r\nUPfile201=d.dl_\r\n[hz201]\r\nhz201=dll\r\n",
       .published = {{"a.dl_", "A"}, {"b.tx_", "B"}, {"c.dl_", "C"}, {"d.dl_", "D"}},
       .after = {{"a.dll", "A"}, {"b.txt", "B"}, {"c.dll", "C"}}},
      {.name = "final name already in AppDir: it stays, the download stays beside it",
       .manifest = "[UPfile1]\r\nUPfile1=a.dl_\r\n[hz1]\r\nhz1=dll\r\n",
       .published = {{"a.dl_", "new A"}},
       .before = {{"a.dll", "old A"}},
       .after = {{"a.dll", "old A"}, {"a.dl_", "new A"}}},
      {.name = "sub-folder already holds the final name: it stays, the download goes",
       .manifest = "[UPfile1]\r\nUPfile1=a.dl_\r\n[path1]\r\npath1=sub\\\r\n[hz1]\r\nhz1=dll\r\n",
       .published = {{"a.dl_", "new A"}},
       .before = {{"sub/a.dll", "old A"}},
       .after = {{"sub/", kFolder}, {"sub/a.dll", "old A"}}},
      {.name = "sub-folder without the file: it arrives there only",
       .manifest = "[UPfile1]\r\nUPfile1=a.dl_\r\n[path1]\r\npath1=sub\\\r\n[hz1]\r\nhz1=dll\r\n",
       .published = {{"a.dl_", "new A"}},
       .before = {{"sub/", ""}},
       .after = {{"sub/", kFolder}, {"sub/a.dll", "new A"}}},
      {.name = "GBK names in folder and file",
       .manifest = "[UPfile1]\r\nUPfile1=报表.dl_\r\n[path1]\r\npath1=报表\\\r\n[hz1]\r\nhz1=dll\r\n",
       .published = {{"报表.dl_", "report"}},
       .before = {{"报表/", ""}},
       .after = {{"报表/", kFolder}, {"报表/报表.dll", "report"}}},
      {.name = "a UTF-16 manifest, as Windows reads it",
       .manifest = "[UPfile1]\r\nUPfile1=报表.dl_\r\n[path1]\r\npath1=报表\\\r\n[hz1]\r\nhz1=dll\r\n",
       .published = {{"报表.dl_", "report"}},
       .before = {{"报表/", ""}},
       .after = {{"报表/", kFolder}, {"报表/报表.dll", "report"}},
       .unicodeManifest = true},
      {.name = "empty extension",
       .manifest = "[UPfile1]\r\nUPfile1=readme_tx\r\n",
       .published = {{"readme_tx", "A"}},
       .after = {{"readme", "A"}}},
      {.name = "names Windows reads as devices or shortens are skipped",
       .manifest = "[UPfile1]\r\nUPfile1=CON.tx_\r\n[hz1]\r\nhz1=txt\r\n"
                   "[UPfile2]\r\nUPfile2=a.dl_\r\n[path2]\r\npath2=com1\\\r\n[hz2]\r\nhz2=dll\r\n"
                   "[UPfile3]\r\nUPfile3=dot.tx_\r\n[hz3]\r\nhz3=txt.\r\n"
                   "[UPfile4]\r\nUPfile4=a.dl_\r\n\r\n"  // empty extension after a dot: "a."
                   "[UPfile5]\r\nUPfile5=b.dl_\r\n[hz5]\r\nhz5=dll\r\n"
                   "[UPfile6]\r\nUPfile6=COM0.dl_\r\n[hz6]\r\nhz6=dll\r\n"
                   "[UPfile7]\r\nUPfile7=a.dl_\r\n[path7]\r\npath7=lpt0\\\r\n[hz7]\r\nhz7=dll\r\n",
       // Nothing named like a device is published: under Wine its name would open the device.
       .published = {{"a.dl_", "A"}, {"dot.tx_", "D"}, {"b.dl_", "B"}},
       .after = {{"b.dll", "B"}},
       .problems =
           std::vector<std::string>{
               "CON.tx_ (entry 1): skipped: its folder, name or extension is a name Windows reads as a device or "
               "shortens (a dot or blank at its end)",
               "a.dl_ (entry 2): skipped: its folder, name or extension is a name Windows reads as a device or "
               "shortens (a dot or blank at its end)",
               "dot.tx_ (entry 3): skipped: its folder, name or extension is a name Windows reads as a device or "
               "shortens (a dot or blank at its end)",
               "a.dl_ (entry 4): skipped: its folder, name or extension is a name Windows reads as a device or "
               "shortens (a dot or blank at its end)",
               "COM0.dl_ (entry 6): skipped: its folder, name or extension is a name Windows reads as a device or "
               "shortens (a dot or blank at its end)",
               "a.dl_ (entry 7): skipped: its folder, name or extension is a name Windows reads as a device or "
               "shortens (a dot or blank at its end)"}},
      // GBK has no superscript digits: only a UTF-16 manifest can name them.
      {.name = "a device name with a superscript digit",
       .manifest = "[UPfile1]\r\nUPfile1=LPT\xC2\xB3.dl_\r\n[hz1]\r\nhz1=dll\r\n",
       .unicodeManifest = true,
       .problems =
           std::vector<std::string>{"LPT\xC2\xB3.dl_ (entry 1): skipped: its folder, name or extension is a name "
                                    "Windows reads as a device or shortens (a dot or blank at its end)"}},
      {.name = "sub-folder without trailing backslash glues to the name",
       .manifest = "[UPfile1]\r\nUPfile1=a.dl_\r\n[path1]\r\npath1=sub\r\n[hz1]\r\nhz1=dll\r\n",
       .published = {{"a.dl_", "A"}},
       .after = {{"suba.dll", "A"}}},
      {.name = "server name with '/': fetched, saved under its last part, not installed",
       .manifest = "[UPfile1]\r\nUPfile1=dir/a.dl_\r\n[hz1]\r\nhz1=dll\r\n",
       .published = {{"dir/a.dl_", "A"}},
       .after = {{"a.dl_", "A"}}},
      {.name = "missing sub-folder: nothing saved, nothing installed",
       .manifest = "[UPfile1]\r\nUPfile1=a.dl_\r\n[path1]\r\npath1=nosuch\\\r\n[hz1]\r\nhz1=dll\r\n",
       .published = {{"a.dl_", "A"}}},
      {.name = "a listed file that fails its signature is dropped; the others install",
       .manifest =
           "[UPfile1]\r\nUPfile1=a.dl_\r\n[hz1]\r\nhz1=dll\r\n[UPfile2]\r\nUPfile2=b.dl_\r\n[hz2]\r\nhz2=dll\r\n",
       .published = {{"b.dl_", "B"}},
       .tampered = {{"a.dl_", "evil"}},
       .before = {{"a.dll", "old A"}},
       .after = {{"a.dll", "old A"}, {"b.dll", "B"}}},
      {.name = "a file of the server name from an earlier run is not installed",
       .manifest = "[UPfile1]\r\nUPfile1=a.dl_\r\n[hz1]\r\nhz1=dll\r\n",
       .before = {{"a.dl_", "stale A"}},
       .after = {{"a.dl_", "stale A"}}},
      {.name = "entries reaching outside AppDir are skipped",
       .manifest = "[UPfile1]\r\nUPfile1=a.dl_\r\n[path1]\r\npath1=..\\\r\n[hz1]\r\nhz1=dll\r\n"
                   "[UPfile2]\r\nUPfile2=b.dl_\r\n[hz2]\r\nhz2=\\..\\..\\b.dll\r\n"
                   "[UPfile3]\r\nUPfile3=c.dl_\r\n[path3]\r\npath3=C:\\tmp\\\r\n[hz3]\r\nhz3=dll\r\n"
                   "[UPfile4]\r\nUPfile4=d.dl_\r\n[path4]\r\npath4=sub\\. .\\\r\n[hz4]\r\nhz4=dll\r\n",
       .published = {{"a.dl_", "A"}, {"b.dl_", "B"}, {"c.dl_", "C"}, {"d.dl_", "D"}},
       .before = {{"sub/", ""}},
       .after = {{"sub/", kFolder}},
       .problems =
           std::vector<std::string>{
               "a.dl_ (entry 1): skipped: its folder, name or extension could lead outside the installation folder",
               "b.dl_ (entry 2): skipped: its folder, name or extension could lead outside the installation folder",
               "c.dl_ (entry 3): skipped: its folder, name or extension could lead outside the installation folder",
               "d.dl_ (entry 4): skipped: its folder, name or extension could lead outside the installation folder"}},
      {.name = "a leading backslash names a sub-folder inside AppDir",
       .manifest = "[UPfile1]\r\nUPfile1=a.dl_\r\n[path1]\r\npath1=\\sub\\\r\n[hz1]\r\nhz1=dll\r\n"
                   "[UPfile2]\r\nUPfile2=b.dl_\r\n[path2]\r\npath2=sub\\\\deeper//\r\n[hz2]\r\nhz2=dll\r\n",
       .published = {{"a.dl_", "A"}, {"b.dl_", "B"}},
       .before = {{"sub/deeper/", ""}},
       .after = {{"sub/", kFolder}, {"sub/a.dll", "A"}, {"sub/deeper/", kFolder}, {"sub/deeper/b.dll", "B"}}},
      {.name = "entries with control characters are skipped",
       .manifest = "[UPfile1]\r\nUPfile1=a.dl_\r\n[path1]\r\npath1=s\tb\\\r\n[hz1]\r\nhz1=dll\r\n"
                   "[UPfile2]\r\nUPfile2=b.dl_\r\n[path2]\r\npath2=d\x7f\\\r\n[hz2]\r\nhz2=dll\r\n",
       .published = {{"a.dl_", "A"}, {"b.dl_", "B"}},
       // Windows can make no folder named with a tab.
       .before = kWindowsNames ? std::vector<File>{{"d\x7f/", ""}} : std::vector<File>{{"s\tb/", ""}, {"d\x7f/", ""}},
       .after = kWindowsNames ? Tree{{"d\x7f/", kFolder}} : Tree{{"s\tb/", kFolder}, {"d\x7f/", kFolder}},
       .problems =
           std::vector<std::string>{
               "a.dl_ (entry 1): skipped: its folder, name or extension could lead outside the installation folder",
               "b.dl_ (entry 2): skipped: its folder, name or extension could lead outside the installation folder"}},
      {.name = "entries that name no file are skipped",
       .manifest = "[UPfile1]\r\nUPfile1=abc/\r\n"
                   "[UPfile2]\r\nUPfile2=x/\r\n[path2]\r\npath2=sub\\\r\n[hz2]\r\nhz2=dll\r\n",
       .before = {{"sub/", ""}},
       .after = {{"sub/", kFolder}},
       .problems =
           std::vector<std::string>{
               "abc/ (entry 1): skipped: its folder, name or extension names no file (it is empty or ends with a "
               "folder separator)",
               "x/ (entry 2): skipped: its folder, name or extension names no file (it is empty or ends with a "
               "folder separator)"}},
  };
  for (const Case& c : cases) ExpectRun(c);
}

TEST(UpdateRunTest, TheProgramsAreReplacedAndStartedOnlyWhenBothVerify) {
  const Case cases[] = {
      {.name = "check box ticked: both programs start",
       .startProgram = true,
       .calls = {"stop+wait Update.exe", "stop+wait ZAdede.exe", "start update.exe", "start ZAdede.exe",
                 "stop QlUpdate.exe"}},
      {.name = "update.exe fails its signature: programs kept, nothing started, the listed file installed",
       .manifest = "[UPfile1]\r\nUPfile1=a.dl_\r\n[hz1]\r\nhz1=dll\r\n",
       .published = {{"a.dl_", "A"}},
       .programs = Programs::kUpdateTampered,
       .startProgram = true,
       .after = {{"a.dll", "A"}},
       .calls = {"stop+wait Update.exe", "stop+wait ZAdede.exe", "stop QlUpdate.exe"},
       .message = "update.exe未通过签名校验,原有的update.exe和ZAdede.exe均保持不变,未启动任何程序。"
                  "已安装通过校验的升级文件1个。"},
      {.name = "ZAdede.exe signed by another key: nothing replaced, nothing started",
       .programs = Programs::kMainForeign,
       .startProgram = true,
       .calls = {"stop+wait Update.exe", "stop+wait ZAdede.exe", "stop QlUpdate.exe"},
       .message = "ZAdede.exe未通过签名校验,原有的update.exe和ZAdede.exe均保持不变,未启动任何程序。"
                  "没有安装任何升级文件。"},
      {.name = "another signed file served as update.exe: refused like a bad signature",
       .programs = Programs::kUpdateSubstituted,
       .startProgram = true,
       .calls = {"stop+wait Update.exe", "stop+wait ZAdede.exe", "stop QlUpdate.exe"},
       .message = "update.exe未通过签名校验,原有的update.exe和ZAdede.exe均保持不变,未启动任何程序。"
                  "没有安装任何升级文件。"},
      // What this run did not verify is not started: it may be a file someone planted.
      {.name = "update.exe not on the server: nothing replaced, nothing started, the new ZAdede.exe kept",
       .programs = Programs::kUpdateMissing,
       .startProgram = true,
       .after = {{"ZAdede.exe.verified-new", "new main program"}},
       .calls = {"stop+wait Update.exe", "stop+wait ZAdede.exe", "stop QlUpdate.exe"},
       .message = "未能取得通过校验的update.exe,原有的update.exe和ZAdede.exe均保持不变,未启动任何程序。"
                  "没有安装任何升级文件。"},
  };
  for (const Case& c : cases) ExpectRun(c);
}

TEST(UpdateRunTest, OlderSignedProgramsAndFilesAfterNewerOnesAreRefused) {
  World world;
  RecordingPrograms programs;
  ProgressAccounting progress;
  const char* manifest = "[UPfile1]\r\nUPfile1=a.dl_\r\n[path1]\r\npath1=sub\\\r\n[hz1]\r\nhz1=dll\r\n";
  world.Prepare(
      {.name = "newer release", .manifest = manifest, .published = {{"a.dl_", "new A"}}, .before = {{"sub/", ""}}});
  RunUpdate(
      world.Source(), [] { return true; }, progress, programs);
  ASSERT_EQ(ReadFile(world.AppPath() / "update.exe"), "new update program");
  ASSERT_EQ(ReadFile(world.AppPath() / "sub" / "a.dll"), "new A");
  fs::remove(world.AppPath() / "sub" / "a.dll");  // so that an older one could land

  // The server now replays an earlier release, each file validly signed then.
  world.Folder().PublishAt("update.exe", "older update program", 1600000000);
  world.Folder().PublishAt("a.dl_", "older A", 1600000000);
  programs.calls.clear();
  const UpdateRunResult result = RunUpdate(
      world.Source(), [] { return true; }, progress, programs);
  EXPECT_EQ(ReadFile(world.AppPath() / "update.exe"), "new update program");
  EXPECT_EQ(ReadFile(world.AppPath() / "ZAdede.exe"), "new main program");
  EXPECT_FALSE(fs::exists(world.AppPath() / "sub" / "a.dll"));
  EXPECT_FALSE(fs::exists(world.AppPath() / "sub" / "a.dl_"));
  EXPECT_EQ(programs.calls,
            (std::vector<std::string>{"stop+wait Update.exe", "stop+wait ZAdede.exe", "stop QlUpdate.exe"}));
  EXPECT_EQ(result.programs, ProgramsVerdict::kRefused);
  EXPECT_EQ(RefusedPrograms(result), std::vector<std::string>{"update.exe"});
  ASSERT_EQ(result.problems.size(), 2u);
  EXPECT_NE(result.problems[0].find("update.exe: signed at 1600000000"), std::string::npos) << result.problems[0];
  EXPECT_NE(result.problems[1].find("a.dl_: signed at 1600000000"), std::string::npos) << result.problems[1];
}

// UpdatePublicKey holding the key being retired and the new one: a release
// signed with the new key installs.
TEST(UpdateRunTest, AReleaseSignedWithEitherBuiltInKeyIsInstalled) {
  World world;
  RecordingPrograms programs;
  ProgressAccounting progress;
  world.Prepare({.name = "second key", .manifest = kOneFileManifest, .published = {{"a.dl_", "A"}}});
  const test_support::MinisignKey retired;
  UpdateSource source = world.Source();
  source.publicKey = PublicKey::Parse(retired.PublicKey() + ";" + world.Folder().Key().PublicKey());
  const UpdateRunResult result = RunUpdate(
      source, [] { return false; }, progress, programs);
  EXPECT_TRUE(result.problems.empty()) << result.problems.front();
  EXPECT_EQ(ReadFile(world.AppPath() / "ZAdede.exe"), "new main program");
  EXPECT_EQ(ReadFile(world.AppPath() / "a.dll"), "A");
  EXPECT_EQ(programs.calls, kStartUpdate);
}

TEST(UpdateRunTest, AProgramThatDoesNotStartIsAProblem) {
  World world;
  RecordingPrograms programs;
  programs.start = [](const fs::path&) { return false; };
  ProgressAccounting progress;
  world.Prepare({.name = "no start"});
  const UpdateRunResult result = RunUpdate(
      world.Source(), [] { return true; }, progress, programs);
  EXPECT_EQ(result.problems,
            (std::vector<std::string>{"update.exe: could not be started", "ZAdede.exe: could not be started"}));
}

TEST(UpdateRunTest, TheOverallBarCountsThisRunOnlyAndEndsFull) {
  World world;
  RecordingPrograms programs;
  ProgressAccounting progress;
  world.Prepare({.name = "progress"});
  progress.TransferBegun(10);
  progress.TransferProgressed(10);
  progress.TransferEnded();  // as the server check leaves it
  RunUpdate(
      world.Source(), [] { return false; }, progress, programs);
  EXPECT_EQ(progress.WorkDone(), 30);  // update.exe and ZAdede.exe; signatures count nothing
  EXPECT_EQ(progress.OverallBarPosition(), 100);
}

// A server misbehaving for one listed file: the file fails like any failed
// download, nothing of it is left, the run ends, and the rest is installed.
TEST(UpdateRunTest, AMisbehavingServerFailsOnlyItsFile) {
  const char* manifest =
      "[UPfile1]\r\nUPfile1=a.dl_\r\n[hz1]\r\nhz1=dll\r\n"
      "[UPfile2]\r\nUPfile2=b.dl_\r\n[hz2]\r\nhz2=dll\r\n"
      "[UPfile3]\r\nUPfile3=c.dl_\r\n[hz3]\r\nhz3=dll\r\n";
  struct FaultCase {
    const char* name;
    test_support::Fault fault;
    const char* faulty;   // the misbehaving request
    const char* problem;  // the run's one problem; empty when b.dl_ is installed
  } cases[] = {
      {"no length and endless", test_support::Fault::kEndless, "b.dl_",
       "b.dl_: could not be downloaded: larger than 1 MiB"},
      {"chunked and endless", test_support::Fault::kChunkedEndless, "b.dl_",
       "b.dl_: could not be downloaded: larger than 1 MiB"},
      {"trickled body", test_support::Fault::kTrickled, "b.dl_",
       "b.dl_: could not be downloaded: it arrived too slowly"},
      {"trickled signature", test_support::Fault::kTrickled, "b.dl_.minisig",
       "b.dl_: its signature b.dl_.minisig could not be downloaded"},
      {"longer than its length", test_support::Fault::kLonger, "b.dl_", ""},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    RecordingPrograms programs;
    ProgressAccounting progress;
    world.Prepare({.name = c.name,
                   .manifest = manifest,
                   .published = {{"a.dl_", "A"}, {"b.dl_", "B, long enough to trickle for a while"}, {"c.dl_", "C"}}});
    test_support::FaultServer server(c.fault, world.Folder().Path(), c.faulty);
    const UpdateRunResult result = RunUpdate(
        world.SourceAt(server.Url(), {.lowSpeedTime = std::chrono::milliseconds(1000), .maxFileBytes = 1 << 20}),
        [] { return false; }, progress, programs);
    Tree tree = TreeOf(world.Root());
    tree.erase("install/QlUpdate.state");
    Tree expected = world.Expected({.name = c.name, .manifest = manifest, .after = {{"a.dll", "A"}, {"c.dll", "C"}}});
    if (*c.problem == '\0') expected["install/b.dll"] = "B, long enough to trickle for a while";
    EXPECT_EQ(tree, expected);
    EXPECT_FALSE(StoppedEarly(result));
    EXPECT_EQ(result.problems, *c.problem ? std::vector<std::string>{c.problem} : std::vector<std::string>{});
    EXPECT_EQ(programs.calls, kStartUpdate);
  }
}

// A site that moved: redirects are followed to http and https addresses, at
// most five; a loop, a sixth or another scheme fails the file, naming the
// status and the Location.
TEST(UpdateRunTest, RedirectsAreFollowedToHttpAddressesOnly) {
  struct Hop {
    const char* from;
    int status;
    const char* location;  // "<url>" stands for the server's address
  };
  struct RedirectCase {
    const char* name;
    std::vector<Hop> hops;
    const char* problem;  // the run's one problem; empty when a.dll is installed
  } cases[] = {
      {"moved permanently", {{"a.dl_", 301, "/moved/a.dl_"}}, ""},
      {"relative Location", {{"a.dl_", 302, "moved/a.dl_"}}, ""},
      {"absolute address, signature moved too",
       {{"a.dl_", 307, "<url>moved/a.dl_"}, {"a.dl_.minisig", 308, "/moved/a.dl_.minisig"}},
       ""},
      {"five redirects",
       {{"a.dl_", 302, "/r1"}, {"r1", 302, "/r2"}, {"r2", 303, "/r3"}, {"r3", 302, "/r4"}, {"r4", 302, "/moved/a.dl_"}},
       ""},
      {"six redirects",
       {{"a.dl_", 302, "/r1"},
        {"r1", 302, "/r2"},
        {"r2", 302, "/r3"},
        {"r3", 302, "/r4"},
        {"r4", 302, "/r5"},
        {"r5", 302, "/moved/a.dl_"}},
       "a.dl_: could not be downloaded: redirected more than 5 times (the last: 302 to /moved/a.dl_)"},
      {"a loop",
       {{"a.dl_", 302, "/r1"}, {"r1", 301, "/a.dl_"}},
       "a.dl_: could not be downloaded: redirected in a loop (301 to /a.dl_)"},
      {"to a local file",
       {{"a.dl_", 302, "file:///etc/passwd"}},
       "a.dl_: could not be downloaded: redirected (302 to file:///etc/passwd), which is not an http or https "
       "address"},
  };
  for (const RedirectCase& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    RecordingPrograms programs;
    ProgressAccounting progress;
    world.Prepare({.name = c.name, .manifest = kOneFileManifest, .published = {{"a.dl_", "A"}}});
    const fs::path served = world.Folder().Path();
    fs::create_directory(served / "moved");
    for (const char* name : {"a.dl_", "a.dl_.minisig"}) fs::copy_file(served / name, served / "moved" / name);
    test_support::FaultServer server(test_support::Fault::kNotFound, served, "");
    for (const Hop& hop : c.hops) {
      std::string location = hop.location;
      if (location.starts_with("<url>")) location = server.Url() + location.substr(5);
      server.Redirect(hop.from, hop.status, location);
    }
    const UpdateRunResult result = RunUpdate(
        world.SourceAt(server.Url(), {}), [] { return false; }, progress, programs);
    EXPECT_EQ(result.problems, *c.problem ? std::vector<std::string>{c.problem} : std::vector<std::string>{});
    EXPECT_EQ(fs::exists(world.AppPath() / "a.dll"), *c.problem == '\0');
    EXPECT_EQ(ReadFile(world.AppPath() / "ZAdede.exe"), "new main program");
  }
}

// A clinic behind a proxy: the environment's proxy variables are used as curl
// defines them. The logging proxy serves the update folder for a host that
// only it knows; a proxy that asks for a login fails the files, saying so.
TEST(UpdateRunTest, DownloadsGoThroughTheEnvironmentsProxy) {
  struct ProxyCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> variables;  // "<logging>", "<login>": the proxies
    bool throughLoggingProxy;                                    // else straight from nginx
    const char* problem;  // the first problem; empty when the release is installed
  } cases[] = {
      {"http_proxy", {{"http_proxy", "<logging>"}}, true, ""},
      {"ALL_PROXY", {{"ALL_PROXY", "<logging>"}}, true, ""},
      {"a proxy that asks for a login",
       {{"http_proxy", "<login>"}},
       false,
       "update.exe: its signature update.exe.minisig could not be downloaded: the proxy asks for a login (407), and "
       "no proxy login is configured"},
      {"NO_PROXY names the server", {{"http_proxy", "<login>"}, {"NO_PROXY", "127.0.0.1"}}, false, ""},
  };
  for (const ProxyCase& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    RecordingPrograms programs;
    ProgressAccounting progress;
    world.Prepare({.name = c.name, .manifest = kOneFileManifest, .published = {{"a.dl_", "A"}}});
    test_support::FaultServer logging(test_support::Fault::kNotFound, world.Folder().Path(), "");
    test_support::FaultServer login(test_support::Fault::kProxyLogin);
    std::vector<std::pair<std::string, std::string>> variables = c.variables;
    for (auto& [name, value] : variables) {
      if (value == "<logging>") value = logging.Url();
      if (value == "<login>") value = login.Url();
    }
    const test_support::ScopedEnvironment environment(variables);
    // update.invalid is known to the logging proxy only.
    const UpdateRunResult result = RunUpdate(
        c.throughLoggingProxy ? world.SourceAt("http://update.invalid/", {}) : world.Source(), [] { return false; },
        progress, programs);
    if (*c.problem == '\0') {
      EXPECT_TRUE(result.problems.empty()) << result.problems.front();
      EXPECT_EQ(ReadFile(world.AppPath() / "a.dll"), "A");
      EXPECT_EQ(ReadFile(world.AppPath() / "ZAdede.exe"), "new main program");
    } else {
      ASSERT_FALSE(result.problems.empty());
      EXPECT_EQ(result.problems.front(), c.problem);
      EXPECT_EQ(ReadFile(world.AppPath() / "ZAdede.exe"), "old main program");
    }
    const std::vector<std::string> logged = logging.RequestLines();
    if (c.throughLoggingProxy) {
      EXPECT_NE(std::find(logged.begin(), logged.end(), "GET http://update.invalid/a.dl_ HTTP/1.1"), logged.end());
    } else {
      EXPECT_TRUE(logged.empty());
    }
  }
}

// A record that cannot be written lets nothing in that it would have to
// remember: an older release served later could otherwise replace it.
TEST(UpdateRunTest, NothingIsInstalledWhoseSignatureCannotBeRecorded) {
  World world;
  RecordingPrograms programs;
  ProgressAccounting progress;
  const char* manifest = "[UPfile1]\r\nUPfile1=a.dl_\r\n[hz1]\r\nhz1=dll\r\n";
  world.Prepare({.name = "unwritable record",
                 .manifest = manifest,
                 .published = {{"a.dl_", "A"}},
                 .before = {{"QlUpdate.state.new/x/", ""}}});  // where the record's new copy is written
  const UpdateRunResult result = RunUpdate(
      world.Source(), [] { return true; }, progress, programs);
  EXPECT_EQ(ReadFile(world.AppPath() / "update.exe"), "old update program");
  EXPECT_EQ(ReadFile(world.AppPath() / "ZAdede.exe"), "old main program");
  EXPECT_FALSE(fs::exists(world.AppPath() / "a.dll"));
  EXPECT_FALSE(fs::exists(world.AppPath() / "a.dl_"));
  EXPECT_FALSE(fs::exists(world.AppPath() / "QlUpdate.state"));
  ASSERT_EQ(result.problems.size(), 3u);
  for (const std::string& problem : result.problems) {
    EXPECT_NE(problem.find("verified, but not taken: QlUpdate.state in the installation folder could not be written"),
              std::string::npos)
        << problem;
  }
  // The installed programs were not verified by this run: nothing is started.
  EXPECT_EQ(programs.calls,
            (std::vector<std::string>{"stop+wait Update.exe", "stop+wait ZAdede.exe", "stop QlUpdate.exe"}));
  EXPECT_EQ(result.message,
            "未能取得通过校验的update.exe和ZAdede.exe,原有的update.exe和ZAdede.exe均保持不变,未启动任何程序。"
            "没有安装任何升级文件。");
}

// A listed file large enough to be cut: its bytes, 60% of them, and the
// server's requests for it.
const std::string kCutFile = [] {
  std::string bytes(100'000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 23);
  return bytes;
}();
const std::string kCutAt = std::to_string(kCutFile.size() * 6 / 10);

std::vector<std::string> HeadsFor(const test_support::FaultServer& server, const std::string& name) {
  std::vector<std::string> heads;
  for (const std::string& head : server.RequestHeads()) {
    if (head.starts_with("GET /" + name + " ")) heads.push_back(head);
  }
  return heads;
}

bool AsksForRangeFrom(const std::string& head, const std::string& first) {
  return head.find("\r\nRange: bytes=" + first + "-\r\n") != std::string::npos &&
         head.find(std::string("\r\nIf-Range: ") + test_support::kFileETag + "\r\n") != std::string::npos;
}

// A transfer cut at 60% is asked again for the rest (Range, If-Range), in
// the same run; a server that answers with the whole file starts it over.
TEST(UpdateRunTest, ACutTransferIsResumedOrStartedOverInTheSameRun) {
  struct ResumeCase {
    const char* name;
    test_support::Fault fault;
    std::int64_t bodyBytesOfTheFile;  // what the server sent of a.dl_ in all
  } cases[] = {
      {"the server resumes", test_support::Fault::kCutOnce, static_cast<std::int64_t>(kCutFile.size())},
      {"the server ignores the range", test_support::Fault::kIgnoresRange,
       static_cast<std::int64_t>(kCutFile.size() * 16 / 10)},
  };
  for (const ResumeCase& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    RecordingPrograms programs;
    ProgressAccounting progress;
    world.Prepare({.name = c.name, .manifest = kOneFileManifest, .published = {{"a.dl_", kCutFile}}});
    test_support::FaultServer server(c.fault, world.Folder().Path(), "a.dl_");
    const UpdateRunResult result = RunUpdate(
        world.SourceAt(server.Url(), {}), [] { return false; }, progress, programs);
    EXPECT_TRUE(result.problems.empty()) << result.problems.front();
    EXPECT_EQ(ReadFile(world.AppPath() / "a.dll"), kCutFile);
    const std::vector<std::string> heads = HeadsFor(server, "a.dl_");
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_EQ(heads[0].find("Range:"), std::string::npos);
    EXPECT_TRUE(AsksForRangeFrom(heads[1], kCutAt)) << heads[1];
    // Besides a.dl_ only the two small programs and three signatures.
    EXPECT_GE(server.BodyBytesSent(), c.bodyBytesOfTheFile);
    EXPECT_LT(server.BodyBytesSent(), c.bodyBytesOfTheFile + 2000);
    Tree tree = TreeOf(world.Root());
    tree.erase("install/QlUpdate.state");
    EXPECT_EQ(tree, world.Expected({.name = c.name, .manifest = kOneFileManifest, .after = {{"a.dll", kCutFile}}}));
    EXPECT_EQ(programs.calls, kStartUpdate);
  }
}

// A part kept from before (a run killed, a connection that stayed down) is
// resumed by the next run; a part that turns out to be of another file (a
// server whose ETag missed a change) fails the signature and the file is
// fetched whole once more. The part of a file no longer listed goes.
TEST(UpdateRunTest, AKeptPartIsResumedAndOneOfAnotherFileIsFetchedWholeAgain) {
  std::string otherFile = kCutFile;
  otherFile[10] = '!';
  struct KeptCase {
    const char* name;
    std::string kept;              // the part in AppDir before the run
    std::vector<bool> rangeAsked;  // per request of a.dl_: asked for the rest
  } cases[] = {
      {"a part of the same file", kCutFile.substr(0, kCutFile.size() * 6 / 10), {true}},
      {"a part of another file", otherFile.substr(0, kCutFile.size() * 6 / 10), {true, false}},
  };
  for (const KeptCase& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    RecordingPrograms programs;
    ProgressAccounting progress;
    world.Prepare({.name = c.name, .manifest = kOneFileManifest, .published = {{"a.dl_", kCutFile}}});
    WriteFile(PartialNameFor(world.AppPath() / "a.dl_", test_support::kFileETag), c.kept);
    // A part of a file the release no longer lists is of no use any more.
    WriteFile(PartialNameFor(world.AppPath() / "gone.dl_", test_support::kFileETag), "gone");
    test_support::FaultServer server(test_support::Fault::kNotFound, world.Folder().Path(), "");
    const UpdateRunResult result = RunUpdate(
        world.SourceAt(server.Url(), {}), [] { return false; }, progress, programs);
    EXPECT_TRUE(result.problems.empty()) << result.problems.front();
    EXPECT_EQ(ReadFile(world.AppPath() / "a.dll"), kCutFile);
    const std::vector<std::string> heads = HeadsFor(server, "a.dl_");
    ASSERT_EQ(heads.size(), c.rangeAsked.size());
    for (std::size_t i = 0; i < heads.size(); ++i) {
      EXPECT_EQ(AsksForRangeFrom(heads[i], kCutAt), c.rangeAsked[i]) << heads[i];
    }
    Tree tree = TreeOf(world.Root());
    tree.erase("install/QlUpdate.state");
    EXPECT_EQ(tree, world.Expected({.name = c.name, .manifest = kOneFileManifest, .after = {{"a.dll", kCutFile}}}));
  }
}

// A second run of the same release asks the server for signatures only;
// what it leaves is what fetching every file again would have left: the
// listed file without sub-folder beside its installed copy under its server
// name, the one in a sub-folder only there. The bars end full as before.
TEST(UpdateRunTest, AnUnchangedReleaseIsNotFetchedAgain) {
  World world;
  RecordingPrograms programs;
  ProgressAccounting progress;
  const char* manifest =
      "[UPfile1]\r\nUPfile1=a.dl_\r\n[hz1]\r\nhz1=dll\r\n"
      "[UPfile2]\r\nUPfile2=b.tx_\r\n[path2]\r\npath2=sub\\\r\n[hz2]\r\nhz2=txt\r\n";
  world.Prepare({.name = "unchanged",
                 .manifest = manifest,
                 .published = {{"a.dl_", "A"}, {"b.tx_", "B"}},
                 .before = {{"sub/", ""}}});
  RunUpdate(
      world.Source(), [] { return false; }, progress, programs);
  ASSERT_EQ(ReadFile(world.AppPath() / "a.dll"), "A");
  ASSERT_EQ(ReadFile(world.AppPath() / "sub" / "b.txt"), "B");

  // The second run finds the installed files; the third also the copy.
  for (const char* run : {"second run", "third run"}) {
    SCOPED_TRACE(run);
    test_support::FaultServer server(test_support::Fault::kNotFound, world.Folder().Path(), "");
    programs.calls.clear();
    const UpdateRunResult result = RunUpdate(
        world.SourceAt(server.Url(), {}), [] { return false; }, progress, programs);
    EXPECT_TRUE(result.problems.empty()) << result.problems.front();
    EXPECT_EQ(server.RequestLines(),
              (std::vector<std::string>{"GET /update.exe.minisig HTTP/1.1", "GET /ZAdede.exe.minisig HTTP/1.1",
                                        "GET /a.dl_.minisig HTTP/1.1", "GET /b.tx_.minisig HTTP/1.1"}));
    Tree tree = TreeOf(world.Root());
    tree.erase("install/QlUpdate.state");
    EXPECT_EQ(tree, world.Expected({.name = run,
                                    .manifest = manifest,
                                    .after = {{"a.dll", "A"}, {"a.dl_", "A"}, {"sub/", kFolder}, {"sub/b.txt", "B"}}}));
    EXPECT_EQ(programs.calls, kStartUpdate);
    EXPECT_EQ(progress.WorkDone(), 60);  // four files shown as transferred
    EXPECT_EQ(progress.OverallBarPosition(), 100);
  }
}

// A program held open past the wait (a scanner that keeps ZAdede.exe): both
// installed programs stay and nothing starts; the next run puts the kept
// verified programs in place without fetching their bodies again.
TEST(UpdateRunTest, HeldProgramsAreReplacedBothOrNeither) {
  World world;
  RecordingPrograms programs;
  ProgressAccounting progress;
  world.Prepare({.name = "held", .manifest = kOneFileManifest, .published = {{"a.dl_", "A"}}});
  UpdateSource source = world.Source();
  source.http.heldFileWait = std::chrono::milliseconds(300);
  FaultyFileOperations disk;
  disk.Fail(FileOperation::kReplace, "ZAdede.exe", DiskFault::kInUse);
  disk.SetHolders("Scanner (4711)");
  UpdateRunResult result = RunUpdate(
      source, [] { return true; }, progress, programs, disk);
  EXPECT_EQ(ReadFile(world.AppPath() / "update.exe"), "old update program");
  EXPECT_EQ(ReadFile(world.AppPath() / "ZAdede.exe"), "old main program");
  EXPECT_EQ(ReadFile(world.AppPath() / "a.dll"), "A");
  EXPECT_EQ(ReadFile(world.AppPath() / "update.exe.verified-new"), "new update program");
  EXPECT_EQ(ReadFile(world.AppPath() / "ZAdede.exe.verified-new"), "new main program");
  EXPECT_FALSE(fs::exists(world.AppPath() / "update.exe.replaced"));
  EXPECT_EQ(programs.calls,
            (std::vector<std::string>{"stop+wait Update.exe", "stop+wait ZAdede.exe", "stop QlUpdate.exe"}));
  // "ZAdede.exe", followed by the program holding it where the system
  // names it.
  ASSERT_EQ(result.heldFiles.size(), 1u);
  const std::string held = result.heldFiles[0];
  EXPECT_EQ(held, "ZAdede.exe (held by Scanner (4711))");
  EXPECT_EQ(result.programs, ProgramsVerdict::kKept);
  EXPECT_EQ(result.problems, std::vector<std::string>{"ZAdede.exe: could not be replaced: " + held +
                                                      " is in use by another program; the installed update.exe and "
                                                      "ZAdede.exe stay, nothing was started, and the verified new "
                                                      "programs are kept for the next run"});
  EXPECT_EQ(result.message, held +
                                "正被其他程序占用,未能更新。原有的update.exe和ZAdede.exe均保持不变,未启动任何程序;"
                                "已校验的新程序已保留,关闭占用文件的程序后再次升级即可完成。");

  // Only the signatures are left on the server.
  fs::remove(world.Folder().Path() / "update.exe");
  fs::remove(world.Folder().Path() / "ZAdede.exe");
  programs.calls.clear();
  result = RunUpdate(
      source, [] { return true; }, progress, programs);
  EXPECT_EQ(ReadFile(world.AppPath() / "update.exe"), "new update program");
  EXPECT_EQ(ReadFile(world.AppPath() / "ZAdede.exe"), "new main program");
  EXPECT_FALSE(fs::exists(world.AppPath() / "update.exe.verified-new"));
  EXPECT_FALSE(fs::exists(world.AppPath() / "ZAdede.exe.verified-new"));
  EXPECT_FALSE(fs::exists(world.AppPath() / "ZAdede.exe.replaced"));
  EXPECT_EQ(programs.calls, (std::vector<std::string>{"stop+wait Update.exe", "stop+wait ZAdede.exe",
                                                      "start update.exe", "start ZAdede.exe", "stop QlUpdate.exe"}));
  EXPECT_TRUE(result.message.empty()) << result.message;
}

// Held for the first three tries, as a scanner holds a file it checks: the
// run waits for it.
TEST(UpdateRunTest, AProgramHeldForAWhileIsWaitedFor) {
  World world;
  RecordingPrograms programs;
  ProgressAccounting progress;
  world.Prepare({.name = "held a moment"});
  FaultyFileOperations disk;
  disk.Fail(FileOperation::kReplace, "ZAdede.exe", DiskFault::kInUse, 3);
  const UpdateRunResult result = RunUpdate(
      world.Source(), [] { return true; }, progress, programs, disk);
  EXPECT_EQ(ReadFile(world.AppPath() / "update.exe"), "new update program");
  EXPECT_EQ(ReadFile(world.AppPath() / "ZAdede.exe"), "new main program");
  EXPECT_TRUE(result.problems.empty()) << result.problems.front();
  EXPECT_EQ(programs.calls, (std::vector<std::string>{"stop+wait Update.exe", "stop+wait ZAdede.exe",
                                                      "start update.exe", "start ZAdede.exe", "stop QlUpdate.exe"}));
}

// A listed file's download target held open is named as in use; the rest of
// the release goes ahead.
TEST(UpdateRunTest, AHeldListedFileIsNamedAsInUse) {
  World world;
  RecordingPrograms programs;
  ProgressAccounting progress;
  world.Prepare({.name = "held file",
                 .manifest = kOneFileManifest,
                 .published = {{"a.dl_", "A"}},
                 .before = {{"a.dl_", "left by an earlier run"}}});
  UpdateSource source = world.Source();
  source.http.heldFileWait = std::chrono::milliseconds(200);
  FaultyFileOperations disk;
  disk.Fail(FileOperation::kReplace, "a.dl_", DiskFault::kInUse);
  disk.SetHolders("Scanner (4711)");
  const UpdateRunResult result = RunUpdate(
      source, [] { return false; }, progress, programs, disk);
  ASSERT_EQ(result.heldFiles.size(), 1u);
  const std::string held = result.heldFiles[0];
  EXPECT_EQ(held, "a.dl_ (held by Scanner (4711))");
  EXPECT_EQ(ReadFile(world.AppPath() / "a.dl_"), "left by an earlier run");
  EXPECT_EQ(result.problems,
            std::vector<std::string>{"a.dl_: could not be saved: " + held + " in " +
                                     common::PathToUtf8(world.AppPath()) + " is in use by another program"});
  EXPECT_EQ(result.message, held + "正被其他程序占用,未能更新。");
  EXPECT_FALSE(fs::exists(world.AppPath() / "a.dll"));
  EXPECT_EQ(ReadFile(world.AppPath() / "ZAdede.exe"), "new main program");
  EXPECT_EQ(programs.calls, kStartUpdate);
}

const char kSubFolderManifest[] = "[UPfile1]\r\nUPfile1=b.tx_\r\n[path1]\r\npath1=sub\\\r\n[hz1]\r\nhz1=txt\r\n";

// The names of the temporary files below `root`.
std::vector<std::string> TemporaryFiles(const fs::path& root) {
  std::vector<std::string> found;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (item.path().string().ends_with(".qlupdate-part")) found.push_back(item.path().string());
  }
  return found;
}

TEST(UpdateRunTest, ACopyIntoAFullDiskLeavesNoPartOfTheFile) {
#ifdef _WIN32
  GTEST_SKIP() << "a small disk of its own is mounted with the POSIX mount command";
#else
  World world;
  // AppDir on a small file system of its own.
  const test_support::MountedTmpfs disk(world.AppPath(), "48m");
  if (!disk.Mounted()) GTEST_SKIP() << "a 48 MB tmpfs could not be mounted here (mounting needs root)";
  RecordingPrograms programs;
  ProgressAccounting progress;
  const std::string big(30'000'000, 'b');
  world.Prepare(
      {.name = "disk full", .manifest = kSubFolderManifest, .published = {{"b.tx_", big}}, .before = {{"sub/", ""}}});
  const UpdateRunResult result = RunUpdate(
      world.Source(), [] { return false; }, progress, programs);
  // 30 MB downloaded and moved to b.txt fit; a second 30 MB for the copy do not.
  EXPECT_FALSE(fs::exists(world.AppPath() / "sub" / "b.txt"));
  EXPECT_EQ(fs::file_size(world.AppPath() / "b.txt"), big.size());  // the source is kept whole
  EXPECT_TRUE(TemporaryFiles(world.AppPath()).empty());
  ASSERT_EQ(result.problems.size(), 1u);
  EXPECT_NE(result.problems[0].find("b.tx_ (entry 1): could not be copied into sub\\"), std::string::npos)
      << result.problems[0];
  EXPECT_EQ(result.installedFiles, 0);
#endif
}

// The disk refusing one step of the install phase: the step's file is
// named among the problems, nothing half-written is left under a name the
// programs use, and the rest of the run goes on.
TEST(UpdateRunTest, ADiskThatRefusesAStepFailsOnlyThatFile) {
  struct DiskCase {
    const char* name;
    const char* manifest;
    FileOperation operation;
    const char* file;
    DiskFault fault;
    int tries;
    Tree after;  // AppDir after the run, besides Update.txt and QlUpdate.state
    std::vector<std::string> problems;
    const char* message;
    bool started;  // update.exe is started
  };
  const Tree newPrograms{{"update.exe", "new update program"}, {"ZAdede.exe", "new main program"}};
  const auto with = [](Tree files, const Tree& programs) {
    files.insert(programs.begin(), programs.end());
    return files;
  };
  const DiskCase cases[] = {
      {"the disk full during the copy into the sub-folder",
       kSubFolderManifest,
       FileOperation::kCopy,
       "b.txt",
       DiskFault::kDiskFull,
       kEveryTry,
       with({{"sub/", kFolder}, {"b.txt", "B"}}, newPrograms),
       {"b.tx_ (entry 1): could not be copied into sub\\ (is the disk full?); it stays as <AppDir>b.txt"},
       "",
       true},
      {"the copy into the sub-folder comes out changed",
       kSubFolderManifest,
       FileOperation::kCopy,
       "b.txt",
       DiskFault::kChanged,
       kEveryTry,
       with({{"sub/", kFolder}, {"b.txt", "B"}}, newPrograms),
       {"b.tx_ (entry 1): not installed in sub\\: its copy there is not what the signature vouches for; it stays as "
        "<AppDir>b.txt"},
       "",
       true},
      {"the copied file held for two tries before its delete",
       kSubFolderManifest,
       FileOperation::kDelete,
       "b.txt",
       DiskFault::kInUse,
       2,
       with({{"sub/", kFolder}, {"sub/b.txt", "B"}}, newPrograms),
       {},
       "",
       true},
      {"access to the final name denied: the file keeps its server name",
       kOneFileManifest,
       FileOperation::kMove,
       "a.dll",
       DiskFault::kDenied,
       kEveryTry,
       with({{"a.dl_", "A"}}, newPrograms),
       {},
       "",
       true},
      {"a listed file held past the wait",
       kOneFileManifest,
       FileOperation::kMove,
       "a.dl_",
       DiskFault::kInUse,
       kEveryTry,
       with({{"a.dl_", "A"}}, newPrograms),
       {"a.dl_ (entry 1): could not be installed: a.dl_ (held by Scanner (4711)) is in use by another program"},
       "a.dl_ (held by Scanner (4711))正被其他程序占用,未能更新。",
       true},
      {"access to update.exe denied: both programs stay, nothing starts",
       kOneFileManifest,
       FileOperation::kReplace,
       "update.exe",
       DiskFault::kDenied,
       kEveryTry,
       {{"a.dll", "A"},
        {"update.exe", "old update program"},
        {"ZAdede.exe", "old main program"},
        {"update.exe.verified-new", "new update program"},
        {"ZAdede.exe.verified-new", "new main program"}},
       {"update.exe: could not be replaced; the installed update.exe and ZAdede.exe stay, nothing was started, and the "
        "verified new programs are kept for the next run"},
       "新的update.exe和ZAdede.exe未能放入安装文件夹。原有的update.exe和ZAdede.exe均保持不变,未启动任何程序;"
       "已校验的新程序已保留,关闭占用文件的程序后再次升级即可完成。",
       false},
  };
  for (const DiskCase& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    RecordingPrograms programs;
    ProgressAccounting progress;
    const std::string content = c.manifest == kSubFolderManifest ? "B" : "A";
    world.Prepare({.name = c.name,
                   .manifest = c.manifest,
                   .published = {{c.manifest == kSubFolderManifest ? "b.tx_" : "a.dl_", content}},
                   .before = {{"sub/", ""}}});
    UpdateSource source = world.Source();
    source.http.heldFileWait = std::chrono::milliseconds(300);
    FaultyFileOperations disk;
    disk.Fail(c.operation, c.file, c.fault, c.tries);
    disk.SetHolders("Scanner (4711)");
    const UpdateRunResult result = RunUpdate(
        source, [] { return false; }, progress, programs, disk);
    Tree tree = TreeOf(world.AppPath());
    tree.erase("QlUpdate.state");
    tree.erase("Update.txt");
    Tree expected = c.after;
    expected.emplace("sub/", kFolder);
    EXPECT_EQ(tree, expected);
    std::vector<std::string> problems = c.problems;
    for (std::string& problem : problems) {
      const std::string_view kept = "<AppDir>b.txt";
      if (const auto at = problem.find(kept); at != std::string::npos) {
        problem.replace(at, kept.size(), common::PathToUtf8(world.AppPath() / "b.txt"));
      }
    }
    EXPECT_EQ(result.problems, problems);
    EXPECT_EQ(result.message, c.message);
    const std::vector<std::string> nothingStarted = {"stop+wait Update.exe", "stop+wait ZAdede.exe",
                                                     "stop QlUpdate.exe"};
    EXPECT_EQ(programs.calls, c.started ? kStartUpdate : nothingStarted);
  }
}

TEST(UpdateRunTest, ARunKilledDuringItsCopyIsMadeGoodByTheNextRun) {
  World world;
  RecordingPrograms programs;
  ProgressAccounting progress;
  std::string big(1'000'000, 'k');
  big.back() = 'e';
  world.Prepare(
      {.name = "killed", .manifest = kSubFolderManifest, .published = {{"b.tx_", big}}, .before = {{"sub/", ""}}});
  const fs::path sub = world.AppPath() / "sub";
  // Killed half-way through the copy into the sub-folder.
  FaultyFileOperations killedDisk;
  killedDisk.Fail(FileOperation::kCopy, "b.txt", DiskFault::kKilled);
  EXPECT_THROW(RunUpdate(
                   world.Source(), [] { return false; }, progress, programs, killedDisk),
               test_support::ProcessKilled);
  EXPECT_EQ(TemporaryFiles(sub).size(), 1u);  // only a temporary name has part of it
  EXPECT_FALSE(fs::exists(sub / "b.txt"));

  const UpdateRunResult result = RunUpdate(
      world.Source(), [] { return false; }, progress, programs);
  EXPECT_TRUE(result.problems.empty()) << result.problems.front();
  EXPECT_EQ(fs::file_size(sub / "b.txt"), big.size());
  EXPECT_EQ(ReadFile(sub / "b.txt").back(), 'e');
  EXPECT_FALSE(fs::exists(sub / "b.tx_"));
  EXPECT_TRUE(TemporaryFiles(world.AppPath()).empty());
  // The killed run's b.txt in AppDir is not this run's to delete.
  EXPECT_EQ(fs::file_size(world.AppPath() / "b.txt"), big.size());
}

// One of the programs cannot be had: neither replaces its installed one, a
// verified new one stays staged for a later run, and nothing is started.
TEST(UpdateRunTest, AProgramThatCannotBeHadKeepsBothInstalledOnes) {
  struct MissingCase {
    const char* name;
    const char* faulty;   // the request of the fault server that fails
    const char* problem;  // the run's one problem
  } cases[] = {
      {"ZAdede.exe not found", "ZAdede.exe", "ZAdede.exe: could not be downloaded: the server answered 404"},
      {"its signature not found", "ZAdede.exe.minisig",
       "ZAdede.exe: its signature ZAdede.exe.minisig could not be downloaded: the server answered 404"},
  };
  for (const MissingCase& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    RecordingPrograms programs;
    ProgressAccounting progress;
    world.Prepare({.name = c.name});
    test_support::FaultServer server(test_support::Fault::kNotFound, world.Folder().Path(), c.faulty);
    const UpdateRunResult result = RunUpdate(
        world.SourceAt(server.Url(), {}), [] { return true; }, progress, programs);
    EXPECT_EQ(result.problems, std::vector<std::string>{c.problem});
    EXPECT_EQ(result.programs, ProgramsVerdict::kNotObtained);
    Tree tree = TreeOf(world.AppPath());
    tree.erase("QlUpdate.state");
    EXPECT_EQ(tree, (Tree{{"Update.txt", ""},
                          {"update.exe", "old update program"},
                          {"ZAdede.exe", "old main program"},
                          {"update.exe.verified-new", "new update program"}}));
    EXPECT_EQ(programs.calls,
              (std::vector<std::string>{"stop+wait Update.exe", "stop+wait ZAdede.exe", "stop QlUpdate.exe"}));
    EXPECT_EQ(result.message,
              "未能取得通过校验的ZAdede.exe,原有的update.exe和ZAdede.exe均保持不变,未启动任何程序。"
              "没有安装任何升级文件。");
  }
}

// A run that cannot reach the server starts the installed pair when each
// program still is the file whose signature the record kept for it when it
// was put in place; a program changed since is not started.
TEST(UpdateRunTest, WithoutTheServerTheProgramsTheRecordVouchesForStart) {
  struct OfflineCase {
    const char* name;
    const char* changedUpdate;  // written over the installed update.exe after the first run; empty: none
    std::vector<std::string> calls;
    std::vector<std::string> problems;  // besides the four files not obtained
    const char* started;                // in the message
  } cases[] = {
      {"both as installed",
       "",
       {"stop+wait Update.exe", "stop+wait ZAdede.exe", "start update.exe", "start ZAdede.exe", "stop QlUpdate.exe"},
       {},
       "update.exe和ZAdede.exe"},
      {"update.exe changed since",
       "EVIL",
       {"stop+wait Update.exe", "stop+wait ZAdede.exe", "start ZAdede.exe", "stop QlUpdate.exe"},
       {"update.exe: not started: it is not the file its signature vouches for"},
       "ZAdede.exe"},
  };
  for (const OfflineCase& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    RecordingPrograms programs;
    ProgressAccounting progress;
    world.Prepare({.name = c.name});
    RunUpdate(
        world.Source(), [] { return true; }, progress, programs);
    ASSERT_EQ(ReadFile(world.AppPath() / "update.exe"), "new update program");
    if (*c.changedUpdate) WriteFile(world.AppPath() / "update.exe", c.changedUpdate);

    programs.calls.clear();
    test_support::FaultServer gone(test_support::Fault::kNotFound);
    const UpdateRunResult result = RunUpdate(
        world.SourceAt(gone.Url(), {}), [] { return true; }, progress, programs);
    EXPECT_EQ(result.programs, ProgramsVerdict::kNotObtained);
    EXPECT_EQ(programs.calls, c.calls);
    ASSERT_EQ(result.problems.size(), 2 + c.problems.size());
    EXPECT_EQ(std::vector<std::string>(result.problems.begin() + 1, result.problems.end() - 1), c.problems);
    EXPECT_EQ(result.message,
              std::string("未能取得通过校验的update.exe和ZAdede.exe,原有的update.exe和ZAdede.exe均保持不变,"
                          "已启动原有的") +
                  c.started + "。没有安装任何升级文件。");
  }
}

// A run killed during the swap leaves its journal; the next run first puts
// the installed programs back, so the pair is never mixed, whether it then
// gets the release or not.
TEST(UpdateRunTest, ASwapCutShortIsUndoneByTheNextRunFirst) {
  struct CutCase {
    const char* name;
    const char* killedAt;  // the replace naming this file ends the process
    int passing;           // replaces naming it that come first (the download's own)
  } cases[] = {
      {"killed moving ZAdede.exe aside", "ZAdede.exe.replaced", 0},
      {"killed putting the new ZAdede.exe in place", "ZAdede.exe.verified-new", 1},
  };
  for (const CutCase& c : cases) {
    for (const bool serverUp : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (serverUp ? ", the release served again" : ", the server gone"));
      World world;
      RecordingPrograms programs;
      ProgressAccounting progress;
      world.Prepare({.name = c.name});
      FaultyFileOperations killed;
      killed.Fail(FileOperation::kReplace, c.killedAt, DiskFault::kKilled, kEveryTry, c.passing);
      EXPECT_THROW(RunUpdate(
                       world.Source(), [] { return false; }, progress, programs, killed),
                   test_support::ProcessKilled);
      ASSERT_TRUE(fs::exists(world.AppPath() / "QlUpdate.swap"));

      programs.calls.clear();
      test_support::FaultServer gone(test_support::Fault::kNotFound);
      const UpdateRunResult result = RunUpdate(
          serverUp ? world.Source() : world.SourceAt(gone.Url(), {}), [] { return false; }, progress, programs);
      Tree tree = TreeOf(world.AppPath());
      tree.erase("QlUpdate.state");
      tree.erase("Update.txt");
      if (serverUp) {
        EXPECT_TRUE(result.problems.empty()) << result.problems.front();
        EXPECT_EQ(tree, (Tree{{"update.exe", "new update program"}, {"ZAdede.exe", "new main program"}}));
        EXPECT_EQ(programs.calls, kStartUpdate);
      } else {
        EXPECT_EQ(tree, (Tree{{"update.exe", "old update program"},
                              {"ZAdede.exe", "old main program"},
                              {"update.exe.verified-new", "new update program"},
                              {"ZAdede.exe.verified-new", "new main program"}}));
        EXPECT_EQ(programs.calls,
                  (std::vector<std::string>{"stop+wait Update.exe", "stop+wait ZAdede.exe", "stop QlUpdate.exe"}));
        EXPECT_EQ(result.programs, ProgramsVerdict::kNotObtained);
      }
    }
  }
}

// A failed swap whose undo fails too: the message says what is installed
// now, nothing starts, and the next run puts it right before anything else.
TEST(UpdateRunTest, ASwapThatCannotBeUndoneSaysWhatIsInstalled) {
  World world;
  RecordingPrograms programs;
  ProgressAccounting progress;
  world.Prepare({.name = "undo fails"});
  FaultyFileOperations disk;
  // The downloads land; the new ZAdede.exe cannot go in; the new update.exe
  // goes in, then cannot go back.
  disk.Fail(FileOperation::kReplace, "ZAdede.exe.verified-new", DiskFault::kDenied, kEveryTry, 1);
  disk.Fail(FileOperation::kReplace, "update.exe.verified-new", DiskFault::kDenied, kEveryTry, 2);
  UpdateRunResult result = RunUpdate(
      world.Source(), [] { return true; }, progress, programs, disk);
  EXPECT_EQ(result.programs, ProgramsVerdict::kMixed);
  EXPECT_EQ(ReadFile(world.AppPath() / "update.exe"), "new update program");
  EXPECT_FALSE(fs::exists(world.AppPath() / "ZAdede.exe"));
  EXPECT_EQ(result.message,
            "新的update.exe和ZAdede.exe未能放入安装文件夹,原有的程序也未能全部复原:现在update.exe为新版本、"
            "ZAdede.exe缺失。未启动任何程序;再次升级时将先复原这两个程序。");
  EXPECT_EQ(result.problems,
            (std::vector<std::string>{
                "update.exe: could not be put back as it was; the next run puts the programs back before anything else",
                "ZAdede.exe: could not be replaced; the installed update.exe and ZAdede.exe stay, nothing was started, "
                "and the verified new programs are kept for the next run"}));
  EXPECT_EQ(programs.calls,
            (std::vector<std::string>{"stop+wait Update.exe", "stop+wait ZAdede.exe", "stop QlUpdate.exe"}));

  programs.calls.clear();
  result = RunUpdate(
      world.Source(), [] { return true; }, progress, programs);
  EXPECT_TRUE(result.problems.empty()) << result.problems.front();
  EXPECT_EQ(ReadFile(world.AppPath() / "update.exe"), "new update program");
  EXPECT_EQ(ReadFile(world.AppPath() / "ZAdede.exe"), "new main program");
  EXPECT_FALSE(fs::exists(world.AppPath() / "QlUpdate.swap"));
  EXPECT_EQ(programs.calls, (std::vector<std::string>{"stop+wait Update.exe", "stop+wait ZAdede.exe",
                                                      "start update.exe", "start ZAdede.exe", "stop QlUpdate.exe"}));
}

// An exception that cuts the download phase short is named; the run ends
// as any run, starting nothing it did not verify.
TEST(UpdateRunTest, ADownloadPhaseCutShortIsAProblem) {
  World world;
  RecordingPrograms programs;
  ProgressAccounting progress;
  world.Prepare({.name = "cut short", .before = {{"a.dl_.0123abcd.qlupdate-part", "left"}}});
  FaultyFileOperations disk;
  disk.Fail(FileOperation::kDelete, "a.dl_.0123abcd.qlupdate-part", DiskFault::kOutOfMemory);
  const UpdateRunResult result = RunUpdate(
      world.Source(), [] { return true; }, progress, programs, disk);
  EXPECT_TRUE(StoppedEarly(result));
  EXPECT_EQ(result.problems, std::vector<std::string>{"the download phase stopped early: std::bad_alloc"});
  EXPECT_EQ(result.message,
            "未能取得通过校验的update.exe和ZAdede.exe,原有的update.exe和ZAdede.exe均保持不变,未启动任何程序。"
            "没有安装任何升级文件。");
  EXPECT_EQ(programs.calls,
            (std::vector<std::string>{"stop+wait Update.exe", "stop+wait ZAdede.exe", "stop QlUpdate.exe"}));
}

// Windows: another program holds a copy of the genuine update.exe open at
// its staging name, so it could write it after a check. It is never used:
// the program cannot be had, both installed ones stay, nothing starts.
TEST(UpdateRunTest, AStagedProgramAnotherProgramHoldsIsNotUsed) {
#ifndef _WIN32
  GTEST_SKIP() << "POSIX has no sharing modes: the file's owner is what counts there";
#else
  World world;
  RecordingPrograms programs;
  ProgressAccounting progress;
  world.Prepare({.name = "held staged"});
  const fs::path staged = world.AppPath() / "update.exe.verified-new";
  WriteFile(staged, "new update program");
  test_support::BusyFile busy(staged);
  if (!busy.Held()) GTEST_SKIP() << "the staged file could not be held";
  UpdateSource source = world.Source();
  source.http.heldFileWait = std::chrono::milliseconds(300);
  const UpdateRunResult result = RunUpdate(
      source, [] { return true; }, progress, programs);
  ASSERT_FALSE(result.problems.empty());
  EXPECT_EQ(result.problems[0].rfind("update.exe.verified-new: not used: it is held open by another program", 0), 0u)
      << result.problems[0];
  EXPECT_EQ(result.programs, ProgramsVerdict::kNotObtained);
  busy.Release();
  EXPECT_EQ(ReadFile(world.AppPath() / "update.exe"), "old update program");
  EXPECT_EQ(ReadFile(world.AppPath() / "ZAdede.exe"), "old main program");
  EXPECT_EQ(programs.calls,
            (std::vector<std::string>{"stop+wait Update.exe", "stop+wait ZAdede.exe", "stop QlUpdate.exe"}));
#endif
}

#ifndef _WIN32
uid_t OwnerOf(const fs::path& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 ? info.st_uid : static_cast<uid_t>(-1);
}
#endif

// Another user of the PC plants files in an installation folder that every
// user may write (sticky, as the charging program's folder often is): none
// of them is resumed into, installed, written through or started, and what
// is installed is the run's own.
TEST(UpdateRunTest, FilesAnotherUserPlantsAreNeverUsed) {
#ifdef _WIN32
  GTEST_SKIP() << test_support::OtherUser::Why();
#else
  if (!test_support::OtherUser::Available()) GTEST_SKIP() << test_support::OtherUser::Why();
  struct PlantCase {
    const char* name;
    const char* manifest;
    std::function<void(const fs::path& appDir, const fs::path& outside)> plant;  // run as the other user
    bool updateInstalled;               // update.exe stands in AppDir before the run
    bool started;                       // update.exe is started
    std::vector<std::string> problems;  // "<AppDir>" stands for the folder
  } cases[] = {
      {"a copy of the genuine update.exe at its staging name",
       "",
       [](const fs::path& appDir, const fs::path&) {
         WriteFile(appDir / "update.exe.verified-new", "new update program");
       },
       true,
       true,
       {"update.exe.verified-new: not used: it is owned by another user; removed"}},
      {"a part holding the genuine first bytes",
       kOneFileManifest,
       [](const fs::path& appDir, const fs::path&) {
         WriteFile(PartialNameFor(appDir / "a.dl_", test_support::kFileETag), kCutFile.substr(0, 20));
       },
       true,
       true,
       {"<part>: not resumed: it is owned by another user; removed"}},
      {"a link at a part's name",
       kOneFileManifest,
       [](const fs::path& appDir, const fs::path& outside) {
         fs::create_symlink(outside, PartialNameFor(appDir / "a.dl_", test_support::kFileETag));
       },
       true,
       true,
       {"<part>: not resumed: it is a link; removed"}},
      {"a link at the record's new copy",
       kOneFileManifest,
       [](const fs::path& appDir, const fs::path& outside) {
         fs::create_symlink(outside, appDir / "QlUpdate.state.new");
       },
       true,
       true,
       {}},
      {"the sub-folder an entry names",
       kSubFolderManifest,
       [](const fs::path& appDir, const fs::path&) { fs::create_directory(appDir / "sub"); },
       true,
       true,
       {"b.tx_ (entry 1): skipped: the folder <AppDir>/sub is owned by another user"}},
      {"an unsigned update.exe where none is installed, a folder at its staging name",
       "",
       [](const fs::path& appDir, const fs::path&) {
         WriteFile(appDir / "update.exe", "EVIL");
         fs::create_directory(appDir / "update.exe.verified-new");
       },
       false,
       false,
       {"update.exe.verified-new: not used: it is a folder; it could not be removed",
        "update.exe: could not be saved: the folder <AppDir> cannot be written"}},
  };
  for (const PlantCase& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    RecordingPrograms programs;
    ProgressAccounting progress;
    world.Prepare({.name = c.name, .manifest = c.manifest, .published = {{"a.dl_", kCutFile}, {"b.tx_", "B"}}});
    if (!c.updateInstalled) fs::remove(world.AppPath() / "update.exe");
    fs::permissions(world.Root(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(world.AppPath(), fs::perms::all | fs::perms::sticky_bit);
    const fs::path outside = world.Root() / "outside";
    test_support::OtherUser::Run([&] { c.plant(world.AppPath(), outside); });
    test_support::FaultServer server(test_support::Fault::kNotFound, world.Folder().Path(), "");
    const UpdateRunResult result = RunUpdate(
        world.SourceAt(server.Url(), {}), [] { return false; }, progress, programs);

    std::vector<std::string> problems = c.problems;
    for (std::string& problem : problems) {
      if (const auto at = problem.find("<AppDir>"); at != std::string::npos) {
        problem.replace(at, 8, common::PathToUtf8(world.AppPath()));
      }
      if (const auto at = problem.find("<part>"); at != std::string::npos) {
        problem.replace(
            at, 6, common::PathToUtf8(PartialNameFor(world.AppPath() / "a.dl_", test_support::kFileETag).filename()));
      }
    }
    EXPECT_EQ(result.problems, problems);
    EXPECT_FALSE(fs::exists(fs::symlink_status(outside)));
    for (const std::string& head : HeadsFor(server, "a.dl_")) {
      EXPECT_EQ(head.find("Range:"), std::string::npos) << head;  // nothing planted is resumed
    }
    for (const char* name : {"update.exe", "ZAdede.exe", "a.dll", "QlUpdate.state"}) {
      const fs::path file = world.AppPath() / name;
      if (fs::exists(file) && ReadFile(file) != "EVIL") {
        EXPECT_EQ(OwnerOf(file), geteuid()) << name;
      }
    }
    if (c.started) {
      EXPECT_EQ(ReadFile(world.AppPath() / "update.exe"), "new update program");
      EXPECT_EQ(programs.calls, kStartUpdate);
    } else {
      EXPECT_EQ(ReadFile(world.AppPath() / "update.exe"), "EVIL");
      EXPECT_EQ(programs.calls,
                (std::vector<std::string>{"stop+wait Update.exe", "stop+wait ZAdede.exe", "stop QlUpdate.exe"}));
      EXPECT_EQ(result.message,
                "未能取得通过校验的update.exe,原有的update.exe和ZAdede.exe均保持不变,未启动任何程序。"
                "没有安装任何升级文件。");
    }
    if (c.manifest == kOneFileManifest) {
      EXPECT_EQ(ReadFile(world.AppPath() / "a.dll"), kCutFile);
    }
    if (c.manifest == kSubFolderManifest) {
      EXPECT_FALSE(fs::exists(world.AppPath() / "sub" / "b.txt"));
    }
  }
#endif
}

}  // namespace
}  // namespace updater
