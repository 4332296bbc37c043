#include "updater/core/update_run.h"

#include <set>

#include "common/platform/utf8_path.h"
#include "updater/core/app_path.h"
#include "updater/core/held_file.h"
#include "updater/core/manifest.h"
#include "updater/core/program_names.h"
#include "updater/core/signed_download.h"
#include "updater/core/temporary_name.h"

namespace updater {

namespace {

namespace fs = std::filesystem;

// The two programs wait under these names until both have verified and are
// swapped in; the installed ones are moved aside under the second.
constexpr std::string_view kStagedSuffix = ".verified-new";
constexpr std::string_view kReplacedSuffix = ".replaced";
constexpr std::string_view kPrograms[] = {kUpdateProgram, kMainProgram};

struct Downloaded {
  std::set<fs::path> verifiedFiles;  // entry files this run downloaded and verified
};

std::string EntryName(const ManifestEntry& entry) {
  return entry.serverName + " (entry " + std::to_string(entry.number) + ")";
}

// The problem line of a manifest entry that is not safe to install.
std::string SkippedEntry(const ManifestEntry& entry, std::string_view why) {
  return EntryName(entry) + ": skipped: its folder, name or extension " + std::string(why);
}

bool Refused(SignedOutcome outcome) {
  return outcome == SignedOutcome::kRejected || outcome == SignedOutcome::kOutdated;
}

class Run {
 public:
  Run(const UpdateSource& source, ProgressAccounting& progress, FileOperations& files, UpdateRunOutcome& outcome)
      : source_(source),
        files_(files),
        http_(source.http, &progress, files),
        history_(SignatureHistory::Load(source.appDir)),
        downloads_(http_, source.publicKey, history_),
        progress_(progress),
        outcome_(outcome) {}

  void DownloadPhase(Downloaded& phase) {
    const Manifest manifest = Manifest::Load(InAppDir(source_.appDir, kManifestName));
    RemoveLeftovers(manifest);
    const SignedOutcome update = FetchStaged(kUpdateProgram);
    const SignedOutcome main = FetchStaged(kMainProgram);
    const bool updateRefused = Refused(update);
    const bool mainRefused = Refused(main);
    if (updateRefused || mainRefused) {
      if (updateRefused) outcome_.refusedPrograms.emplace_back(kUpdateProgram);
      if (mainRefused) outcome_.refusedPrograms.emplace_back(kMainProgram);
      Discard(kUpdateProgram);
      Discard(kMainProgram);
    } else {
      std::vector<std::string_view> verified;
      if (update == SignedOutcome::kVerified) verified.push_back(kUpdateProgram);
      if (main == SignedOutcome::kVerified) verified.push_back(kMainProgram);
      if (!SwapIn(verified)) outcome_.programsKept = true;
    }

    for (const ManifestEntry& entry : manifest.Entries()) {
      const EntryPaths paths = PathsOf(entry, source_.updateUrl);
      if (const std::string_view why = WhyUnsafe(paths); !why.empty()) {
        outcome_.problems.push_back(SkippedEntry(entry, why));
        continue;
      }
      const fs::path target = InAppDir(source_.appDir, paths.downloadTarget);
      const std::string url = source_.updateUrl + entry.serverName;
      // An unchanged file is not fetched again. Where the install phase would
      // leave the download beside the installed file (no sub-folder: the
      // rename never replaces), a copy of the installed file stands in for it;
      // in a sub-folder the download would only be discarded.
      const Reuse unchanged{.target = true,
                            .installed = InAppDir(source_.appDir, paths.inSubFolder),
                            .copyInstalled = CanonicalRelative(entry.subFolder).empty()};
      if (Note(downloads_.Fetch(url, paths.downloadTarget, target, source_.http.maxFileBytes, unchanged)) ==
          SignedOutcome::kVerified) {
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
      // stays, and the new one keeps its server name beside it.
      const FileStep step = Retried([&] { return files_.MoveNoReplace(source, installed); });
      if (step == FileStep::kInUse) {
        outcome_.heldFiles.push_back(HeldFileName(source, files_));
        outcome_.problems.push_back(EntryName(entry) + ": could not be installed: " + outcome_.heldFiles.back() +
                                    " is in use by another program");
        continue;
      }
      const bool moved = step == FileStep::kDone;
      if (CanonicalRelative(entry.subFolder).empty()) {
        if (moved) ++outcome_.installedFiles;
        continue;
      }
      // An entry with a sub-folder is copied there from where the move put
      // it. When the move failed because a file of the final name stands in
      // AppDir (one a run cut short during its copy may have left), that file
      // is not this run's to copy or delete: the download is copied from
      // where it was saved instead.
      std::error_code error;
      const fs::path from = moved ? installed : source;
      if (!moved && !(fs::exists(installed, error) && fs::exists(source, error))) continue;
      InstallInSubFolder(entry, from, InAppDir(source_.appDir, paths.inSubFolder));
    }
  }

  // Starts `name` from AppDir; a start that fails is listed among the problems.
  void Start(ProgramControl& programs, std::string_view name) {
    if (!programs.StartProgram(InAppDir(source_.appDir, name))) {
      outcome_.problems.push_back(std::string(name) + ": could not be started");
    }
  }

 private:
  fs::path Staged(std::string_view name) const {
    return InAppDir(source_.appDir, std::string(name) + std::string(kStagedSuffix));
  }

  fs::path Replaced(std::string_view name) const {
    return InAppDir(source_.appDir, std::string(name) + std::string(kReplacedSuffix));
  }

  // A program staged by an earlier run whose swap failed is taken as it is
  // when it still verifies against the signature on the server; an
  // installed program that does is left as it is, with nothing staged
  // (kAlreadyInstalled).
  SignedOutcome FetchStaged(std::string_view name) {
    return Note(downloads_.Fetch(source_.updateUrl + std::string(name), name, Staged(name), source_.http.maxFileBytes,
                                 {.target = true, .installed = InAppDir(source_.appDir, name)}));
  }

  FileStep Retried(const std::function<FileStep()>& step) const {
    return RetryWhileInUse(step, source_.http.heldFileWait);
  }

  // Puts the verified staged programs `names` in place of the installed
  // ones, all or none (see the header). False when they could not be.
  bool SwapIn(const std::vector<std::string_view>& names) {
    struct Move {
      fs::path from;
      fs::path to;
      fs::path program;  // the installed program's path, named when the move fails
    };
    std::vector<Move> moves;
    std::error_code error;
    for (const std::string_view name : names) {
      const fs::path installed = InAppDir(source_.appDir, name);
      if (fs::exists(installed, error)) moves.push_back({installed, Replaced(name), installed});
    }
    for (const std::string_view name : names) {
      moves.push_back({Staged(name), InAppDir(source_.appDir, name), InAppDir(source_.appDir, name)});
    }
    for (std::size_t done = 0; done < moves.size(); ++done) {
      const Move& move = moves[done];
      const FileStep step = Retried([&] { return files_.Replace(move.from, move.to); });
      if (step == FileStep::kDone) continue;
      std::string why = common::PathToUtf8(move.program.filename()) + ": could not be replaced";
      if (step == FileStep::kInUse) {
        outcome_.heldFiles.push_back(HeldFileName(move.program, files_));
        why += ": " + outcome_.heldFiles.back() + " is in use by another program";
      }
      outcome_.problems.push_back(why + "; the installed " + std::string(kUpdateProgram) + " and " +
                                  std::string(kMainProgram) +
                                  " stay, nothing was started, and the verified new programs are kept for the next "
                                  "run");
      for (std::size_t undo = done; undo-- > 0;) {
        Retried([&] { return files_.Replace(moves[undo].to, moves[undo].from); });
      }
      return false;
    }
    // A program that still runs from its old file keeps it until the next run.
    for (const std::string_view name : names) files_.Delete(Replaced(name));
    return true;
  }

  // Removes the temporary files a run cut short left in AppDir and in the
  // sub-folders of the manifest's safe entries, and puts right a swap it cut
  // short: a program moved aside goes back to its name when that is free.
  void RemoveLeftovers(const Manifest& manifest) {
    for (const std::string_view name : kPrograms) {
      std::error_code error;
      if (!fs::exists(Replaced(name), error)) continue;
      if (fs::exists(InAppDir(source_.appDir, name), error)) {
        files_.Delete(Replaced(name));
      } else {
        files_.MoveNoReplace(Replaced(name), InAppDir(source_.appDir, name));
      }
    }
    // Parts of this run's downloads are kept to be resumed; those of files
    // the release no longer lists go.
    std::set<fs::path> folders{source_.appDir};
    std::set<fs::path> targets{Staged(kUpdateProgram), Staged(kMainProgram)};
    for (const ManifestEntry& entry : manifest.Entries()) {
      const EntryPaths paths = PathsOf(entry, source_.updateUrl);
      if (!IsSafe(paths)) continue;
      folders.insert(InAppDir(source_.appDir, entry.subFolder));
      targets.insert(InAppDir(source_.appDir, paths.downloadTarget));
    }
    for (const fs::path& folder : folders) {
      RemoveTemporaryFiles(folder, files_);
      RemovePartialFiles(folder, targets, files_);
    }
  }

  // Puts `from` into its sub-folder as `inSubFolder` unless a file of that
  // name is already there (which then stays, and `from` is discarded). The
  // copy goes to a temporary name beside `inSubFolder` and is renamed into
  // place only once it is complete on the disk, so no run, however it ends,
  // leaves part of a file under the final name. A copy that fails leaves
  // `from` where it is and is one of the run's problems.
  void InstallInSubFolder(const ManifestEntry& entry, const fs::path& from, const fs::path& inSubFolder) {
    std::error_code error;
    if (fs::exists(inSubFolder, error) || error) {
      Retried([&] { return files_.Delete(from); });
      return;
    }
    const fs::path temporary = TemporaryNameFor(inSubFolder);
    if (files_.CopyToNew(from, temporary) && files_.MoveNoReplace(temporary, inSubFolder) == FileStep::kDone) {
      ++outcome_.installedFiles;
      Retried([&] { return files_.Delete(from); });
      return;
    }
    files_.Delete(temporary);
    outcome_.problems.push_back(EntryName(entry) + ": could not be copied into " + CanonicalRelative(entry.subFolder) +
                                " (is the disk full?); it stays as " + common::PathToUtf8(from));
  }

  void Discard(std::string_view name) { files_.Delete(Staged(name)); }

  SignedOutcome Note(const SignedDownload& download) {
    if (!download.reason.empty()) outcome_.problems.push_back(download.reason);
    if (download.outcome == SignedOutcome::kInUse) outcome_.heldFiles.push_back(download.heldFile);
    return download.outcome;
  }

  const UpdateSource& source_;
  FileOperations& files_;
  HttpClient http_;
  SignatureHistory history_;
  SignedDownloader downloads_;
  ProgressAccounting& progress_;
  UpdateRunOutcome& outcome_;
};

}  // namespace

std::string ProgramsRefusedMessage(const std::vector<std::string>& refusedPrograms, int installedFiles) {
  std::string names;
  for (const std::string& name : refusedPrograms) names += (names.empty() ? "" : "和") + name;
  std::string message = names + "未通过签名校验,原有的" + std::string(kUpdateProgram) + "和" +
                        std::string(kMainProgram) + "均保持不变,未启动任何程序。";
  if (installedFiles > 0) {
    message += "已安装通过校验的升级文件" + std::to_string(installedFiles) + "个。";
  } else {
    message += "没有安装任何升级文件。";
  }
  return message;
}

std::string HeldFilesMessage(const UpdateRunOutcome& outcome) {
  std::string names;
  for (const std::string& name : outcome.heldFiles) names += (names.empty() ? "" : "、") + name;
  std::string message;
  if (!names.empty()) message = names + "正被其他程序占用,未能更新。";
  if (outcome.programsKept) {
    if (names.empty())
      message = "新的" + std::string(kUpdateProgram) + "和" + std::string(kMainProgram) + "未能放入安装文件夹。";
    message += "原有的" + std::string(kUpdateProgram) + "和" + std::string(kMainProgram) +
               "均保持不变,未启动任何程序;已校验的新程序已保留,关闭占用文件的程序后再次升级即可完成。";
  }
  return message;
}

UpdateRunOutcome RunUpdate(const UpdateSource& source, const std::function<bool()>& startMainProgram,
                           ProgressAccounting& progress, ProgramControl& programs, FileOperations& files) {
  UpdateRunOutcome outcome;
  programs.StopAndWait(kRunningUpdateProgram);
  programs.StopAndWait(kMainProgram);
  progress.Reset();

  Run run(source, progress, files, outcome);
  Downloaded phase;
  try {
    run.DownloadPhase(phase);
  } catch (const std::exception&) {
    // A download phase cut short still ends like a complete run: what did
    // arrive verified is installed, and the updater ends.
  }
  run.InstallPhase(phase);

  if (!outcome.refusedPrograms.empty()) {
    outcome.message = ProgramsRefusedMessage(outcome.refusedPrograms, outcome.installedFiles);
    if (!outcome.heldFiles.empty()) outcome.message += HeldFilesMessage(outcome);
  } else if (outcome.programsKept) {
    // Nothing of a release that is not wholly in place is started.
    outcome.message = HeldFilesMessage(outcome);
  } else {
    if (!outcome.heldFiles.empty()) outcome.message = HeldFilesMessage(outcome);
    // A program not obtained this run is started as installed, as the
    // shell's "open" starts any program file on Windows.
    run.Start(programs, kUpdateProgram);
    if (startMainProgram()) run.Start(programs, kMainProgram);
  }
  programs.Stop(kUpdaterProgram);
  return outcome;
}

}  // namespace updater
