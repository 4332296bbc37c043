// Downloads of the update folder's files together with their minisign
// signatures: "<name>.minisig" beside each file, fetched the same way but
// without moving the progress bars. A file lands at its target only when its
// signature verifies with the maker's public key, names the file asked for,
// and is not older than the signature accepted before for the same local
// name (see SignatureHistory); otherwise the target stays exactly as it was
// and nothing of the download remains on disk.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "updater/core/http_download.h"
#include "updater/core/signature.h"
#include "updater/core/signature_history.h"

namespace updater {

inline constexpr std::string_view kSignatureSuffix = ".minisig";

enum class SignedOutcome {
  kVerified,     // the file is at its target and verified
  kNotObtained,  // the file or its signature could not be fetched or saved
  kRejected,     // the signature does not verify the file, names another file, or the key is unusable
  kOutdated,     // the signature verifies but is older than one accepted before: a replay
};

struct SignedDownload {
  SignedOutcome outcome = SignedOutcome::kNotObtained;
  // English, naming the file: why it was not verified, or that a verified
  // file could not be recorded; empty when nothing is to be said.
  std::string reason;
};

// The signed downloads of one server check or update run. `http`, `key` and
// `history` must outlive it.
class SignedDownloader {
 public:
  SignedDownloader(HttpClient& http, const PublicKey& key, SignatureHistory& history)
      : http_(http), key_(key), history_(history) {}

  // Fetches `url` + ".minisig", then (when the signature is for UrlFileName
  // of `url` and not older than the history's for `localName`) `url` into
  // `target`, checked while it streams. A verified file's signature time is
  // recorded for `localName`, the name below AppDir it is saved under.
  // Never throws (beyond std::bad_alloc).
  SignedDownload Fetch(std::string_view url, std::string_view localName, const std::filesystem::path& target);

 private:
  HttpClient& http_;
  const PublicKey& key_;
  SignatureHistory& history_;
};

}  // namespace updater
