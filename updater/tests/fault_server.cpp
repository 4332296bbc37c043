#include "updater/tests/fault_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

namespace updater::testing {

namespace {

bool SendAll(int connection, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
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
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, 8) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("the fault server cannot listen on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

FaultServer::~FaultServer() {
  stopping_ = true;
  shutdown(listener_, SHUT_RDWR);
  thread_.join();
  close(listener_);
}

std::string FaultServer::url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

std::string FaultServer::lastRequest() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return last_request_;
}

void FaultServer::Serve() {
  while (!stopping_) {
    pollfd waiting{listener_, POLLIN, 0};
    if (poll(&waiting, 1, 100) <= 0) continue;
    const int connection = accept(listener_, nullptr, nullptr);
    if (connection < 0) continue;
    Answer(connection);
    close(connection);
  }
}

void FaultServer::Answer(int connection) {
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    const ssize_t got = recv(connection, buffer, sizeof buffer, 0);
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
      while (!stopping_ && recv(connection, buffer, sizeof buffer, 0) > 0) {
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
      while (!stopping_ && recv(connection, buffer, sizeof buffer, 0) > 0) {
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

}  // namespace updater::testing
