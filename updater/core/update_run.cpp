#include "updater/core/update_run.h"

#include <set>

#include "updater/core/app_path.h"
#include "updater/core/manifest.h"
#include "updater/core/move_file.h"
#include "updater/core/signed_download.h"
#include "updater/core/url_file_name.h"

namespace updater {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUpdateProgram = "update.exe";
constexpr std::string_view kMainProgram = "ZAdede.exe";
// The two programs wait under these names until both have verified.
constexpr std::string_view kStagedSuffix = ".verified-new";

struct Downloaded {
  bool updateProgramVerified = false;
  bool mainProgramVerified = false;
  std::set<fs::path> verifiedFiles;  // entry files this run downloaded and verified
};

class Run {
 public:
  Run(const UpdateSource& source, ProgressAccounting& progress, UpdateRunOutcome& outcome)
      : source_(source), http_(source.http, &progress), progress_(progress), outcome_(outcome) {}

  void DownloadPhase(Downloaded& phase) {
    const Manifest manifest = Manifest::Load(InAppDir(source_.appDir, kManifestName));
    const SignedOutcome update = FetchStaged(kUpdateProgram);
    const SignedOutcome main = FetchStaged(kMainProgram);
    if (update == SignedOutcome::kRejected || main == SignedOutcome::kRejected) {
      outcome_.programsRefused = true;
      Discard(kUpdateProgram);
      Discard(kMainProgram);
    } else {
      phase.updateProgramVerified = update == SignedOutcome::kVerified && Unstage(kUpdateProgram);
      phase.mainProgramVerified = main == SignedOutcome::kVerified && Unstage(kMainProgram);
    }

    for (const ManifestEntry& entry : manifest.Entries()) {
      const EntryPaths paths = PathsOf(entry, source_.updateUrl);
      if (!IsSafe(paths)) continue;
      const fs::path target = InAppDir(source_.appDir, paths.downloadTarget);
      const std::string url = source_.updateUrl + entry.serverName;
      if (Note(DownloadSigned(http_, source_.publicKey, url, target)) == SignedOutcome::kVerified) {
        phase.verifiedFiles.insert(target);
      }
    }
    progress_.SetOverallPosition(ProgressAccounting::kOverallMaximum);
    outcome_.downloadPhaseCompleted = true;
  }

  void InstallPhase(const Downloaded& phase) {
    const Manifest manifest = Manifest::Load(InAppDir(source_.appDir, kManifestName));
    for (const ManifestEntry& entry : manifest.Entries()) {
      const EntryPaths paths = PathsOf(entry, source_.updateUrl);
      if (!IsSafe(paths)) continue;
      const fs::path source = InAppDir(source_.appDir, paths.installSource);
      // A file of the server name that this run did not verify (left from an
      // earlier run, or never fetched) is not installed.
      if (!phase.verifiedFiles.contains(source)) continue;
      const fs::path installed = InAppDir(source_.appDir, paths.finalName);
      // The move never replaces: a file of the final name already in AppDir
      // stays, and the new one keeps its server name beside it. Only a file
      // this move has just put in place is copied or deleted below.
      if (!MoveFileNoReplace(source, installed)) continue;
      if (entry.subFolder.empty()) continue;
      std::error_code ignored;
      const fs::path inSubFolder = InAppDir(source_.appDir, paths.inSubFolder);
      if (!fs::exists(inSubFolder, ignored)) {
        fs::copy_file(installed, inSubFolder, fs::copy_options::overwrite_existing, ignored);
      }
      fs::remove(installed, ignored);
    }
  }

 private:
  fs::path Staged(std::string_view name) const {
    return InAppDir(source_.appDir, std::string(name) + std::string(kStagedSuffix));
  }

  SignedOutcome FetchStaged(std::string_view name) {
    return Note(DownloadSigned(http_, source_.publicKey, source_.updateUrl + std::string(name), Staged(name)));
  }

  void Discard(std::string_view name) {
    std::error_code ignored;
    fs::remove(Staged(name), ignored);
  }

  // Puts a verified program in place of the installed one. False (and the
  // installed one untouched) when it cannot be replaced.
  bool Unstage(std::string_view name) {
    std::error_code error;
    fs::rename(Staged(name), InAppDir(source_.appDir, name), error);
    if (error) Discard(name);
    return !error;
  }

  SignedOutcome Note(const SignedDownload& download) {
    if (download.outcome != SignedOutcome::kVerified) outcome_.problems.push_back(download.reason);
    return download.outcome;
  }

  const UpdateSource& source_;
  HttpClient http_;
  ProgressAccounting& progress_;
  UpdateRunOutcome& outcome_;
};

}  // namespace

UpdateRunOutcome RunUpdate(const UpdateSource& source, const std::function<bool()>& startMainProgram,
                           ProgressAccounting& progress, ProgramControl& programs) {
  UpdateRunOutcome outcome;
  programs.StopAndWait("Update.exe");
  programs.StopAndWait("ZAdede.exe");
  progress.Reset();

  Run run(source, progress, outcome);
  Downloaded phase;
  try {
    run.DownloadPhase(phase);
  } catch (const std::exception&) {
    // A download phase cut short still ends like a complete run: what did
    // arrive verified is installed, and the updater ends.
  }
  run.InstallPhase(phase);

  if (outcome.programsRefused) {
    outcome.message = std::string(kProgramsRefusedMessage);
  } else {
    auto start = [&](std::string_view name, bool verifiedNow) {
      const fs::path program = InAppDir(source.appDir, name);
      if (verifiedNow) {
        programs.StartVerifiedProgram(program);
      } else {
        programs.OpenFile(program);
      }
    };
    start(kUpdateProgram, phase.updateProgramVerified);
    if (startMainProgram()) start(kMainProgram, phase.mainProgramVerified);
  }
  programs.Stop("QlUpdate.exe");
  return outcome;
}

}  // namespace updater
