#include "updater/core/server_check.h"

#include <gtest/gtest.h>

#include "updater/tests/fault_server.h"
#include "updater/tests/test_support.h"

namespace updater {
namespace {

namespace fs = std::filesystem;
using testing::FileNames;
using testing::ReadFile;
using testing::SignedFolder;
using testing::TempDir;
using testing::WriteFile;

constexpr const char* kManifest = "[date1]\r\ndate2=2008-3-5\r\n[ver]\r\nver1=V6.0\r\n";

class ServerCheckTest : public ::testing::Test {
 protected:
  UpdateSource Source(const std::string& publicKey) const { return {app_.appDir(), folder_.url(), publicKey, {}}; }
  UpdateSource Source() const { return Source(folder_.key().publicKey()); }

  TempDir app_;
  SignedFolder folder_;
  ProgressAccounting progress_;
};

TEST_F(ServerCheckTest, AVerifiedManifestOpensTheUpdate) {
  folder_.Publish("Update.txt", kManifest);
  folder_.Publish("升级说明.txt", "这次升级修正了收费打印。");
  const ServerCheckResult result = RunServerCheck(Source(), progress_);
  EXPECT_TRUE(result.open) << result.reason;
  EXPECT_EQ(result.latestVersion, "V6.0");
  EXPECT_EQ(result.latestDate, "2008-3-5");
  EXPECT_EQ(ReadFile(app_.path() / "Update.txt"), kManifest);
  EXPECT_EQ(ReadFile(app_.path() / "升级说明.txt"), "这次升级修正了收费打印。");
  // Two transfers of known size, then the overall bar back at 0.
  EXPECT_EQ(progress_.WorkDone(), 30);
  EXPECT_EQ(progress_.OverallBarPosition(), 0);
}

TEST_F(ServerCheckTest, LegacySignaturesAndManifestsWithoutKeysWork) {
  folder_.Publish("Update.txt", "[ver]\r\nver1=V6.1\r\n", /*legacy=*/true);
  const ServerCheckResult result = RunServerCheck(Source(), progress_);
  EXPECT_TRUE(result.open) << result.reason;
  EXPECT_EQ(result.latestVersion, "V6.1");
  EXPECT_EQ(result.latestDate, "2007-10-1");
}

TEST_F(ServerCheckTest, NotesThatFailLeaveTheUpdateOpenButNeverLand) {
  struct Case {
    const char* name;
    void (SignedFolder::*publish)(std::string_view, std::string_view);
  } cases[] = {
      {"missing", nullptr},
      {"unsigned", &SignedFolder::PublishUnsigned},
      {"tampered", &SignedFolder::PublishTampered},
      {"another key", &SignedFolder::PublishForeign},
  };
  folder_.Publish("Update.txt", kManifest);
  for (const Case& c : cases) {
    if (c.publish) (folder_.*c.publish)("升级说明.txt", "notes");
    const ServerCheckResult result = RunServerCheck(Source(), progress_);
    EXPECT_TRUE(result.open) << c.name;
    EXPECT_EQ(result.latestVersion, "V6.0") << c.name;
    EXPECT_EQ(FileNames(app_.path()), std::vector<std::string>{"Update.txt"}) << c.name;
  }
}

TEST_F(ServerCheckTest, AManifestThatFailsClosesTheUpdateAndKeepsTheOldCopy) {
  struct Case {
    const char* name;
    void (SignedFolder::*publish)(std::string_view, std::string_view);
    const char* reason;
    CheckFailure failure;
  } cases[] = {
      {"missing", nullptr, "could not be downloaded", CheckFailure::kNotObtained},
      {"unsigned", &SignedFolder::PublishUnsigned, "signature Update.txt.minisig could not be downloaded",
       CheckFailure::kNotObtained},
      {"tampered", &SignedFolder::PublishTampered, "does not match its signature", CheckFailure::kRefused},
      {"another key", &SignedFolder::PublishForeign, "another key", CheckFailure::kRefused},
  };
  for (const Case& c : cases) {
    SignedFolder folder;
    if (c.publish) (folder.*c.publish)("Update.txt", kManifest);
    folder.Publish("升级说明.txt", "notes");
    WriteFile(app_.path() / "Update.txt", "earlier manifest");
    const ServerCheckResult result =
        RunServerCheck({app_.appDir(), folder.url(), folder.key().publicKey(), {}}, progress_);
    EXPECT_FALSE(result.open) << c.name;
    EXPECT_EQ(result.latestVersion, "未知") << c.name;
    EXPECT_EQ(result.latestDate, "未知") << c.name;
    EXPECT_NE(result.reason.find(c.reason), std::string::npos) << c.name << ": " << result.reason;
    EXPECT_EQ(result.failure, c.failure) << c.name;
    EXPECT_EQ(ReadFile(app_.path() / "Update.txt"), "earlier manifest") << c.name;
    EXPECT_EQ(FileNames(app_.path()), std::vector<std::string>{"Update.txt"}) << c.name;
  }
}

TEST_F(ServerCheckTest, WithoutAPublicKeyNothingIsFetched) {
  testing::FaultServer server(testing::Fault::kEmpty);
  const ServerCheckResult result = RunServerCheck({app_.appDir(), server.url(), "", {}}, progress_);
  EXPECT_FALSE(result.open);
  EXPECT_NE(result.reason.find("no update public key"), std::string::npos) << result.reason;
  EXPECT_EQ(result.failure, CheckFailure::kNoKey);
  EXPECT_EQ(server.lastRequest(), "");
  EXPECT_TRUE(FileNames(app_.path()).empty());
}

TEST_F(ServerCheckTest, NoServerFailsTheCheck) {
  int port;
  {
    testing::FaultServer closed(testing::Fault::kEmpty);
    port = std::stoi(closed.url().substr(17));
  }
  const ServerCheckResult result = RunServerCheck(
      {app_.appDir(), "http://127.0.0.1:" + std::to_string(port) + "/DownLoad/Access_mzsf/",
       folder_.key().publicKey(), {}},
      progress_);
  EXPECT_FALSE(result.open);
  EXPECT_EQ(result.latestVersion, "未知");
}

}  // namespace
}  // namespace updater
