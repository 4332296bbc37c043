#include "updater/core/signed_download.h"

#include <fstream>
#include <vector>

#include "common/platform/utf8_path.h"
#include "updater/core/move_file.h"
#include "updater/core/temporary_name.h"
#include "updater/core/url_file_name.h"

namespace updater {

namespace {

// Verifies the complete body; a body that verifies is recorded before it
// may replace the target.
class VerifyingCheck : public BodyCheck {
 public:
  VerifyingCheck(SignatureVerifier& verifier, SignatureHistory& history, std::string_view localName)
      : verifier_(verifier), history_(history), localName_(localName) {}
  void Update(std::string_view bytes) override { verifier_.Update(bytes); }
  bool Accept() override {
    refused_ = !verifier_.Finish();
    if (refused_) return false;
    notRecorded_ = !history_.Accept(localName_, verifier_.Timestamp());
    return !notRecorded_;
  }
  // True once the whole body has arrived and failed its signature.
  bool Refused() const { return refused_; }
  // True once the body verified but its time could not be recorded.
  bool NotRecorded() const { return notRecorded_; }

 private:
  SignatureVerifier& verifier_;
  SignatureHistory& history_;
  std::string_view localName_;
  bool refused_ = false;
  bool notRecorded_ = false;
};

std::string Limit(std::int64_t bytes) {
  return bytes % (1 << 20) == 0 ? std::to_string(bytes >> 20) + " MiB" : std::to_string(bytes) + " bytes";
}

// Why nothing could be saved in `folder`.
std::string FolderProblem(const std::filesystem::path& folder) {
  std::error_code error;
  const std::string name = common::PathToUtf8(folder);
  if (!std::filesystem::is_directory(folder, error)) return "the folder " + name + " does not exist";
  return "the folder " + name + " cannot be written";
}

// True when the file at `target` is exactly what `verifier` vouches for.
bool Verifies(const std::filesystem::path& target, SignatureVerifier& verifier) {
  std::ifstream in(target, std::ios::binary);
  if (!in) return false;
  std::vector<char> buffer(1 << 20);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    verifier.Update(std::string_view(buffer.data(), static_cast<std::size_t>(in.gcount())));
  }
  return !in.bad() && verifier.Finish();
}

// ": <problem>" after a failure the server's answer explains; empty otherwise.
std::string Why(const std::string& problem) { return problem.empty() ? std::string() : ": " + problem; }

std::string NotRecordedReason(const std::string& name) {
  return name + ": verified, but not taken: " + std::string(kHistoryName) +
         " in the installation folder could not be written to record it, "
         "and without that record an earlier release could replace it later";
}

}  // namespace

SignedDownload SignedDownloader::Fetch(std::string_view url, std::string_view localName,
                                       const std::filesystem::path& target, std::int64_t maxBytes, const Reuse& reuse) {
  const std::string name = UrlFileName(url);
  if (!key_.Usable()) return {SignedOutcome::kRejected, name + ": " + key_.Problem()};

  const SmallFetch fetched = http_.FetchSmall(std::string(url) + std::string(kSignatureSuffix), kMaxSignatureBytes);
  if (!fetched.body) {
    return {SignedOutcome::kNotObtained,
            name + ": its signature " + name + std::string(kSignatureSuffix) + " could not be downloaded" +
                Why(fetched.problem),
            {},
            fetched.proxyLogin};
  }
  const std::string& signature = *fetched.body;
  SignatureVerifier verifier(key_, signature, name);
  if (verifier.Failed()) return {SignedOutcome::kRejected, name + ": " + verifier.Reason()};
  if (!history_.Allows(localName, verifier.Timestamp())) {
    std::string why = name + ": signed at " + std::to_string(verifier.Timestamp()) +
                      ", before the signature accepted earlier (" + std::to_string(history_.Newest(localName)) +
                      "): an earlier release";
    if (history_.Damaged()) why += std::string(" (") + std::string(kHistoryName) + " is damaged; see README)";
    return {SignedOutcome::kOutdated, why};
  }

  if (auto taken = FromDisk(signature, name, localName, target, reuse)) return *std::move(taken);

  VerifyingCheck check(verifier, history_, localName);
  Download download = http_.DownloadFile(url, target, maxBytes, &check);
  std::optional<SignatureVerifier> again;
  std::optional<VerifyingCheck> checkAgain;
  if (download.result == DownloadResult::kRefused && !check.NotRecorded() && download.resumed) {
    // The kept part may have come from another file than the server's now.
    again.emplace(key_, signature, name);
    checkAgain.emplace(*again, history_, localName);
    download = http_.DownloadFile(url, target, maxBytes, &*checkAgain);
  }
  const VerifyingCheck& last = checkAgain ? *checkAgain : check;
  const SignatureVerifier& lastVerifier = again ? *again : verifier;
  switch (download.result) {
    case DownloadResult::kSaved:
      return {SignedOutcome::kVerified, {}};
    case DownloadResult::kRefused:
      if (last.NotRecorded()) return {SignedOutcome::kNotRecorded, NotRecordedReason(name)};
      return {SignedOutcome::kRejected, name + ": " + lastVerifier.Reason()};
    case DownloadResult::kTooLarge:
      return {SignedOutcome::kNotObtained, name + ": could not be downloaded: larger than " + Limit(maxBytes)};
    case DownloadResult::kTooSlow:
      return {SignedOutcome::kNotObtained, name + ": could not be downloaded: it arrived too slowly"};
    case DownloadResult::kNotWritable:
      return {SignedOutcome::kNotSaved, name + ": could not be saved: " + FolderProblem(target.parent_path())};
    case DownloadResult::kInUse: {
      std::string held = HeldFileName(target, http_.Files());
      return {SignedOutcome::kInUse,
              name + ": could not be saved: " + held + " in " + common::PathToUtf8(target.parent_path()) +
                  " is in use by another program",
              std::move(held)};
    }
    case DownloadResult::kFailed:
      break;
  }
  return {
      SignedOutcome::kNotObtained, name + ": could not be downloaded" + Why(download.problem), {}, download.proxyLogin};
}

std::optional<SignedDownload> SignedDownloader::FromDisk(const std::string& signature, const std::string& name,
                                                         std::string_view localName,
                                                         const std::filesystem::path& target, const Reuse& reuse) {
  std::uint32_t timestamp = 0;
  const auto verifies = [&](const std::filesystem::path& file) {
    std::error_code error;
    SignatureVerifier local(key_, signature, name);
    if (!std::filesystem::is_regular_file(file, error) || !Verifies(file, local)) return false;
    timestamp = local.Timestamp();
    return true;
  };
  if (reuse.target && verifies(target)) {
    if (!history_.Accept(localName, timestamp))
      return SignedDownload{SignedOutcome::kNotRecorded, NotRecordedReason(name)};
    ShowAsTransferred(target);
    return SignedDownload{SignedOutcome::kVerified, {}};
  }
  if (reuse.installed.empty() || !verifies(reuse.installed)) return std::nullopt;
  if (!reuse.copyInstalled) {
    if (!history_.Accept(localName, timestamp))
      return SignedDownload{SignedOutcome::kNotRecorded, NotRecordedReason(name)};
    http_.Files().Delete(target);
    ShowAsTransferred(reuse.installed);
    return SignedDownload{SignedOutcome::kAlreadyInstalled, {}};
  }
  // The copy is what lands at the target, so it is the copy that must verify.
  const std::filesystem::path copy = TemporaryNameFor(target);
  if (http_.Files().CopyToNew(reuse.installed, copy) && verifies(copy)) {
    if (!history_.Accept(localName, timestamp)) {
      http_.Files().Delete(copy);
      return SignedDownload{SignedOutcome::kNotRecorded, NotRecordedReason(name)};
    }
    if (http_.Files().Replace(copy, target) == FileStep::kDone) {
      ShowAsTransferred(target);
      return SignedDownload{SignedOutcome::kVerified, {}};
    }
  }
  // Whatever kept the copy from its place, the download meets it too and says so.
  http_.Files().Delete(copy);
  return std::nullopt;
}

void SignedDownloader::ShowAsTransferred(const std::filesystem::path& file) {
  std::error_code error;
  const auto size = static_cast<std::int64_t>(std::filesystem::file_size(file, error));
  TransferEvents* events = http_.Events();
  if (!events || error || size == 0) return;
  events->TransferBegun(size);
  events->TransferProgressed(size);
  events->TransferEnded();
}

}  // namespace updater
