#include "updater/core/check/server_check.h"

#include <exception>

#include "updater/core/files/app_path.h"
#include "updater/core/check/manifest.h"
#include "updater/core/trust/signed_download.h"
#include "updater/core/files/temporary_name.h"
#include "updater/core/transfer/url_file_name.h"

namespace updater {

namespace {

CheckFailure FailureOf(SignedOutcome outcome) {
  switch (outcome) {
    case SignedOutcome::kNotObtained:
      return CheckFailure::kNotObtained;
    case SignedOutcome::kNotSaved:
      return CheckFailure::kNotSaved;
    case SignedOutcome::kOutdated:
      return CheckFailure::kReplayed;
    case SignedOutcome::kNotRecorded:
      return CheckFailure::kNotRecorded;
    case SignedOutcome::kInUse:
      return CheckFailure::kInUse;
    case SignedOutcome::kRejected:
    case SignedOutcome::kVerified:
    case SignedOutcome::kAlreadyInstalled:
      break;
  }
  return CheckFailure::kRefused;
}

ServerCheckResult Check(const UpdateSource& source, ProgressAccounting& progress) {
  if (!source.publicKey.Usable()) return FailedCheck(CheckFailure::kNoKey, source.publicKey.Problem());

  HttpClient http(source.http, &progress);
  SignatureHistory history = SignatureHistory::Load(source.appDir);
  SignedDownloader downloads(http, source.publicKey, history);
  const std::string manifestUrl = source.updateUrl + std::string(kManifestName);
  const std::string manifestName = UrlFileName(manifestUrl);
  const auto manifestPath = InAppDir(source.appDir, manifestName);
  // What a killed run left behind of its own is no use to anyone.
  RemoveTemporaryFiles(source.appDir, http.Files());
  SignedDownload manifest = downloads.Fetch(manifestUrl, manifestName, manifestPath, kMaxNotesAndManifestBytes);
  if (manifest.outcome != SignedOutcome::kVerified) {
    ServerCheckResult failed = FailedCheck(FailureOf(manifest.outcome), manifest.reason);
    failed.historyDamaged = history.Damaged();
    failed.heldFile = manifest.heldFile;
    if (manifest.outcome == SignedOutcome::kNotObtained && manifest.proxyLogin) {
      failed.failure = CheckFailure::kProxyLogin;
    }
    return failed;
  }

  // Let go of it: it is read by its name, here and by the update run.
  manifest.file.Close();
  const Manifest latest = Manifest::Load(manifestPath);
  ServerCheckResult result{CheckFailure::kNone, latest.LatestVersion(), latest.LatestDate(), {}};

  const std::string notesUrl = source.updateUrl + std::string(kNotesName);
  const std::string notesName = UrlFileName(notesUrl);
  downloads.Fetch(notesUrl, notesName, InAppDir(source.appDir, notesName), kMaxNotesAndManifestBytes);
  progress.SetOverallPosition(0);
  return result;
}

}  // namespace

ServerCheckResult FailedCheck(CheckFailure failure, std::string reason) {
  return {failure, std::string(kUnknown), std::string(kUnknown), std::move(reason)};
}

ServerCheckResult RunServerCheck(const UpdateSource& source, ProgressAccounting& progress) {
  try {
    return Check(source, progress);
  } catch (const std::exception& error) {
    return FailedCheck(CheckFailure::kBroken, std::string("the check broke off: ") + error.what());
  }
}

}  // namespace updater
