// Which proxy a request goes through:
//   1. when a proxy variable of the environment is set (http_proxy,
//      https_proxy / HTTPS_PROXY, all_proxy / ALL_PROXY), the variables as
//      curl defines them: the scheme's variable, else all_proxy; none for a
//      host that no_proxy / NO_PROXY names ("*" for all hosts; a name
//      covers its sub-domains; comma-separated);
//   2. otherwise the current user's system proxy (on Windows the fixed proxy
//      of Internet Settings, see SystemProxy), unless the host is in its
//      bypass list;
//   3. otherwise none: a direct connection.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "updater/core/transfer/system_proxy.h"

namespace updater {

// True when one of the proxy variables curl reads is set and not empty.
bool ProxyVariableSet();

// The proxy for `url` by the rules above, `system` being the user's system
// proxy (nullopt when there is none): "" for a direct connection, else the
// proxy's address.
std::string ChooseProxy(std::string_view url, const std::optional<SystemProxy>& system);

// The proxy `settings` choose for `url` ("http://host[:port]/..."): "" for a
// direct connection, else "http://host:port". The proxy is the entry for the
// URL's scheme ("https=host:port"), else the one without a scheme; socks
// and other schemes' entries are not used. The bypass list holds host
// patterns separated by ';', ',' or blanks, '*' standing for any run of
// characters, in any case; "<local>" stands for every host name without a
// dot.
std::string ProxyFromSettings(std::string_view url, const SystemProxy& settings);

}  // namespace updater
