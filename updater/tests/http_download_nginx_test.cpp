// HttpClient against the real nginx (CLINIC_TEST_HTTP_URL / _ROOT).
#include <gtest/gtest.h>

#include "common/text/gbk.h"
#include "updater/tests/http_download_fixture.h"

namespace updater {
namespace {

using test_support::FileNames;
using test_support::HttpDownloadTest;
using test_support::kCap;
using test_support::ReadFile;
using test_support::WriteFile;

TEST_F(HttpDownloadTest, GetsAFileFromNginxAndReplacesTheTarget) {
  test_support::NginxFolder folder;
  WriteFile(folder.Path() / "Update.txt", "[ver]\r\nver1=V6.0\r\n");
  HttpClient http({}, &events_);
  ExistingTarget();
  EXPECT_EQ(http.DownloadFile(folder.Url() + "Update.txt", Target(), kCap).outcome, DownloadOutcome::kSaved);
  EXPECT_EQ(ReadFile(Target()), "[ver]\r\nver1=V6.0\r\n");
  EXPECT_EQ(events_.log, (std::vector<std::string>{"begin 18", "end 18"}));
  EXPECT_EQ(FileNames(dir_.Path()), std::vector<std::string>{"target.bin"});
}

TEST_F(HttpDownloadTest, SendsAGbkNameAsItsRawBytes) {
  test_support::NginxFolder folder;
  test_support::WriteRawNamed(folder.Path(), common::Utf8ToGbk("升级说明.txt"), "notes");
  HttpClient http;
  EXPECT_EQ(http.DownloadFile(folder.Url() + "升级说明.txt", Target("升级说明.txt"), kCap).outcome,
            DownloadOutcome::kSaved);
  EXPECT_EQ(ReadFile(Target("升级说明.txt")), "notes");
}

}  // namespace
}  // namespace updater
