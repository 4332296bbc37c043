#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "common/testing/socket.h"

namespace common::test_support {

Socket ListenOnLoopback(int& port) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 8) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (listener >= 0) close(listener);
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  port = ntohs(address.sin_port);
  return listener;
}

Socket AcceptWithin(Socket listener, int timeoutMs) {
  pollfd waiting{static_cast<int>(listener), POLLIN, 0};
  if (poll(&waiting, 1, timeoutMs) <= 0) return kNoSocket;
  const int connection = accept(static_cast<int>(listener), nullptr, nullptr);
  return connection < 0 ? kNoSocket : connection;
}

long SendSome(Socket connection, const char* bytes, std::size_t size) {
  return static_cast<long>(send(static_cast<int>(connection), bytes, size, MSG_NOSIGNAL));
}

long ReceiveSome(Socket connection, char* buffer, std::size_t size) {
  return static_cast<long>(recv(static_cast<int>(connection), buffer, size, 0));
}

void ShutdownSocket(Socket socket) { shutdown(static_cast<int>(socket), SHUT_RDWR); }

void CloseSocket(Socket socket) { close(static_cast<int>(socket)); }

}  // namespace common::test_support
