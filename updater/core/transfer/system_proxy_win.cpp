#include <windows.h>
// windows.h first.
#include <winhttp.h>

#include "common/platform/wide_text.h"
#include "updater/core/transfer/system_proxy.h"

namespace updater {

namespace {

// Takes a string WinHTTP allocated and frees it.
std::string Take(LPWSTR text) {
  if (text == nullptr) return {};
  std::string utf8;
  try {
    utf8 = common::WideToUtf8(text);
  } catch (const common::EncodingError&) {
    // A setting that is no text is no proxy.
  }
  GlobalFree(text);
  return utf8;
}

}  // namespace

std::optional<SystemProxy> CurrentUserProxy() {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) return std::nullopt;
  Take(config.lpszAutoConfigUrl);
  SystemProxy settings{Take(config.lpszProxy), Take(config.lpszProxyBypass)};
  if (settings.proxy.empty()) return std::nullopt;
  return settings;
}

}  // namespace updater
