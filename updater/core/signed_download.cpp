#include "updater/core/signed_download.h"

#include "updater/core/signature.h"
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

SignedDownload DownloadSigned(HttpClient& http, std::string_view publicKey, std::string_view url,
                              const std::filesystem::path& target) {
  const std::string name = UrlFileName(url);
  std::string why;
  if (!IsUsablePublicKey(publicKey, &why)) return {SignedOutcome::kRejected, name + ": " + why};

  const auto signature = http.FetchSmall(std::string(url) + std::string(kSignatureSuffix), kMaxSignatureBytes);
  if (!signature) {
    return {SignedOutcome::kNotObtained, name + ": its signature " + name + std::string(kSignatureSuffix) +
                                             " could not be downloaded"};
  }
  SignatureVerifier verifier(publicKey, *signature);
  if (verifier.failed()) return {SignedOutcome::kRejected, name + ": " + verifier.reason()};

  VerifyingCheck check(verifier);
  if (http.DownloadFile(url, target, &check)) return {SignedOutcome::kVerified, {}};
  if (check.refused()) return {SignedOutcome::kRejected, name + ": " + verifier.reason()};
  return {SignedOutcome::kNotObtained, name + ": could not be downloaded or saved"};
}

}  // namespace updater
