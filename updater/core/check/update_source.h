// Where updates come from and go to: the installation folder, the server's
// update folder and the maker's public key.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "updater/core/transfer/http_download.h"
#include "updater/core/trust/signature.h"

namespace updater {

struct UpdateSource {
  std::filesystem::path appDir;  // the installation folder
  std::string updateUrl;         // ends with '/'
  PublicKey publicKey;           // the maker's key, parsed where the program starts
  HttpOptions http;
};

// The update folder below the maker's site: SupportSite + "/DownLoad/Access_mzsf/".
inline std::string UpdateUrlOf(std::string_view supportSite) {
  return std::string(supportSite) + "/DownLoad/Access_mzsf/";
}

}  // namespace updater
