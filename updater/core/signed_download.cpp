#include "updater/core/signed_download.h"

#include "updater/core/url_file_name.h"

namespace updater {

namespace {

// A .minisig file is four short lines; anything much longer is not one.
constexpr std::size_t kMaxSignatureBytes = 16 * 1024;

class VerifyingCheck : public BodyCheck {
 public:
  explicit VerifyingCheck(SignatureVerifier& verifier) : verifier_(verifier) {}
  void Update(std::string_view bytes) override { verifier_.Update(bytes); }
  bool Accept() override {
    refused_ = !verifier_.Finish();
    return !refused_;
  }
  // True once the whole body has arrived and failed its signature.
  bool refused() const { return refused_; }

 private:
  SignatureVerifier& verifier_;
  bool refused_ = false;
};

}  // namespace

SignedDownload SignedDownloader::Fetch(std::string_view url, std::string_view localName,
                                       const std::filesystem::path& target) {
  const std::string name = UrlFileName(url);
  if (!key_.usable()) return {SignedOutcome::kRejected, name + ": " + key_.problem()};

  const auto signature = http_.FetchSmall(std::string(url) + std::string(kSignatureSuffix), kMaxSignatureBytes);
  if (!signature) {
    return {SignedOutcome::kNotObtained,
            name + ": its signature " + name + std::string(kSignatureSuffix) + " could not be downloaded"};
  }
  SignatureVerifier verifier(key_, *signature, name);
  if (verifier.failed()) return {SignedOutcome::kRejected, name + ": " + verifier.reason()};
  if (!history_.Allows(localName, verifier.timestamp())) {
    std::string why = name + ": signed at " + std::to_string(verifier.timestamp()) +
                      ", before the signature accepted earlier (" + std::to_string(history_.Newest(localName)) +
                      "): an earlier release";
    if (history_.damaged()) why += std::string(" (") + std::string(kHistoryName) + " is damaged; see README)";
    return {SignedOutcome::kOutdated, why};
  }

  VerifyingCheck check(verifier);
  if (http_.DownloadFile(url, target, &check)) {
    if (history_.Accept(localName, verifier.timestamp())) return {SignedOutcome::kVerified, {}};
    return {SignedOutcome::kVerified,
            name + ": verified, but " + std::string(kHistoryName) + " could not be written to record it"};
  }
  if (check.refused()) return {SignedOutcome::kRejected, name + ": " + verifier.reason()};
  return {SignedOutcome::kNotObtained, name + ": could not be downloaded or saved"};
}

}  // namespace updater
