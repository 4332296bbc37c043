// A small HTTP server inside the tests, on 127.0.0.1 with an ephemeral port,
// answering every request with one scripted misbehaviour, or serving a
// folder's files and misbehaving for one of them only. It serves one
// connection at a time on its own thread; a misbehaving answer closes its
// connection (kLonger's excepted), a file's answer keeps it open for the
// next request, as a server does. A request in a proxy's absolute form
// ("GET http://host/name") is served like one for "/name", so that the server
// doubles as a proxy that logs what it was asked (RequestLines).
//
// A folder's files are served as a server that can resume them: with
// "Accept-Ranges: bytes" and the ETag kFileETag, the same for every file
// and every content (a server whose validator misses a change, as after a
// restore that kept the files' times), and "Range: bytes=<first>-" answered
// with 206 and the rest (416 past the end) unless If-Range names another
// ETag.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <utility>

#include "common/testing/socket.h"

namespace updater::test_support {

enum class Fault {
  kNotFound,         // 404 with a short body
  kRedirect,         // 302 to another path, with a short body
  kCutOff,           // announces 1000 bytes, sends 400, closes
  kStalled,          // announces 1000 bytes, sends 10, then sends nothing more
  kNoLength,         // 200 without length, the body runs until the connection closes
  kChunked,          // 200 in three chunks of 3000, 2000 and 1000 bytes
  kChunkedCutOff,    // 200 in chunks: 3000 bytes, then 1000 of a 2000-byte chunk, closes
  kEmpty,            // 200 with Content-Length 0
  kBig,              // 200 with `bigSize` bytes (the constructor's) of a repeating pattern
  kEndless,          // 200 without length, a body that never ends
  kChunkedEndless,   // 200 in chunks of 64 KiB that never end
  kTrickled,         // announces 1000 bytes (the file's size in a folder), sends 10 bytes a second
  kLonger,           // announces 5 bytes (the file's size in a folder), sends more, keeps the connection
  kProxyLogin,       // 407 Proxy Authentication Required, as a proxy that wants a login
  kCutOnce,          // in a folder: the file's first whole request gets its length, 60% of it, and a close; then served
  kIgnoresRange,     // in a folder: cut once as kCutOnce, then always the whole file with 200, Range or not
  kNoRanges,         // in a folder: always the whole file with 200 (and the ETag), Range or not
  kMisalignedRange,  // in a folder: a Range gets 206 with the file from its middle, whatever was asked; else 200
  kCutOffLongETag,   // as kCutOff, with an ETag of 10 KB
};

inline constexpr char kFileETag[] = "\"same\"";

class FaultServer {
 public:
  explicit FaultServer(Fault fault, std::int64_t bigSize = 0);
  // Serves the files of `folder` (GET /<name> answers the file
  // `folder`/<name>, 404 when there is none), except that the request for
  // `faulty` (a name below the folder, as in the URL) gets `fault`, with the
  // file's bytes where the fault sends a body of its own.
  FaultServer(Fault fault, std::filesystem::path folder, std::string faulty);
  ~FaultServer();
  FaultServer(const FaultServer&) = delete;
  FaultServer& operator=(const FaultServer&) = delete;

  // From now on answers a request for `from` (a name below the folder, as
  // in the URL) with `status` (301, 302...) and "Location: <location>",
  // whatever the folder holds.
  void Redirect(const std::string& from, int status, const std::string& location);

  // "http://127.0.0.1:<port>/"
  std::string Url() const;
  // The raw bytes of the last request head received.
  std::string LastRequest() const;
  // The request line of every request received, in order.
  std::vector<std::string> RequestLines() const;
  // The head of every request received, in order.
  std::vector<std::string> RequestHeads() const;
  // The body bytes sent in all answers so far.
  std::int64_t BodyBytesSent() const { return bodyBytesSent_; }

  // The body bytes each fault sends (the full body for kNoLength, kChunked,
  // the first part for kCutOff and kChunkedCutOff).
  static std::string BodyOf(Fault fault);

 private:
  void Serve();
  // Answers one request; false when the connection is to be closed.
  bool Answer(common::test_support::Socket connection, std::string& pending);
  // Answers with the fault; `file` holds the faulty file's bytes in a folder.
  bool Misbehave(common::test_support::Socket connection, const std::string* file);
  // Answers a request `head` for the file of bytes `file` as a server that
  // resumes (see above); `ranges` false ignores Range.
  bool ServeFile(common::test_support::Socket connection, const std::string& head, const std::string& file,
                 bool ranges);
  bool Send(common::test_support::Socket connection, std::string_view head, std::string_view body);

  Fault fault_;
  std::int64_t bigSize_;
  std::filesystem::path folder_;  // empty: every request gets the fault
  std::string faulty_;
  common::test_support::Socket listener_ = common::test_support::kNoSocket;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::string lastRequest_;
  std::vector<std::string> requestHeads_;
  std::atomic<std::int64_t> bodyBytesSent_{0};
  int faultyAnswered_ = 0;                                        // whole requests of the faulty file so far
  std::map<std::string, std::pair<int, std::string>> redirects_;  // from: status, Location
  std::thread thread_;
};

}  // namespace updater::test_support
