#include "updater/core/transfer/http_download.h"

#include <gtest/gtest.h>

#include <chrono>

#include "common/platform/utf8_path.h"
#include "common/text/gbk.h"
#include "updater/core/files/temporary_name.h"
#include "updater/tests/fault_server.h"
#include "updater/tests/http_download_fixture.h"
#include "updater/tests/test_support.h"

namespace updater {
namespace {

namespace fs = std::filesystem;
using test_support::Fault;
using test_support::FaultServer;
using test_support::FileNames;
using test_support::HttpDownloadTest;
using test_support::kCap;
using test_support::ReadFile;
using test_support::TempFolder;
using test_support::WriteFile;

// `times` copies of `lines`, one after the other.
std::vector<std::string> Repeated(const std::vector<std::string>& lines, int times) {
  std::vector<std::string> all;
  for (int i = 0; i < times; ++i) all.insert(all.end(), lines.begin(), lines.end());
  return all;
}

std::vector<std::string> operator+(std::vector<std::string> first, const std::vector<std::string>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

TEST_F(HttpDownloadTest, TheRequestIsTheIndyRequest) {
  FaultServer server(Fault::kEmpty);
  HttpClient http;
  EXPECT_EQ(http.DownloadFile(server.Url() + "DownLoad/Access_mzsf/升级说明.txt", Target(), kCap).outcome,
            DownloadOutcome::kSaved);
  const std::string request = server.LastRequest();
  const std::string expectedLine = "GET /DownLoad/Access_mzsf/" + common::Utf8ToGbk("升级说明.txt") + " HTTP/1.1\r\n";
  EXPECT_EQ(request.substr(0, expectedLine.size()), expectedLine);
  for (const char* header :
       {"\r\nAccept: text/html, */*\r\n", "\r\nUser-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n",
        "\r\nContent-Type: text/html\r\n", "\r\nHost: 127.0.0.1:"}) {
    EXPECT_NE(request.find(header), std::string::npos) << header << "\n" << request;
  }
  EXPECT_EQ(request.find("Cookie"), std::string::npos);
  EXPECT_EQ(request.find("Authorization"), std::string::npos);
}

TEST_F(HttpDownloadTest, FailuresLeaveTheTargetExactlyAsItWas) {
  struct Case {
    const char* name;
    Fault fault;
    DownloadOutcome outcome;
  } cases[] = {
      {"404", Fault::kNotFound, DownloadOutcome::kFailed},
      {"302", Fault::kRedirect, DownloadOutcome::kFailed},
      {"cut off", Fault::kCutOff, DownloadOutcome::kFailed},
      {"stalled", Fault::kStalled, DownloadOutcome::kTooSlow},
      {"trickled", Fault::kTrickled, DownloadOutcome::kTooSlow},
      {"no length and endless", Fault::kEndless, DownloadOutcome::kTooLarge},
      {"chunked and endless", Fault::kChunkedEndless, DownloadOutcome::kTooLarge},
  };
  for (const Case& c : cases) {
    FaultServer server(c.fault);
    HttpClient http(
        {.connectTimeout = std::chrono::milliseconds(5000), .lowSpeedTime = std::chrono::milliseconds(1000)}, &events_);
    ExistingTarget();
    EXPECT_EQ(http.DownloadFile(server.Url() + "file.bin", Target(), 1 << 20).outcome, c.outcome) << c.name;
    ExpectOnlyTheTargetWithPreviousContent();
  }
}

TEST_F(HttpDownloadTest, ABodyIsCountedAgainstItsCapWhateverItsHeadersSay) {
  FaultServer server(Fault::kNoLength);  // 5000 bytes, no length announced
  HttpClient http({}, &events_);
  ExistingTarget();
  EXPECT_EQ(http.DownloadFile(server.Url() + "f", Target(), 4999).outcome, DownloadOutcome::kTooLarge);
  ExpectOnlyTheTargetWithPreviousContent();
  EXPECT_EQ(http.DownloadFile(server.Url() + "f", Target(), 5000).outcome, DownloadOutcome::kSaved);
  FaultServer announced(Fault::kBig, 2000);
  EXPECT_EQ(http.DownloadFile(announced.Url() + "f", Target(), 1999).outcome, DownloadOutcome::kTooLarge);
  EXPECT_EQ(http.FetchSmall(server.Url() + "sig", 4999).body, std::nullopt);
}

TEST_F(HttpDownloadTest, BytesPastAnAnnouncedLengthNeverReachTheNextAnswer) {
  FaultServer server(Fault::kLonger);  // "hello", then a forged second answer on the same connection
  HttpClient http({}, &events_);
  for (const char* name : {"first", "second"}) {
    EXPECT_EQ(http.DownloadFile(server.Url() + name, Target(), kCap).outcome, DownloadOutcome::kSaved) << name;
    EXPECT_EQ(ReadFile(Target()), "hello") << name;
  }
}

TEST_F(HttpDownloadTest, WaitingIsRaisedWhileASignatureTrickles) {
  FaultServer server(Fault::kTrickled);
  HttpClient http({.lowSpeedTime = std::chrono::milliseconds(1000)}, &events_);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(http.FetchSmall(server.Url() + "sig", 16 * 1024).body, std::nullopt);
  const auto waited = std::chrono::steady_clock::now() - start;
  // Many times a second, while no transfer event is raised.
  EXPECT_GE(events_.waits, static_cast<int>(waited / std::chrono::milliseconds(250)));
  EXPECT_TRUE(events_.log.empty());
}

TEST_F(HttpDownloadTest, ErrorBodiesAndBrokenBodiesRaiseEventsToo) {
  {
    FaultServer server(Fault::kNotFound);
    HttpClient http({}, &events_);
    EXPECT_NE(http.DownloadFile(server.Url() + "missing", Target(), kCap).outcome, DownloadOutcome::kSaved);
  }
  {
    FaultServer server(Fault::kCutOff);
    HttpClient http({}, &events_);
    EXPECT_NE(http.DownloadFile(server.Url() + "cut", Target(), kCap).outcome, DownloadOutcome::kSaved);
  }
  // The cut body is tried again, from its start (it has no validator), each
  // try a transfer of its own.
  EXPECT_EQ(events_.log, Repeated({"begin 5", "end 5"}, 1) + Repeated({"begin 1000", "end 400"}, 1 + kCutRetries));
}

TEST_F(HttpDownloadTest, ABodyWithoutLengthCompletesAndAnnouncesNoSize) {
  FaultServer server(Fault::kNoLength);
  HttpClient http({}, &events_);
  EXPECT_EQ(http.DownloadFile(server.Url() + "file.bin", Target(), kCap).outcome, DownloadOutcome::kSaved);
  const std::string body = FaultServer::BodyOf(Fault::kNoLength);
  EXPECT_EQ(ReadFile(Target()), body);
  EXPECT_EQ(events_.log, (std::vector<std::string>{"begin 0", "end " + std::to_string(body.size())}));
}

TEST_F(HttpDownloadTest, EachChunkOfAChunkedBodyIsATransferOfItsOwn) {
  {
    FaultServer server(Fault::kChunked);
    HttpClient http({}, &events_);
    EXPECT_EQ(http.DownloadFile(server.Url() + "file.bin", Target(), kCap).outcome, DownloadOutcome::kSaved);
    EXPECT_EQ(ReadFile(Target()), FaultServer::BodyOf(Fault::kChunked));
    EXPECT_EQ(events_.log,
              (std::vector<std::string>{"begin 3000", "end 3000", "begin 2000", "end 2000", "begin 1000", "end 1000"}));
  }
  events_.log.clear();
  {
    // Broken off inside the second chunk: that transfer ends with what came.
    FaultServer server(Fault::kChunkedCutOff);
    HttpClient http({}, &events_);
    ExistingTarget();
    EXPECT_NE(http.DownloadFile(server.Url() + "file.bin", Target(), kCap).outcome, DownloadOutcome::kSaved);
    ExpectOnlyTheTargetWithPreviousContent();
    EXPECT_EQ(events_.log, Repeated({"begin 3000", "end 3000", "begin 2000", "end 1000"}, 1 + kCutRetries));
  }
}

TEST_F(HttpDownloadTest, AnEmptyBodyGivesAnEmptyFileAndNoEvents) {
  FaultServer server(Fault::kEmpty);
  HttpClient http({}, &events_);
  ExistingTarget();
  EXPECT_EQ(http.DownloadFile(server.Url() + "empty", Target(), kCap).outcome, DownloadOutcome::kSaved);
  EXPECT_EQ(ReadFile(Target()), "");
  EXPECT_TRUE(events_.log.empty());
}

TEST_F(HttpDownloadTest, TargetsThatCannotBeWrittenFail) {
  FaultServer server(Fault::kNoLength);
  HttpClient http;
  EXPECT_EQ(http.DownloadFile(server.Url() + "f", dir_.Path() / "no-such-folder" / "f", kCap).outcome,
            DownloadOutcome::kNotWritable);
  EXPECT_EQ(http.DownloadFile(server.Url() + "DownLoad/", dir_.Path() / "", kCap).outcome,
            DownloadOutcome::kNotWritable);  // the folder itself
  fs::create_directory(Target("a-folder"));
  EXPECT_EQ(http.DownloadFile(server.Url() + "a-folder", Target("a-folder"), kCap).outcome,
            DownloadOutcome::kNotWritable);
  EXPECT_TRUE(fs::is_directory(Target("a-folder")));
}

TEST_F(HttpDownloadTest, NoServerOrABadUrlFails) {
  int port;
  {
    FaultServer closed(Fault::kEmpty);  // a port that was free a moment ago
    port = std::stoi(closed.Url().substr(17));
  }
  HttpClient http({.connectTimeout = std::chrono::milliseconds(2000), .lowSpeedTime = std::chrono::milliseconds(2000)});
  ExistingTarget();
  EXPECT_NE(http.DownloadFile("http://127.0.0.1:" + std::to_string(port) + "/f", Target(), kCap).outcome,
            DownloadOutcome::kSaved);
  EXPECT_NE(http.DownloadFile("ftp://127.0.0.1/f", Target(), kCap).outcome, DownloadOutcome::kSaved);
  EXPECT_NE(http.DownloadFile("not a url", Target(), kCap).outcome, DownloadOutcome::kSaved);
  ExpectOnlyTheTargetWithPreviousContent();
}

// A cut is a cut, whatever the status its answer began with; with nothing
// of it to keep (no validator, or one too long to keep in a name) it is
// tried again from the start.
TEST_F(HttpDownloadTest, ACutWithoutAValidatorIsSaidSoAndTriedAgainFromTheStart) {
  for (const Fault fault : {Fault::kCutOff, Fault::kCutOffLongETag}) {
    FaultServer server(fault);
    HttpClient http;
    ExistingTarget();
    const Download download = http.DownloadFile(server.Url() + "file.bin", Target(), kCap);
    EXPECT_EQ(download.outcome, DownloadOutcome::kFailed);
    EXPECT_EQ(download.status, 200);
    EXPECT_EQ(download.problem, "the transfer broke off after 400 of 1000 bytes");
    const std::vector<std::string> heads = server.RequestHeads();
    EXPECT_EQ(heads.size(), 1u + kCutRetries);
    for (const std::string& head : heads) EXPECT_EQ(head.find("Range:"), std::string::npos) << head;
    ExpectOnlyTheTargetWithPreviousContent();
  }
}

// A part kept from an earlier download, and the answer to the request for
// its rest: the answer is settled when its headers end, whatever body
// follows, so a 200 without a body leaves an empty file, not the part; a
// 206 that does not continue the part has the file asked for whole again.
TEST_F(HttpDownloadTest, AKeptPartIsSettledByTheAnswerWhateverItsBody) {
  struct Case {
    const char* name;
    Fault fault;
    std::string served;            // the server's file
    std::vector<bool> rangeAsked;  // per request: asked for the rest of the part
  } cases[] = {
      {"a 200 without a body", Fault::kNoRanges, "", {true}},
      {"a 200 with the whole file", Fault::kNoRanges, "the server's file", {true}},
      {"a 206 from elsewhere", Fault::kMisalignedRange, "the server's file", {true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder served;
    WriteFile(served.Path() / "file.bin", c.served);
    FaultServer server(c.fault, served.Path(), "file.bin");
    WriteFile(PartialNameFor(Target(), test_support::kFileETag), "STALE PART");
    HttpClient http({}, &events_);
    const Download download = http.DownloadFile(server.Url() + "file.bin", Target(), kCap);
    EXPECT_EQ(download.outcome, DownloadOutcome::kSaved) << download.problem;
    EXPECT_FALSE(download.resumed);
    EXPECT_EQ(ReadFile(Target()), c.served);
    EXPECT_EQ(FileNames(dir_.Path()), std::vector<std::string>{"target.bin"});
    const std::vector<std::string> heads = server.RequestHeads();
    ASSERT_EQ(heads.size(), c.rangeAsked.size());
    for (std::size_t i = 0; i < heads.size(); ++i) {
      EXPECT_EQ(heads[i].find("\r\nRange: bytes=10-\r\n") != std::string::npos, c.rangeAsked[i]) << heads[i];
    }
  }
}

// The rest of a kept part is asked for at every hop of a redirect, from the
// same offset, and the hop that answers continues the part.
TEST_F(HttpDownloadTest, AKeptPartIsResumedThroughARedirect) {
  TempFolder served;
  const std::string file = "0123456789abcdefghij";
  WriteFile(served.Path() / "file.bin", file);
  FaultServer server(Fault::kNotFound, served.Path(), "");
  server.Redirect("old.bin", 302, "/file.bin");
  WriteFile(PartialNameFor(Target(), test_support::kFileETag), file.substr(0, 10));
  HttpClient http({}, &events_);
  const Download download = http.DownloadFile(server.Url() + "old.bin", Target(), kCap);
  EXPECT_EQ(download.outcome, DownloadOutcome::kSaved) << download.problem;
  EXPECT_EQ(download.status, 206);
  EXPECT_TRUE(download.resumed);
  EXPECT_EQ(ReadFile(Target()), file);
  const std::vector<std::string> heads = server.RequestHeads();
  ASSERT_EQ(heads.size(), 2u);
  for (const std::string& head : heads) EXPECT_NE(head.find("\r\nRange: bytes=10-\r\n"), std::string::npos) << head;
  // The resumed body is shown as the whole file, from where it went on.
  EXPECT_EQ(events_.log, (std::vector<std::string>{"begin 20", "end 20"}));
}

class RefusingCheck : public BodyCheck {
 public:
  void Update(std::string_view bytes) override { seen += bytes.size(); }
  bool Accept() override { return false; }
  std::size_t seen = 0;
};

TEST_F(HttpDownloadTest, ARefusedBodyNeverReachesTheTarget) {
  FaultServer server(Fault::kChunked);
  HttpClient http;
  ExistingTarget();
  RefusingCheck check;
  EXPECT_EQ(http.DownloadFile(server.Url() + "f", Target(), kCap, &check).outcome, DownloadOutcome::kRefused);
  EXPECT_EQ(check.seen, FaultServer::BodyOf(Fault::kChunked).size());
  ExpectOnlyTheTargetWithPreviousContent();
}

TEST_F(HttpDownloadTest, FetchSmallKeepsOnlyShortSuccessfulBodies) {
  FaultServer chunked(Fault::kChunked);
  HttpClient http({}, &events_);
  EXPECT_EQ(http.FetchSmall(chunked.Url() + "sig", 100000).body, FaultServer::BodyOf(Fault::kChunked));
  EXPECT_EQ(http.FetchSmall(chunked.Url() + "sig", 100).body, std::nullopt);
  FaultServer missing(Fault::kNotFound);
  EXPECT_EQ(http.FetchSmall(missing.Url() + "sig", 100000).body, std::nullopt);
  EXPECT_TRUE(events_.log.empty());
}

// A resource check, not a timing: a body of several hundred megabytes
// streams to disk while the process's peak memory barely moves.
TEST_F(HttpDownloadTest, MemoryStaysSmallWhateverTheSize) {
  constexpr std::int64_t kSize = 400LL << 20;
  FaultServer server(Fault::kBig, kSize);
  HttpClient http({}, &events_);
  const std::int64_t peakBefore = test_support::PeakResidentKb();
  EXPECT_EQ(http.DownloadFile(server.Url() + "big.bin", Target(), kCap).outcome, DownloadOutcome::kSaved);
  const std::int64_t growthKb = test_support::PeakResidentKb() - peakBefore;
  EXPECT_EQ(fs::file_size(Target()), static_cast<std::uintmax_t>(kSize));
  EXPECT_LT(growthKb, 40 * 1024);
  EXPECT_EQ(events_.log, (std::vector<std::string>{"begin " + std::to_string(kSize), "end " + std::to_string(kSize)}));
}

}  // namespace
}  // namespace updater
