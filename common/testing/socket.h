// TCP on 127.0.0.1 for servers inside the tests, on every system (POSIX
// sockets, Winsock). No function throws but ListenOnLoopback.
#pragma once

#include <cstddef>
#include <cstdint>

namespace common::test_support {

using Socket = std::intptr_t;
inline constexpr Socket kNoSocket = -1;

// A socket listening on 127.0.0.1 on a port the system chose, stored in
// `port`. Throws std::runtime_error when it cannot listen.
Socket ListenOnLoopback(int& port);

// The next connection to `listener`, waiting up to `timeoutMs`; kNoSocket
// when none came.
Socket AcceptWithin(Socket listener, int timeoutMs);

// Sends or receives some of the bytes; returns how many, or 0 or less when
// the connection ended or failed. A connection the peer closed never raises a
// signal.
long SendSome(Socket connection, const char* bytes, std::size_t size);
long ReceiveSome(Socket connection, char* buffer, std::size_t size);

// Ends both directions, waking any thread blocked on the socket.
void ShutdownSocket(Socket socket);
void CloseSocket(Socket socket);

}  // namespace common::test_support
