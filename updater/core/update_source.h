// Where updates come from and go to: the installation folder, the server's
// update folder and the maker's public key.
#pragma once

#include <string>
#include <string_view>

#include "updater/core/http_download.h"

namespace updater {

struct UpdateSource {
  std::string appDir;     // UTF-8, ends with the native separator
  std::string updateUrl;  // ends with '/'
  std::string publicKey;  // base64 line of the maker's minisign public key
  HttpOptions http;
};

// The update folder below the maker's site: SupportSite + "/DownLoad/Access_mzsf/".
inline std::string UpdateUrlOf(std::string_view supportSite) {
  return std::string(supportSite) + "/DownLoad/Access_mzsf/";
}

}  // namespace updater
