#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>
#include <stdexcept>

#include "common/testing/socket.h"

namespace common::test_support {
namespace {

// Winsock is started once per process, before the first socket.
void StartWinsock() {
  static const bool kStarted = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!kStarted) throw std::runtime_error("Winsock did not start");
}

SOCKET Native(Socket socket) { return static_cast<SOCKET>(socket); }

int Chunk(std::size_t size) { return static_cast<int>(std::min<std::size_t>(size, INT_MAX)); }

}  // namespace

Socket ListenOnLoopback(int& port) {
  StartWinsock();
  const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  if (listener == INVALID_SOCKET || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 8) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (listener != INVALID_SOCKET) closesocket(listener);
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  port = ntohs(address.sin_port);
  return static_cast<Socket>(listener);
}

Socket AcceptWithin(Socket listener, int timeoutMs) {
  WSAPOLLFD waiting{Native(listener), POLLRDNORM, 0};
  if (WSAPoll(&waiting, 1, timeoutMs) <= 0) return kNoSocket;
  const SOCKET connection = accept(Native(listener), nullptr, nullptr);
  return connection == INVALID_SOCKET ? kNoSocket : static_cast<Socket>(connection);
}

long SendSome(Socket connection, const char* bytes, std::size_t size) {
  return send(Native(connection), bytes, Chunk(size), 0);
}

long ReceiveSome(Socket connection, char* buffer, std::size_t size) {
  return recv(Native(connection), buffer, Chunk(size), 0);
}

void ShutdownSocket(Socket socket) { shutdown(Native(socket), SD_BOTH); }

void CloseSocket(Socket socket) { closesocket(Native(socket)); }

}  // namespace common::test_support
