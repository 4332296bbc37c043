#include "updater/core/check/server_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "common/platform/utf8_path.h"
#include "common/testing/sparse_file.h"
#include "updater/core/files/temporary_name.h"
#include "updater/tests/fault_server.h"
#include "updater/tests/test_support.h"

namespace updater {
namespace {

namespace fs = std::filesystem;
using common::test_support::ResizeSparse;
using test_support::FileNames;
using test_support::ReadFile;
using test_support::SignedFolder;
using test_support::TempFolder;
using test_support::WriteFile;

constexpr const char* kManifest = "[date1]\r\ndate2=2008-3-5\r\n[ver]\r\nver1=V6.0\r\n";

class ServerCheckTest : public ::testing::Test {
 protected:
  UpdateSource Source(const std::string& publicKey) const {
    return {app_.Path(), folder_.Url(), PublicKey::Parse(publicKey), {}};
  }
  UpdateSource Source() const { return Source(folder_.Key().PublicKey()); }

  TempFolder app_;
  SignedFolder folder_;
  ProgressAccounting progress_;
};

TEST_F(ServerCheckTest, AVerifiedManifestOpensTheUpdate) {
  folder_.Publish("Update.txt", kManifest);
  folder_.Publish("升级说明.txt", "这次升级修正了收费打印。");
  const ServerCheckResult result = RunServerCheck(Source(), progress_);
  EXPECT_TRUE(result.Open()) << result.reason;
  EXPECT_EQ(result.latestVersion, "V6.0");
  EXPECT_EQ(result.latestDate, "2008-3-5");
  EXPECT_EQ(ReadFile(app_.Path() / "Update.txt"), kManifest);
  EXPECT_EQ(ReadFile(app_.Path() / common::PathFromUtf8("升级说明.txt")), "这次升级修正了收费打印。");
  // Two transfers of known size, then the overall bar back at 0.
  EXPECT_EQ(progress_.WorkDone(), 30);
  EXPECT_EQ(progress_.OverallBarPosition(), 0);
}

// A part of the manifest kept from before, and a server that answers the
// request for its rest with its whole signed manifest, which is empty: the
// empty manifest verifies and lands, not the part.
TEST_F(ServerCheckTest, ABodilessAnswerAfterAKeptPartLandsAsTheServersFile) {
  folder_.Publish("Update.txt", "");
  test_support::FaultServer server(test_support::Fault::kNoRanges, folder_.Path(), "Update.txt");
  WriteFile(PartialNameFor(app_.Path() / "Update.txt", test_support::kFileETag), "STALE PART");
  const ServerCheckResult result =
      RunServerCheck({app_.Path(), server.Url(), PublicKey::Parse(folder_.Key().PublicKey()), {}}, progress_);
  EXPECT_TRUE(result.Open()) << result.reason;
  EXPECT_EQ(result.latestVersion, "V5.4");
  EXPECT_EQ(ReadFile(app_.Path() / "Update.txt"), "");
  EXPECT_EQ(FileNames(app_.Path()), (std::vector<std::string>{"QlUpdate.state", "Update.txt"}));
}

// A bar that fails when the check puts it back to 0 at its end.
class FailingBar : public ProgressObserver {
 public:
  void FileBarChanged(std::int64_t, std::int64_t) override {}
  void OverallBarChanged(int position) override {
    if (position == 0 && shown_ > 0) throw std::runtime_error("the bar broke");
    shown_ = position;
  }
  void ProcessPendingEvents() override {}

 private:
  int shown_ = 0;
};

// What is thrown inside the check fails it, with a kind of failure that
// says so: a failed check is never without one.
TEST_F(ServerCheckTest, AnErrorInsideTheCheckFailsItWithItsOwnKind) {
  folder_.Publish("Update.txt", kManifest);
  FailingBar bar;
  ProgressAccounting progress(&bar);
  const ServerCheckResult result = RunServerCheck(Source(), progress);
  EXPECT_FALSE(result.Open());
  EXPECT_EQ(result.failure, CheckFailure::kBroken);
  EXPECT_EQ(result.reason, "the check broke off: the bar broke");
  EXPECT_EQ(result.latestVersion, "未知");
  EXPECT_EQ(result.latestDate, "未知");
}

TEST_F(ServerCheckTest, LegacySignaturesAndManifestsWithoutKeysWork) {
  folder_.Publish("Update.txt", "[ver]\r\nver1=V6.1\r\n", /*legacy=*/true);
  const ServerCheckResult result = RunServerCheck(Source(), progress_);
  EXPECT_TRUE(result.Open()) << result.reason;
  EXPECT_EQ(result.latestVersion, "V6.1");
  EXPECT_EQ(result.latestDate, "2007-10-1");
}

TEST_F(ServerCheckTest, AUtf16ManifestShowsItsRelease) {
  folder_.Publish("Update.txt", test_support::Utf16LeWithMark(kManifest));
  const ServerCheckResult result = RunServerCheck(Source(), progress_);
  EXPECT_TRUE(result.Open()) << result.reason;
  EXPECT_EQ(result.latestVersion, "V6.0");
  EXPECT_EQ(result.latestDate, "2008-3-5");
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
    EXPECT_TRUE(result.Open()) << c.name;
    EXPECT_EQ(result.latestVersion, "V6.0") << c.name;
    EXPECT_EQ(FileNames(app_.Path()), (std::vector<std::string>{"QlUpdate.state", "Update.txt"})) << c.name;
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
    WriteFile(app_.Path() / "Update.txt", "earlier manifest");
    const ServerCheckResult result =
        RunServerCheck({app_.Path(), folder.Url(), PublicKey::Parse(folder.Key().PublicKey()), {}}, progress_);
    EXPECT_FALSE(result.Open()) << c.name;
    EXPECT_EQ(result.latestVersion, "未知") << c.name;
    EXPECT_EQ(result.latestDate, "未知") << c.name;
    EXPECT_NE(result.reason.find(c.reason), std::string::npos) << c.name << ": " << result.reason;
    EXPECT_EQ(result.failure, c.failure) << c.name;
    EXPECT_EQ(ReadFile(app_.Path() / "Update.txt"), "earlier manifest") << c.name;
    EXPECT_EQ(FileNames(app_.Path()), std::vector<std::string>{"Update.txt"}) << c.name;
  }
}

TEST_F(ServerCheckTest, AnotherSignedFileServedAsTheManifestIsRefused) {
  folder_.Publish("Zuzorivu.dl_", "[ver]\r\nver1=V9.9\r\n");
  for (const char* suffix : {"", ".minisig"}) {
    fs::copy_file(folder_.Path() / (std::string("Zuzorivu.dl_") + suffix),
                  folder_.Path() / (std::string("Update.txt") + suffix));
  }
  WriteFile(app_.Path() / "Update.txt", "earlier manifest");
  const ServerCheckResult result = RunServerCheck(Source(), progress_);
  EXPECT_FALSE(result.Open());
  EXPECT_EQ(result.failure, CheckFailure::kRefused);
  EXPECT_NE(result.reason.find("is for the file \"Zuzorivu.dl_\""), std::string::npos) << result.reason;
  EXPECT_EQ(ReadFile(app_.Path() / "Update.txt"), "earlier manifest");
}

TEST_F(ServerCheckTest, AManifestOlderThanOneAcceptedBeforeIsAReplay) {
  // First run, no record: any time is accepted, and remembered.
  folder_.PublishAt("Update.txt", kManifest, 1700000000);
  ASSERT_TRUE(RunServerCheck(Source(), progress_).Open());
  EXPECT_TRUE(fs::exists(app_.Path() / "QlUpdate.state"));
  // The same release again is fine: every check fetches the manifest anew.
  ASSERT_TRUE(RunServerCheck(Source(), progress_).Open());

  // The boundary: one second before the recorded time is an earlier
  // release, the recorded time itself is the same one.
  for (const std::uint32_t earlier : {1600000000u, 1699999999u}) {
    folder_.PublishAt("Update.txt", "[ver]\r\nver1=V5.0\r\n", earlier);
    const ServerCheckResult replay = RunServerCheck(Source(), progress_);
    EXPECT_FALSE(replay.Open()) << earlier;
    EXPECT_EQ(replay.failure, CheckFailure::kReplayed) << earlier;
    EXPECT_NE(replay.reason.find("earlier release"), std::string::npos) << replay.reason;
    EXPECT_EQ(ReadFile(app_.Path() / "Update.txt"), kManifest) << earlier;
  }
  folder_.PublishAt("Update.txt", "[ver]\r\nver1=V6.1\r\n", 1700000000);
  EXPECT_TRUE(RunServerCheck(Source(), progress_).Open());

  // A maker who wants that release back signs it again.
  folder_.Publish("Update.txt", "[ver]\r\nver1=V5.0\r\n");
  const ServerCheckResult resigned = RunServerCheck(Source(), progress_);
  EXPECT_TRUE(resigned.Open()) << resigned.reason;
  EXPECT_EQ(resigned.latestVersion, "V5.0");
}

TEST_F(ServerCheckTest, ADamagedRecordLetsNothingOlderThroughAndHeals) {
  // Damage as a disk does it: the text changes, the file's time stays.
  const auto rewritten = [](std::function<std::string(std::string)> change) {
    return [change](const fs::path& record) { WriteFile(record, change(ReadFile(record))); };
  };
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> damage;
  } cases[] = {
      {"emptied", rewritten([](std::string) { return std::string(); })},
      {"garbage", rewritten([](std::string) { return std::string("\0\x17\xff garbage", 12); })},
      {"cut in half", rewritten([](std::string text) { return text.substr(0, text.size() / 2); })},
      {"older time written in", rewritten([](std::string text) {
         text.replace(text.find("1700000000"), 10, "1000000000");
         return text;
       })},
      // Far larger than memory (sparse, so it takes no disk).
      {"grown to a terabyte", [](const fs::path& record) { ResizeSparse(record, std::uintmax_t{1} << 40); }},
  };
  for (const Case& c : cases) {
    TempFolder app;
    SignedFolder folder;
    const UpdateSource source{app.Path(), folder.Url(), PublicKey::Parse(folder.Key().PublicKey()), {}};
    folder.PublishAt("Update.txt", kManifest, 1700000000);
    ASSERT_TRUE(RunServerCheck(source, progress_).Open()) << c.name;
    const fs::path record = app.Path() / "QlUpdate.state";
    const auto written = fs::last_write_time(record);
    c.damage(record);
    fs::last_write_time(record, written);

    folder.PublishAt("Update.txt", "[ver]\r\nver1=V5.0\r\n", 1600000000);
    const ServerCheckResult replay = RunServerCheck(source, progress_);
    EXPECT_EQ(replay.failure, CheckFailure::kReplayed) << c.name;
    EXPECT_NE(replay.reason.find("QlUpdate.state is damaged"), std::string::npos) << c.name << replay.reason;

    // What was signed since is accepted, and the record is sound again,
    // still refusing the older release.
    folder.PublishAt("Update.txt", kManifest, 1700000000);
    EXPECT_TRUE(RunServerCheck(source, progress_).Open()) << c.name;
    folder.PublishAt("Update.txt", "[ver]\r\nver1=V5.0\r\n", 1600000000);
    const ServerCheckResult again = RunServerCheck(source, progress_);
    EXPECT_EQ(again.failure, CheckFailure::kReplayed) << c.name;
    EXPECT_EQ(again.reason.find("damaged"), std::string::npos) << c.name << again.reason;
  }
}

TEST_F(ServerCheckTest, ARecordThatCannotBeWrittenFailsTheCheckClosed) {
  struct Case {
    const char* name;
    const char* folder;  // made a folder, so that the record cannot be written
  } cases[] = {
      // Unreadable too: nothing is known, and nothing can be remembered.
      {"the record is a folder", "QlUpdate.state"},
      // Readable, but its replacement cannot be written.
      {"the record's new copy cannot be made", "QlUpdate.state.new"},
  };
  for (const Case& c : cases) {
    TempFolder app;
    SignedFolder folder;
    const UpdateSource source{app.Path(), folder.Url(), PublicKey::Parse(folder.Key().PublicKey()), {}};
    folder.PublishAt("Update.txt", kManifest, 1700000000);
    ASSERT_TRUE(RunServerCheck(source, progress_).Open()) << c.name;
    fs::remove(app.Path() / c.folder);
    fs::create_directories(app.Path() / c.folder / "x");

    folder.PublishAt("Update.txt", "[ver]\r\nver1=V7.0\r\n", 1800000000);
    const ServerCheckResult result = RunServerCheck(source, progress_);
    EXPECT_FALSE(result.Open()) << c.name;
    EXPECT_EQ(result.failure, CheckFailure::kNotRecorded) << c.name;
    EXPECT_NE(result.reason.find("QlUpdate.state in the installation folder could not be written"), std::string::npos)
        << c.name << ": " << result.reason;
    EXPECT_EQ(ReadFile(app.Path() / "Update.txt"), kManifest) << c.name;
  }
}

TEST_F(ServerCheckTest, WithoutAPublicKeyNothingIsFetched) {
  test_support::FaultServer server(test_support::Fault::kEmpty);
  const ServerCheckResult result = RunServerCheck({app_.Path(), server.Url(), PublicKey::Parse(""), {}}, progress_);
  EXPECT_FALSE(result.Open());
  EXPECT_NE(result.reason.find("no update public key"), std::string::npos) << result.reason;
  EXPECT_EQ(result.failure, CheckFailure::kNoKey);
  EXPECT_EQ(server.LastRequest(), "");
  EXPECT_TRUE(FileNames(app_.Path()).empty());
}

TEST_F(ServerCheckTest, NoServerFailsTheCheck) {
  int port;
  {
    test_support::FaultServer closed(test_support::Fault::kEmpty);
    port = std::stoi(closed.Url().substr(17));
  }
  const ServerCheckResult result =
      RunServerCheck({app_.Path(),
                      "http://127.0.0.1:" + std::to_string(port) + "/DownLoad/Access_mzsf/",
                      PublicKey::Parse(folder_.Key().PublicKey()),
                      {}},
                     progress_);
  EXPECT_FALSE(result.Open());
  EXPECT_EQ(result.latestVersion, "未知");
}

}  // namespace
}  // namespace updater
