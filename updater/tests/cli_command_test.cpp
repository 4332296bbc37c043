#include "updater/cli/cli_command.h"

#include <gtest/gtest.h>

#include <sstream>

#include "updater/tests/recording_programs.h"
#include "updater/tests/test_support.h"

namespace updater {
namespace {

namespace fs = std::filesystem;
using test_support::ReadFile;
using test_support::RecordingPrograms;
using test_support::SignedFolder;
using test_support::TempFolder;
using test_support::WriteFile;

class CliCommandTest : public ::testing::Test {
 protected:
  void PublishRelease() {
    folder_.Publish("Update.txt",
                    "[date1]\r\ndate2=2008-3-5\r\n[ver]\r\nver1=V6.0\r\n"
                    "[UPfile1]\r\nUPfile1=a.dl_\r\n[hz1]\r\nhz1=dll\r\n");
    folder_.Publish("升级说明.txt", "notes");
    folder_.Publish("update.exe", "new update program");
    folder_.Publish("ZAdede.exe", "new main program");
    folder_.Publish("a.dl_", "A");
  }
  int Run(const std::vector<std::string>& args, const std::string& publicKey) {
    out_.str("");
    err_.str("");
    return RunCliCommand(args, {app_.Path(), folder_.Url(), PublicKey::Parse(publicKey), {}}, programs_, out_, err_);
  }
  int Run(const std::vector<std::string>& args) { return Run(args, folder_.Key().PublicKey()); }

  TempFolder app_;
  SignedFolder folder_;
  RecordingPrograms programs_;
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(CliCommandTest, CheckPrintsBothReleasesAndExitsZeroWhenOpen) {
  PublishRelease();
  WriteFile(app_.Path() / "Zuzorivu.dll", "[ver]\r\nver1=V5.9\r\n");
  WriteFile(app_.Path() / "ZAdede.exe", "installed");
  fs::last_write_time(app_.Path() / "ZAdede.exe", fs::file_time_type::clock::now());
  EXPECT_EQ(Run({"check"}), 0) << err_.str();
  std::istringstream lines(out_.str());
  std::string version, date, latestVersion, latestDate;
  std::getline(lines, version);
  std::getline(lines, date);
  std::getline(lines, latestVersion);
  std::getline(lines, latestDate);
  EXPECT_EQ(version, "V5.9");
  EXPECT_EQ(date.size(), 10u) << date;
  EXPECT_EQ(latestVersion, "V6.0");
  EXPECT_EQ(latestDate, "2008-3-5");
  EXPECT_EQ(err_.str(), "");
  EXPECT_EQ(programs_.calls.size(), 0u);
}

TEST_F(CliCommandTest, AFailedCheckExitsOneWithTheReason) {
  folder_.PublishTampered("Update.txt", "[ver]\r\nver1=V6.0\r\n");
  EXPECT_EQ(Run({"check"}), 1);
  EXPECT_EQ(out_.str(), "V5.8\n未知\n未知\n未知\n");
  EXPECT_NE(err_.str().find("does not match its signature"), std::string::npos) << err_.str();

  EXPECT_EQ(Run({"update", "--start-program"}), 1);
  EXPECT_EQ(programs_.calls.size(), 0u);  // a failed check runs nothing

  PublishRelease();
  EXPECT_EQ(Run({"check"}, ""), 1);
  EXPECT_NE(err_.str().find("no update public key"), std::string::npos) << err_.str();
}

TEST_F(CliCommandTest, UpdateRunsTheWholeRunAndExitsZero) {
  PublishRelease();
  EXPECT_EQ(Run({"update"}), 0) << err_.str();
  EXPECT_EQ(ReadFile(app_.Path() / "a.dll"), "A");
  EXPECT_EQ(ReadFile(app_.Path() / "ZAdede.exe"), "new main program");
  EXPECT_EQ(programs_.calls.size(), 4u);  // two stops, update.exe started, QlUpdate.exe stopped
  programs_.calls.clear();
  EXPECT_EQ(Run({"update", "--start-program"}), 0) << err_.str();
  EXPECT_EQ(programs_.calls.size(), 5u);
}

TEST_F(CliCommandTest, RefusedProgramsAreToldOnStandardError) {
  PublishRelease();
  folder_.PublishTampered("update.exe", "evil");
  EXPECT_EQ(Run({"update"}), 0);
  EXPECT_NE(err_.str().find("update.exe: the file does not match its signature"), std::string::npos) << err_.str();
  EXPECT_NE(
      err_.str().find("qlupdate-cli: update.exe未通过签名校验,原有的update.exe和ZAdede.exe均保持不变,未启动任何程序。"
                      "已安装通过校验的升级文件1个。\n"),
      std::string::npos)
      << err_.str();
}

TEST_F(CliCommandTest, AProgramThatDoesNotStartIsToldOnStandardError) {
  PublishRelease();
  programs_.start = [](const fs::path&) { return false; };
  EXPECT_EQ(Run({"update", "--start-program"}), 0);
  EXPECT_NE(err_.str().find("qlupdate-cli: update.exe: could not be started\n"), std::string::npos) << err_.str();
  EXPECT_NE(err_.str().find("qlupdate-cli: ZAdede.exe: could not be started\n"), std::string::npos) << err_.str();
}

TEST_F(CliCommandTest, AReplayedManifestFailsTheCheckWithTheReason) {
  PublishRelease();
  EXPECT_EQ(Run({"check"}), 0) << err_.str();
  folder_.PublishAt("Update.txt", "[ver]\r\nver1=V5.0\r\n", 1600000000);
  EXPECT_EQ(Run({"check"}), 1);
  EXPECT_NE(err_.str().find("Update.txt: signed at 1600000000"), std::string::npos) << err_.str();
}

TEST_F(CliCommandTest, AnUnwritableRecordLetsNoReleaseInNorAnOlderOneAfterIt) {
  const auto publishAt = [&](std::string_view release, std::uint32_t timestamp) {
    folder_.PublishAt("Update.txt", "[UPfile1]\r\nUPfile1=a.dl_\r\n[hz1]\r\nhz1=dll\r\n", timestamp);
    folder_.PublishAt("update.exe", std::string(release) + " update program", timestamp);
    folder_.PublishAt("ZAdede.exe", std::string(release) + " main program", timestamp);
    folder_.PublishAt("a.dl_", std::string(release) + " A", timestamp);
  };
  publishAt("release 1", 1700000000);
  ASSERT_EQ(Run({"update"}), 0) << err_.str();
  ASSERT_EQ(ReadFile(app_.Path() / "update.exe"), "release 1 update program");
  // From now on the record cannot be written: its new copy's name is a folder.
  fs::create_directories(app_.Path() / "QlUpdate.state.new" / "x");

  publishAt("release 2", 1800000000);
  EXPECT_EQ(Run({"update"}), 1);
  EXPECT_NE(err_.str().find("qlupdate-cli: the update server check failed: Update.txt: verified, but not taken: "
                            "QlUpdate.state in the installation folder could not be written"),
            std::string::npos)
      << err_.str();
  // Release 1 served again finds nothing newer to replace.
  publishAt("release 1", 1700000000);
  EXPECT_EQ(Run({"update"}), 0) << err_.str();
  EXPECT_EQ(ReadFile(app_.Path() / "update.exe"), "release 1 update program");
  EXPECT_EQ(ReadFile(app_.Path() / "ZAdede.exe"), "release 1 main program");
  EXPECT_EQ(ReadFile(app_.Path() / "a.dll"), "release 1 A");
}

TEST_F(CliCommandTest, AnInstallationFolderThatCannotBeWrittenIsSaidSo) {
  PublishRelease();
  const fs::path readOnly = app_.Path() / "read-only";
  const test_support::MountedTmpfs disk(readOnly, "1m", /*readOnly=*/true);
  if (!disk.Mounted()) GTEST_SKIP() << "a read-only tmpfs could not be mounted here (mounting needs root)";
  EXPECT_EQ(RunCliCommand({"check"}, {readOnly, folder_.Url(), PublicKey::Parse(folder_.Key().PublicKey()), {}},
                          programs_, out_, err_),
            1);
  EXPECT_NE(err_.str().find("Update.txt: could not be saved: the folder " + readOnly.string() + " cannot be written"),
            std::string::npos)
      << err_.str();
}

// Held by another program (a scanner): the manifest's local copy is named as
// in use, never taken for a folder that cannot be written.
TEST_F(CliCommandTest, AManifestHeldOpenIsNamedAsInUse) {
  PublishRelease();
  WriteFile(app_.Path() / "Update.txt", "[ver]\r\nver1=V5.0\r\n");
  test_support::BusyFile held(app_.Path() / "Update.txt");
  if (!held.Held()) GTEST_SKIP() << "the file could not be bind-mounted here (mounting needs root)";
  UpdateSource source{app_.Path(), folder_.Url(), PublicKey::Parse(folder_.Key().PublicKey()), {}};
  source.http.heldFileWait = std::chrono::milliseconds(200);
  EXPECT_EQ(RunCliCommand({"check"}, source, programs_, out_, err_), 1);
  // On Windows the program holding it follows the name where the system names it.
  EXPECT_NE(err_.str().find("qlupdate-cli: the update server check failed: Update.txt: could not be saved: Update.txt"),
            std::string::npos)
      << err_.str();
  EXPECT_NE(err_.str().find(" is in use by another program"), std::string::npos) << err_.str();
  EXPECT_EQ(err_.str().find("cannot be written"), std::string::npos) << err_.str();
}

TEST_F(CliCommandTest, AWrongCommandLineShowsTheUsage) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"checks"}, {"check", "--start-program"}, {"update", "--start"}, {"update", "--start-program", "x"}}) {
    EXPECT_EQ(Run(args), 64) << args.size();  // as stockimport-cli's wrong command line
    EXPECT_NE(err_.str().find("usage: qlupdate-cli"), std::string::npos);
  }
  EXPECT_EQ(programs_.calls.size(), 0u);
}

}  // namespace
}  // namespace updater
