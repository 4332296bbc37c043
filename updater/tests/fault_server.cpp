#include "updater/tests/fault_server.h"

#include <stdexcept>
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

FaultServer::FaultServer(Fault fault, std::int64_t bigSize) : fault_(fault), big_size_(bigSize) {
  listener_ = ListenOnLoopback(port_);
  thread_ = std::thread([this] { Serve(); });
}

FaultServer::~FaultServer() {
  stopping_ = true;
  ShutdownSocket(listener_);
  thread_.join();
  CloseSocket(listener_);
}

std::string FaultServer::url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

std::string FaultServer::lastRequest() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return last_request_;
}

void FaultServer::Serve() {
  while (!stopping_) {
    const Socket connection = AcceptWithin(listener_, 100);
    if (connection == kNoSocket) continue;
    Answer(connection);
    CloseSocket(connection);
  }
}

void FaultServer::Answer(Socket connection) {
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    const long got = ReceiveSome(connection, buffer, sizeof buffer);
    if (got <= 0) return;
    request.append(buffer, static_cast<std::size_t>(got));
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    last_request_ = request.substr(0, request.find("\r\n\r\n") + 4);
  }

  switch (fault_) {
    case Fault::kNotFound:
      SendAll(connection, Head("HTTP/1.1 404 Not Found", "Content-Length: 5\r\n") + "fault");
      break;
    case Fault::kRedirect:
      SendAll(connection, Head("HTTP/1.1 302 Found", "Location: /elsewhere\r\nContent-Length: 5\r\n") + "fault");
      break;
    case Fault::kCutOff:
      SendAll(connection, Head("HTTP/1.1 200 OK", "Content-Length: 1000\r\n") + BodyOf(fault_));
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
      if (!SendAll(connection, Head("HTTP/1.1 200 OK", "Content-Length: " + std::to_string(big_size_) + "\r\n"))) {
        break;
      }
      std::vector<char> block(256 * 1024);
      for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7);
      for (std::int64_t left = big_size_; left > 0;) {
        const auto part = static_cast<std::size_t>(std::min<std::int64_t>(left, block.size()));
        if (!SendAll(connection, std::string_view(block.data(), part))) break;
        left -= static_cast<std::int64_t>(part);
      }
      break;
    }
  }
}

}  // namespace updater::test_support
