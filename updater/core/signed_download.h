// Downloads of the update folder's files together with their minisign
// signatures: "<name>.minisig" beside each file, fetched the same way but
// without moving the progress bars. A file lands at its target only when its
// signature verifies with the maker's public key; otherwise the target stays
// exactly as it was and nothing of the download remains on disk.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "updater/core/http_download.h"

namespace updater {

inline constexpr std::string_view kSignatureSuffix = ".minisig";

enum class SignedOutcome {
  kVerified,     // the file is at its target and verified
  kNotObtained,  // the file or its signature could not be fetched or saved
  kRejected,     // the signature did not verify the file (or the key is unusable)
};

struct SignedDownload {
  SignedOutcome outcome = SignedOutcome::kNotObtained;
  std::string reason;  // English, naming the file; empty when verified
};

// Fetches `url` + ".minisig", then `url` into `target`, checked against
// `publicKey` while it streams. Never throws (beyond std::bad_alloc).
SignedDownload DownloadSigned(HttpClient& http, std::string_view publicKey, std::string_view url,
                              const std::filesystem::path& target);

}  // namespace updater
