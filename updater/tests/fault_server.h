// A small HTTP server inside the tests, on 127.0.0.1 with an ephemeral port,
// answering every request with one scripted misbehaviour. It serves one
// connection at a time on its own thread and closes each connection after
// its answer.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "common/testing/socket.h"

namespace updater::test_support {

enum class Fault {
  kNotFound,       // 404 with a short body
  kRedirect,       // 302 to another path, with a short body
  kCutOff,         // announces 1000 bytes, sends 400, closes
  kStalled,        // announces 1000 bytes, sends 10, then sends nothing more
  kNoLength,       // 200 without length, the body runs until the connection closes
  kChunked,        // 200 in three chunks of 3000, 2000 and 1000 bytes
  kChunkedCutOff,  // 200 in chunks: 3000 bytes, then 1000 of a 2000-byte chunk, closes
  kEmpty,          // 200 with Content-Length 0
  kBig,            // 200 with big_size() bytes of a repeating pattern
};

class FaultServer {
 public:
  explicit FaultServer(Fault fault, std::int64_t bigSize = 0);
  ~FaultServer();
  FaultServer(const FaultServer&) = delete;
  FaultServer& operator=(const FaultServer&) = delete;

  // "http://127.0.0.1:<port>/"
  std::string url() const;
  // The raw bytes of the last request head received.
  std::string lastRequest() const;

  // The body bytes each fault sends (the full body for kNoLength, kChunked,
  // the first part for kCutOff and kChunkedCutOff).
  static std::string BodyOf(Fault fault);

 private:
  void Serve();
  void Answer(common::test_support::Socket connection);

  Fault fault_;
  std::int64_t big_size_;
  common::test_support::Socket listener_ = common::test_support::kNoSocket;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::string last_request_;
  std::thread thread_;
};

}  // namespace updater::test_support
