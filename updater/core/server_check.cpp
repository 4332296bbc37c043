#include "updater/core/server_check.h"

#include "updater/core/app_path.h"
#include "updater/core/manifest.h"
#include "updater/core/signature.h"
#include "updater/core/signed_download.h"
#include "updater/core/url_file_name.h"

namespace updater {

namespace {

ServerCheckResult Failed(CheckFailure failure, std::string reason) {
  return {false, std::string(kUnknown), std::string(kUnknown), std::move(reason), failure};
}

}  // namespace

ServerCheckResult RunServerCheck(const UpdateSource& source, ProgressAccounting& progress) {
  std::string why;
  if (!IsUsablePublicKey(source.publicKey, &why)) return Failed(CheckFailure::kNoKey, why);

  HttpClient http(source.http, &progress);
  const std::string manifestUrl = source.updateUrl + std::string(kManifestName);
  const auto manifestPath = InAppDir(source.appDir, UrlFileName(manifestUrl));
  const SignedDownload manifest = DownloadSigned(http, source.publicKey, manifestUrl, manifestPath);
  if (manifest.outcome == SignedOutcome::kNotObtained) return Failed(CheckFailure::kNotObtained, manifest.reason);
  if (manifest.outcome != SignedOutcome::kVerified) return Failed(CheckFailure::kRefused, manifest.reason);

  const Manifest latest = Manifest::Load(manifestPath);
  ServerCheckResult result{true, latest.LatestVersion(), latest.LatestDate(), {}};

  const std::string notesUrl = source.updateUrl + std::string(kNotesName);
  DownloadSigned(http, source.publicKey, notesUrl, InAppDir(source.appDir, UrlFileName(notesUrl)));
  progress.SetOverallPosition(0);
  return result;
}

}  // namespace updater
