#include "updater/core/trust/signed_download.h"

#include <vector>

#include "common/platform/utf8_path.h"
#include "updater/core/files/move_file.h"
#include "updater/core/files/temporary_name.h"
#include "updater/core/transfer/url_file_name.h"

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

// True when the held `file` is exactly what `verifier` vouches for.
bool Verifies(const OwnedFile& file, SignatureVerifier& verifier) {
  return file.ReadAll([&](std::string_view bytes) { verifier.Update(bytes); }) && verifier.Finish();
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

  std::string distrusted;
  if (auto taken = FromDisk(signature, name, localName, target, reuse, distrusted)) {
    taken->distrusted = distrusted;
    if (taken->outcome == SignedOutcome::kVerified || taken->outcome == SignedOutcome::kAlreadyInstalled)
      taken->signature = signature;
    return *std::move(taken);
  }
  SignedDownload body = FetchBody(url, name, localName, target, maxBytes, signature, verifier);
  body.distrusted = distrusted;
  return body;
}

SignedDownload SignedDownloader::FetchBody(std::string_view url, const std::string& name, std::string_view localName,
                                           const std::filesystem::path& target, std::int64_t maxBytes,
                                           const std::string& signature, SignatureVerifier& verifier) {
  VerifyingCheck check(verifier, history_, localName);
  OwnedFile saved;
  Download download = http_.DownloadFile(url, target, maxBytes, &check, &saved);
  std::optional<SignatureVerifier> again;
  std::optional<VerifyingCheck> checkAgain;
  if (download.outcome == DownloadOutcome::kRefused && !check.NotRecorded() && download.resumed) {
    // The kept part may have come from another file than the server's now.
    again.emplace(key_, signature, name);
    checkAgain.emplace(*again, history_, localName);
    download = http_.DownloadFile(url, target, maxBytes, &*checkAgain, &saved);
  }
  const VerifyingCheck& last = checkAgain ? *checkAgain : check;
  const SignatureVerifier& lastVerifier = again ? *again : verifier;
  switch (download.outcome) {
    case DownloadOutcome::kSaved:
      return {SignedOutcome::kVerified, {}, {}, false, std::move(saved), signature};
    case DownloadOutcome::kRefused:
      if (last.NotRecorded()) return {SignedOutcome::kNotRecorded, NotRecordedReason(name)};
      return {SignedOutcome::kRejected, name + ": " + lastVerifier.Reason()};
    case DownloadOutcome::kTooLarge:
      return {SignedOutcome::kNotObtained, name + ": could not be downloaded: larger than " + Limit(maxBytes)};
    case DownloadOutcome::kTooSlow:
      return {SignedOutcome::kNotObtained, name + ": could not be downloaded: it arrived too slowly"};
    case DownloadOutcome::kNotWritable:
      return {SignedOutcome::kNotSaved, name + ": could not be saved: " + FolderProblem(target.parent_path())};
    case DownloadOutcome::kInUse: {
      std::string held = HeldFileName(target, http_.Files());
      return {SignedOutcome::kInUse,
              name + ": could not be saved: " + held + " in " + common::PathToUtf8(target.parent_path()) +
                  " is in use by another program",
              std::move(held)};
    }
    case DownloadOutcome::kFailed:
      break;
  }
  return {
      SignedOutcome::kNotObtained, name + ": could not be downloaded" + Why(download.problem), {}, download.proxyLogin};
}

std::optional<SignedDownload> SignedDownloader::FromDisk(const std::string& signature, const std::string& name,
                                                         std::string_view localName,
                                                         const std::filesystem::path& target, const Reuse& reuse,
                                                         std::string& distrusted) {
  std::uint32_t timestamp = 0;
  const auto verifies = [&](const OwnedFile& file) {
    SignatureVerifier local(key_, signature, name);
    if (!file.IsOpen() || !Verifies(file, local)) return false;
    timestamp = local.Timestamp();
    return true;
  };
  const auto verified = [&](OwnedFile file, SignedOutcome outcome) {
    return SignedDownload{outcome, {}, {}, false, std::move(file)};
  };
  if (reuse.target) {
    OwnedFile held = OwnedFile::OpenOwn(target);
    if (!held.IsOpen() && !held.Problem().empty()) {
      // Someone else's file, or one that leads elsewhere: never taken, and
      // out of the way of the download.
      const bool removed = http_.Files().Delete(target) == FileStep::kDone;
      distrusted = common::PathToUtf8(target.filename()) + ": not used: it is " + held.Problem() +
                   (removed ? "; removed" : "; it could not be removed");
    } else if (verifies(held)) {
      if (!history_.Accept(localName, timestamp))
        return SignedDownload{SignedOutcome::kNotRecorded, NotRecordedReason(name)};
      ShowAsTransferred(target);
      return verified(std::move(held), SignedOutcome::kVerified);
    }
  }
  if (reuse.installed.empty()) return std::nullopt;
  if (!reuse.copyInstalled) {
    OwnedFile installed = OwnedFile::OpenOwn(reuse.installed, false);
    if (!verifies(installed)) return std::nullopt;
    if (!history_.Accept(localName, timestamp))
      return SignedDownload{SignedOutcome::kNotRecorded, NotRecordedReason(name)};
    http_.Files().Delete(target);
    ShowAsTransferred(reuse.installed);
    return verified(std::move(installed), SignedOutcome::kAlreadyInstalled);
  }
  // The copy is what lands at the target, so it is the copy that must verify.
  const std::filesystem::path copy = TemporaryNameFor(target);
  if (http_.Files().CopyToNew(reuse.installed, copy)) {
    OwnedFile held = OwnedFile::OpenOwn(copy);
    if (verifies(held)) {
      if (!history_.Accept(localName, timestamp)) {
        held.Close();
        http_.Files().Delete(copy);
        return SignedDownload{SignedOutcome::kNotRecorded, NotRecordedReason(name)};
      }
      if (http_.Files().MoveHeld(held, target, true) == FileStep::kDone) {
        ShowAsTransferred(target);
        return verified(std::move(held), SignedOutcome::kVerified);
      }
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
