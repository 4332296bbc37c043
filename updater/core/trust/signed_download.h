// Downloads of the update folder's files together with their minisign
// signatures: "<name>.minisig" beside each file, fetched the same way but
// without moving the progress bars. A file lands at its target only when its
// signature verifies with the maker's public key, names the file asked for,
// is not older than the signature accepted before for the same local name
// (see SignatureHistory), and its time is written to the record first: a
// file whose time the record cannot keep would let an older release back in
// later, so it is not taken. Otherwise the target stays exactly as it was
// and nothing of the download remains on disk.
//
// Every file that is checked is read through a held handle (owned_file.h):
// a download's own file, or a file on the disk that is the updater's own. A
// file found at the target that is not (someone else's, a link, one with
// other names) is never taken: it is removed and named.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "updater/core/transfer/http_download.h"
#include "updater/core/files/owned_file.h"
#include "updater/core/trust/signature.h"
#include "updater/core/trust/signature_history.h"

namespace updater {

inline constexpr std::string_view kSignatureSuffix = ".minisig";
// A .minisig file is four short lines; anything much longer is not one.
inline constexpr std::size_t kMaxSignatureBytes = 16 * 1024;

enum class SignedOutcome {
  kVerified,          // the file is at its target, verified and recorded
  kNotObtained,       // the file or its signature could not be fetched (too large, too slow included)
  kNotSaved,          // the file could not be saved: its folder cannot be written
  kInUse,             // the file verified, but its target stayed in use by another program past the wait
  kNotRecorded,       // the file verified, but the record could not be written: it was not taken
  kRejected,          // the signature does not verify the file, names another file, or the key is unusable
  kOutdated,          // the signature verifies but is older than one accepted before: a replay
  kAlreadyInstalled,  // Reuse::installed holds what the signature vouches for: nothing fetched, the target removed
};

struct SignedDownload {
  SignedOutcome outcome = SignedOutcome::kNotObtained;
  // English, naming the file: why it was not taken; empty when it was.
  std::string reason;
  // kInUse: the target's name, and the programs holding it where the system
  // names them (HeldFileName).
  std::string heldFile = {};
  // kNotObtained: the proxy asked for a login (407).
  bool proxyLogin = false;
  // kVerified: the file at the target; kAlreadyInstalled: the installed
  // file. Held open since it was checked, so it is still what was checked.
  OwnedFile file = {};
  // kVerified, kAlreadyInstalled: the signature the file was checked with.
  std::string signature = {};
  // English: a file at the target that was not taken because it is not the
  // updater's own, and what became of it; empty when there was none.
  std::string distrusted = {};
};

// Where a file that already holds exactly what the signature vouches for
// (the same bytes, for the same name) may be found, so that its body is not
// fetched again. By default nowhere.
struct Reuse {
  // The target itself, taken as it is.
  bool target = false;
  // The installed file that the download would replace or stand beside
  // (empty: none). With `copyInstalled` the target becomes a copy of it,
  // verified again once made; otherwise the target is removed and the
  // outcome is kAlreadyInstalled.
  std::filesystem::path installed = {};
  bool copyInstalled = false;
};

// The signed downloads of one server check or update run. `http`, `key` and
// `history` must outlive it.
class SignedDownloader {
 public:
  SignedDownloader(HttpClient& http, const PublicKey& key, SignatureHistory& history)
      : http_(http), key_(key), history_(history) {}

  // Fetches `url` + ".minisig" (at most kMaxSignatureBytes), then (when the
  // signature is for UrlFileName of `url` and not older than the history's
  // for `localName`) `url` into `target`, at most `maxBytes`, checked while
  // it streams. A verified file's signature time is recorded for
  // `localName`, the name below AppDir it is saved under, before the file
  // replaces `target`. A file that `reuse` names and that already verifies
  // against the signature is recorded and used as `reuse` says, and the
  // body is not fetched; the client's transfer events then see one
  // complete transfer of its size, as if it had been. A body completed from a part kept before
  // (Download::resumed) that fails its check is fetched whole once more. Never throws (beyond std::bad_alloc).
  SignedDownload Fetch(std::string_view url, std::string_view localName, const std::filesystem::path& target,
                       std::int64_t maxBytes, const Reuse& reuse = {});

 private:
  // Takes the local file `reuse` names that verifies against `signature`
  // for `name`; nullopt when there is none and the body is to be fetched.
  std::optional<SignedDownload> FromDisk(const std::string& signature, const std::string& name,
                                         std::string_view localName, const std::filesystem::path& target,
                                         const Reuse& reuse, std::string& distrusted);
  // Fetches the body of `url` into `target`, checked against `signature`
  // (read into `verifier`) once it has arrived.
  SignedDownload FetchBody(std::string_view url, const std::string& name, std::string_view localName,
                           const std::filesystem::path& target, std::int64_t maxBytes, const std::string& signature,
                           SignatureVerifier& verifier);
  // Shows `file` as one complete transfer.
  void ShowAsTransferred(const std::filesystem::path& file);

  HttpClient& http_;
  const PublicKey& key_;
  SignatureHistory& history_;
};

}  // namespace updater
