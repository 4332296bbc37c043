#include "updater/tests/fault_server.h"

#include <cctype>
#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace updater::test_support {

namespace {

using namespace common::test_support;

bool SendAll(Socket connection, std::string_view bytes) {
  while (!bytes.empty()) {
    const long sent = SendSome(connection, bytes.data(), bytes.size());
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

std::string Head(std::string_view statusLine, std::string_view headers) {
  return std::string(statusLine) + "\r\n" + std::string(headers) + "Connection: close\r\n\r\n";
}

// The head of an answer after which the connection stays open.
std::string KeptHead(std::string_view statusLine, std::string_view headers) {
  return std::string(statusLine) + "\r\n" + std::string(headers) + "\r\n";
}

// The request target of a request head, less its leading '/' (and the
// scheme and host of a proxy's absolute form).
std::string TargetOf(std::string_view head) {
  const std::size_t start = head.find(' ');
  const std::size_t end = head.find(' ', start + 1);
  if (start == std::string_view::npos || end == std::string_view::npos) return {};
  std::string target(head.substr(start + 1, end - start - 1));
  if (const std::size_t scheme = target.find("://"); scheme != std::string::npos) {
    const std::size_t path = target.find('/', scheme + 3);
    target = path == std::string::npos ? "/" : target.substr(path);
  }
  return target.starts_with('/') ? target.substr(1) : target;
}

// The value of the header `name` (lower case, with its colon) in `head`;
// empty when there is none.
std::string HeaderIn(std::string_view head, std::string_view name) {
  std::string lower(head);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::size_t at = lower.find("\r\n" + std::string(name));
  if (at == std::string::npos) return {};
  const std::size_t start = head.find_first_not_of(' ', at + 2 + name.size());
  return std::string(head.substr(start, head.find("\r\n", start) - start));
}

std::optional<std::string> FileBytes(const std::filesystem::path& file) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace

std::string FaultServer::BodyOf(Fault fault) {
  switch (fault) {
    case Fault::kNoLength:
      return std::string(5000, 'n');
    case Fault::kChunked:
      return std::string(3000, 'a') + std::string(2000, 'b') + std::string(1000, 'c');
    case Fault::kCutOff:
      return std::string(400, 'x');
    case Fault::kChunkedCutOff:
      return std::string(3000, 'a') + std::string(1000, 'b');
    default:
      return "fault";
  }
}

FaultServer::FaultServer(Fault fault, std::int64_t bigSize) : fault_(fault), bigSize_(bigSize) {
  listener_ = ListenOnLoopback(port_);
  thread_ = std::thread([this] { Serve(); });
}

FaultServer::FaultServer(Fault fault, std::filesystem::path folder, std::string faulty)
    : fault_(fault), bigSize_(0), folder_(std::move(folder)), faulty_(std::move(faulty)) {
  listener_ = ListenOnLoopback(port_);
  thread_ = std::thread([this] { Serve(); });
}

FaultServer::~FaultServer() {
  stopping_ = true;
  ShutdownSocket(listener_);
  thread_.join();
  CloseSocket(listener_);
}

void FaultServer::Redirect(const std::string& from, int status, const std::string& location) {
  std::lock_guard<std::mutex> lock(mutex_);
  redirects_[from] = {status, location};
}

std::string FaultServer::Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

std::vector<std::string> FaultServer::RequestLines() const {
  std::vector<std::string> lines;
  for (const std::string& head : RequestHeads()) lines.push_back(head.substr(0, head.find("\r\n")));
  return lines;
}

std::vector<std::string> FaultServer::RequestHeads() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requestHeads_;
}

bool FaultServer::Send(Socket connection, std::string_view head, std::string_view body) {
  if (!SendAll(connection, head)) return false;
  bodyBytesSent_ += static_cast<std::int64_t>(body.size());
  return SendAll(connection, body);
}

bool FaultServer::ServeFile(Socket connection, const std::string& head, const std::string& file, bool ranges) {
  const std::string resumable = std::string("Accept-Ranges: bytes\r\nETag: ") + kFileETag + "\r\n";
  const std::string range = HeaderIn(head, "range:");
  const std::string ifRange = HeaderIn(head, "if-range:");
  if (ranges && range.starts_with("bytes=") && range.ends_with("-") && (ifRange.empty() || ifRange == kFileETag)) {
    const std::size_t first = std::stoul(range.substr(6));
    if (first >= file.size()) {
      return Send(connection, KeptHead("HTTP/1.1 416 Range Not Satisfiable", "Content-Length: 5\r\n"), "range");
    }
    return Send(connection,
                KeptHead("HTTP/1.1 206 Partial Content",
                         resumable + "Content-Range: bytes " + std::to_string(first) + "-" +
                             std::to_string(file.size() - 1) + "/" + std::to_string(file.size()) +
                             "\r\nContent-Length: " + std::to_string(file.size() - first) + "\r\n"),
                std::string_view(file).substr(first));
  }
  return Send(connection,
              KeptHead("HTTP/1.1 200 OK", resumable + "Content-Length: " + std::to_string(file.size()) + "\r\n"), file);
}

std::string FaultServer::LastRequest() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastRequest_;
}

void FaultServer::Serve() {
  while (!stopping_) {
    const Socket connection = AcceptWithin(listener_, 100);
    if (connection == kNoSocket) continue;
    std::string pending;
    while (!stopping_ && Answer(connection, pending)) {
    }
    CloseSocket(connection);
  }
}

bool FaultServer::Answer(Socket connection, std::string& pending) {
  char buffer[4096];
  while (pending.find("\r\n\r\n") == std::string::npos) {
    const long got = ReceiveSome(connection, buffer, sizeof buffer);
    if (got <= 0) return false;
    pending.append(buffer, static_cast<std::size_t>(got));
  }
  const std::string head = pending.substr(0, pending.find("\r\n\r\n") + 4);
  pending.erase(0, head.size());
  {
    std::lock_guard<std::mutex> lock(mutex_);
    lastRequest_ = head;
    requestHeads_.push_back(head);
  }
  if (folder_.empty()) return Misbehave(connection, nullptr);

  const std::string target = TargetOf(head);
  std::optional<std::pair<int, std::string>> redirect;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (const auto found = redirects_.find(target); found != redirects_.end()) redirect = found->second;
  }
  if (redirect) {
    return SendAll(connection, KeptHead("HTTP/1.1 " + std::to_string(redirect->first) + " Moved",
                                        "Location: " + redirect->second + "\r\nContent-Length: 5\r\n") +
                                   "moved");
  }
  const std::optional<std::string> file = FileBytes(folder_ / target);
  if (target == faulty_ && (fault_ == Fault::kCutOnce || fault_ == Fault::kIgnoresRange) && file) {
    const bool whole = HeaderIn(head, "range:").empty();
    if (whole && faultyAnswered_++ == 0) {
      const std::string resumable = std::string("Accept-Ranges: bytes\r\nETag: ") + kFileETag + "\r\n";
      Send(connection, Head("HTTP/1.1 200 OK", resumable + "Content-Length: " + std::to_string(file->size()) + "\r\n"),
           std::string_view(*file).substr(0, file->size() * 6 / 10));
      return false;
    }
    return ServeFile(connection, head, *file, fault_ == Fault::kCutOnce);
  }
  if (target == faulty_ && fault_ == Fault::kNoRanges && file) return ServeFile(connection, head, *file, false);
  if (target == faulty_ && fault_ == Fault::kMisalignedRange && file) {
    if (HeaderIn(head, "range:").empty()) return ServeFile(connection, head, *file, false);
    const std::size_t middle = file->size() / 2;
    return Send(connection,
                KeptHead("HTTP/1.1 206 Partial Content",
                         std::string("Accept-Ranges: bytes\r\nETag: ") + kFileETag + "\r\nContent-Range: bytes " +
                             std::to_string(middle) + "-" + std::to_string(file->size() - 1) + "/" +
                             std::to_string(file->size()) +
                             "\r\nContent-Length: " + std::to_string(file->size() - middle) + "\r\n"),
                std::string_view(*file).substr(middle));
  }
  if (target == faulty_) return Misbehave(connection, file ? &*file : nullptr);
  if (!file) return SendAll(connection, KeptHead("HTTP/1.1 404 Not Found", "Content-Length: 5\r\n") + "fault");
  return ServeFile(connection, head, *file, true);
}

bool FaultServer::Misbehave(Socket connection, const std::string* file) {
  char buffer[4096];
  switch (fault_) {
    case Fault::kNotFound:
      SendAll(connection, Head("HTTP/1.1 404 Not Found", "Content-Length: 5\r\n") + "fault");
      break;
    case Fault::kCutOnce:
    case Fault::kIgnoresRange:  // they need a file of the folder
    case Fault::kNoRanges:
    case Fault::kMisalignedRange:
      SendAll(connection, Head("HTTP/1.1 404 Not Found", "Content-Length: 5\r\n") + "fault");
      break;
    case Fault::kProxyLogin:
      SendAll(connection, Head("HTTP/1.1 407 Proxy Authentication Required",
                               "Proxy-Authenticate: Basic realm=\"clinic\"\r\nContent-Length: 5\r\n") +
                              "login");
      break;
    case Fault::kRedirect:
      SendAll(connection, Head("HTTP/1.1 302 Found", "Location: /elsewhere\r\nContent-Length: 5\r\n") + "fault");
      break;
    case Fault::kCutOff:
      SendAll(connection, Head("HTTP/1.1 200 OK", "Content-Length: 1000\r\n") + BodyOf(fault_));
      break;
    case Fault::kCutOffLongETag:
      SendAll(connection,
              Head("HTTP/1.1 200 OK", "ETag: \"" + std::string(10 * 1024, 'e') + "\"\r\nContent-Length: 1000\r\n") +
                  BodyOf(Fault::kCutOff));
      break;
    case Fault::kStalled: {
      SendAll(connection, Head("HTTP/1.1 200 OK", "Content-Length: 1000\r\n") + std::string(10, 's'));
      // Hold the connection open, sending nothing, until the client gives up.
      while (!stopping_ && ReceiveSome(connection, buffer, sizeof buffer) > 0) {
      }
      break;
    }
    case Fault::kNoLength:
      SendAll(connection, Head("HTTP/1.1 200 OK", "") + BodyOf(fault_));
      break;
    case Fault::kChunked:
      SendAll(connection, Head("HTTP/1.1 200 OK", "Transfer-Encoding: chunked\r\n") + "bb8\r\n" +
                              std::string(3000, 'a') + "\r\n7d0\r\n" + std::string(2000, 'b') + "\r\n3e8\r\n" +
                              std::string(1000, 'c') + "\r\n0\r\n\r\n");
      // Kept open, as a server does between requests: the body's end is
      // known from its last chunk, not from the connection closing.
      while (!stopping_ && ReceiveSome(connection, buffer, sizeof buffer) > 0) {
      }
      break;
    case Fault::kChunkedCutOff:
      SendAll(connection, Head("HTTP/1.1 200 OK", "Transfer-Encoding: chunked\r\n") + "bb8\r\n" +
                              std::string(3000, 'a') + "\r\n7d0\r\n" + std::string(1000, 'b'));
      break;
    case Fault::kEmpty:
      SendAll(connection, Head("HTTP/1.1 200 OK", "Content-Length: 0\r\n"));
      break;
    case Fault::kBig: {
      if (!SendAll(connection, Head("HTTP/1.1 200 OK", "Content-Length: " + std::to_string(bigSize_) + "\r\n"))) {
        break;
      }
      std::vector<char> block(256 * 1024);
      for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7);
      for (std::int64_t left = bigSize_; left > 0;) {
        const auto part = static_cast<std::size_t>(std::min<std::int64_t>(left, block.size()));
        if (!SendAll(connection, std::string_view(block.data(), part))) break;
        left -= static_cast<std::int64_t>(part);
      }
      break;
    }
    case Fault::kEndless: {
      // Until the client gives up and closes: then a send fails.
      const std::string block(64 * 1024, 'e');
      if (!SendAll(connection, Head("HTTP/1.1 200 OK", ""))) break;
      while (!stopping_ && SendAll(connection, block)) {
      }
      break;
    }
    case Fault::kChunkedEndless: {
      const std::string chunk = "10000\r\n" + std::string(64 * 1024, 'c') + "\r\n";
      if (!SendAll(connection, Head("HTTP/1.1 200 OK", "Transfer-Encoding: chunked\r\n"))) break;
      while (!stopping_ && SendAll(connection, chunk)) {
      }
      break;
    }
    case Fault::kTrickled: {
      const std::string body = file ? *file : std::string(1000, 't');
      if (!SendAll(connection, Head("HTTP/1.1 200 OK", "Content-Length: " + std::to_string(body.size()) + "\r\n"))) {
        break;
      }
      for (const char c : body) {
        if (stopping_ || !SendAll(connection, std::string_view(&c, 1))) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      break;
    }
    case Fault::kLonger: {
      const std::string body = file ? *file : std::string("hello");
      return SendAll(connection,
                     KeptHead("HTTP/1.1 200 OK", "Content-Length: " + std::to_string(body.size()) + "\r\n") + body +
                         "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nevil");
    }
  }
  return false;
}

}  // namespace updater::test_support
