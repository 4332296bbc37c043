// The proxy settings of the current user's system, for a request when no
// proxy variable of the environment is set. Implemented per platform
// (system_proxy_posix.cpp: none; system_proxy_win.cpp: Internet Settings,
// read through WinHttpGetIEProxyConfigForCurrentUser).
#pragma once

#include <optional>
#include <string>

namespace updater {

// A fixed proxy as Internet Settings write it.
struct SystemProxy {
  std::string proxy;   // "host:port", or per scheme "http=host:port;https=host:port"
  std::string bypass;  // "<local>;*.example.cn;10.*", or empty
};

// The current user's fixed proxy; nullopt when none is set (a direct
// connection, an auto-config script only, or a system without such
// settings). Never throws (beyond std::bad_alloc).
std::optional<SystemProxy> CurrentUserProxy();

}  // namespace updater
