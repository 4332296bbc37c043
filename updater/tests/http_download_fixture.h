// The fixture of the HttpClient tests, shared by the cases against the
// fault server (http_download_test.cpp) and those against the real nginx
// (http_download_nginx_test.cpp): a temporary target folder and a recorder of
// the transfer events.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/platform/utf8_path.h"
#include "updater/core/transfer/http_download.h"
#include "updater/tests/test_support.h"

namespace updater::test_support {

class RecordingEvents : public TransferEvents {
 public:
  void TransferBegun(std::int64_t expected) override { log.push_back("begin " + std::to_string(expected)); }
  void TransferProgressed(std::int64_t count) override {
    last = count;
    ++works;
  }
  void TransferEnded() override { log.push_back("end " + std::to_string(last)); }
  void Waiting() override { ++waits; }
  std::vector<std::string> log;
  int waits = 0;
  std::int64_t last = 0;
  int works = 0;
};

constexpr std::int64_t kCap = std::int64_t{1} << 30;

class HttpDownloadTest : public ::testing::Test {
 protected:
  std::filesystem::path Target(const std::string& name = "target.bin") const {
    return dir_.Path() / common::PathFromUtf8(name);
  }
  // Puts a file in place that a failed download must leave untouched.
  std::filesystem::path ExistingTarget() const {
    WriteFile(Target(), "previous content");
    return Target();
  }
  void ExpectOnlyTheTargetWithPreviousContent() const {
    EXPECT_EQ(ReadFile(Target()), "previous content");
    EXPECT_EQ(FileNames(dir_.Path()), std::vector<std::string>{"target.bin"});  // no temporary left
  }

  TempFolder dir_;
  RecordingEvents events_;
};

}  // namespace updater::test_support
