#include "updater/core/install/update_run.h"

#include <map>
#include <set>
#include <optional>

#include "common/platform/utf8_path.h"
#include "updater/core/files/app_path.h"
#include "updater/core/files/held_file.h"
#include "updater/core/check/manifest.h"
#include "updater/core/files/owned_file.h"
#include "updater/core/install/program_names.h"
#include "updater/core/trust/signed_download.h"
#include "updater/core/files/temporary_name.h"
#include "updater/core/transfer/url_file_name.h"

namespace updater {

namespace {

namespace fs = std::filesystem;

// The two programs wait under these names until both have verified and are
// swapped in; the installed ones are moved aside under the second.
constexpr std::string_view kStagedSuffix = ".verified-new";
constexpr std::string_view kReplacedSuffix = ".replaced";
constexpr std::string_view kPrograms[] = {kUpdateProgram, kMainProgram};
// Stands in AppDir while the programs are being swapped.
constexpr std::string_view kSwapJournal = "QlUpdate.swap";
constexpr std::string_view kJournalText = "update.exe ZAdede.exe swap under way\r\n";
// The reports' places: the journal's, then one per program.
constexpr std::size_t kJournalReport = 0;
constexpr std::size_t kFirstProgramReport = 1;

// A verified entry file, held since it was checked, with what it was
// checked against, so that its copy into a sub-folder is checked again.
struct Verified {
  OwnedFile file;
  std::string signature;
  std::string signedName;  // the name the signature is for
};

// What the download phase leaves the install phase: the verified entry
// files by their download targets.
struct Downloaded {
  std::map<fs::path, Verified> verifiedFiles;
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

bool Ready(SignedOutcome outcome) {
  return outcome == SignedOutcome::kVerified || outcome == SignedOutcome::kAlreadyInstalled;
}

std::string ProgramList() { return std::string(kUpdateProgram) + " and " + std::string(kMainProgram); }

class Run {
 public:
  Run(const UpdateSource& source, ProgressAccounting& progress, FileOperations& files, UpdateRunResult& result)
      : source_(source),
        files_(files),
        http_(source.http, &progress, files),
        history_(SignatureHistory::Load(source.appDir)),
        downloads_(http_, source.publicKey, history_),
        progress_(progress),
        result_(result) {
    result_.files.push_back({.name = std::string(kSwapJournal)});
    for (const std::string_view name : kPrograms) result_.files.push_back({.name = std::string(name)});
  }

  void DownloadPhase(Downloaded& phase) {
    const Manifest manifest = Manifest::Load(InAppDir(source_.appDir, kManifestName));
    // The entries' reports in the manifest's order, whichever step speaks first.
    for (const ManifestEntry& entry : manifest.Entries()) EntryReport(entry);
    // Until both programs are known to be in place, none is started.
    result_.programs = ProgramsVerdict::kNotObtained;
    const bool undone = UndoCutSwap();
    RemoveLeftovers(manifest);
    SignedDownload fetched[2] = {FetchStaged(0), FetchStaged(1)};
    FileReport* reports[2] = {&ProgramReport(0), &ProgramReport(1)};
    for (std::size_t i = 0; i < 2; ++i) {
      reports[i]->refused = Refused(fetched[i].outcome);
      reports[i]->verified = Ready(fetched[i].outcome);
      if (reports[i]->verified) signatures_[i] = fetched[i].signature;
    }
    if (!undone) {
      // What a run cut short left could not be put right: nothing more is
      // done to the programs.
      result_.programs = ProgramsVerdict::kMixed;
    } else if (reports[0]->refused || reports[1]->refused) {
      result_.programs = ProgramsVerdict::kRefused;
      for (SignedDownload& download : fetched) download.file.Close();
      Discard(0);
      Discard(1);
    } else if (!reports[0]->verified || !reports[1]->verified) {
      // A verified new program stays staged for a run that gets the other.
      result_.programs = ProgramsVerdict::kNotObtained;
    } else {
      result_.programs = ProgramsVerdict::kInPlace;
      std::vector<std::size_t> staged;
      for (std::size_t i = 0; i < 2; ++i) {
        if (fetched[i].outcome == SignedOutcome::kVerified) staged.push_back(i);
      }
      SwapIn(staged, fetched);
    }
    // The programs are checked again when they are started.
    for (SignedDownload& download : fetched) download.file.Close();

    for (const ManifestEntry& entry : manifest.Entries()) {
      FileReport& report = EntryReport(entry);
      const EntryPaths paths = PathsOf(entry, source_.updateUrl);
      if (const std::string_view why = WhyUnsafe(paths); !why.empty()) {
        report.problems.push_back(SkippedEntry(entry, why));
        continue;
      }
      const fs::path target = InAppDir(source_.appDir, paths.downloadTarget);
      if (const std::string why = WhyNotOwnFolder(source_.appDir, target.parent_path()); !why.empty()) {
        report.problems.push_back(EntryName(entry) + ": skipped: " + why);
        continue;
      }
      const std::string url = source_.updateUrl + entry.serverName;
      // An unchanged file is not fetched again. Where the install phase would
      // leave the download beside the installed file (no sub-folder: the
      // rename never replaces), a copy of the installed file stands in for it;
      // in a sub-folder the download would only be discarded.
      const Reuse unchanged{.target = true,
                            .installed = InAppDir(source_.appDir, paths.inSubFolder),
                            .copyInstalled = CanonicalRelative(entry.subFolder).empty()};
      SignedDownload download =
          downloads_.Fetch(url, paths.downloadTarget, target, source_.http.maxFileBytes, unchanged);
      Note(download, report);
      if (download.outcome == SignedOutcome::kVerified) {
        phase.verifiedFiles[target] = {std::move(download.file), download.signature, UrlFileName(url)};
      }
    }
    progress_.SetOverallPosition(ProgressAccounting::kOverallMaximum);
  }

  void InstallPhase(Downloaded& phase) {
    const Manifest manifest = Manifest::Load(InAppDir(source_.appDir, kManifestName));
    for (const ManifestEntry& entry : manifest.Entries()) {
      const EntryPaths paths = PathsOf(entry, source_.updateUrl);
      if (!IsSafe(paths)) continue;
      const fs::path source = InAppDir(source_.appDir, paths.installSource);
      // A file of the server name that this run did not verify (left from an
      // earlier run, or never fetched) is not installed.
      const auto verified = phase.verifiedFiles.find(source);
      if (verified == phase.verifiedFiles.end()) continue;
      OwnedFile& file = verified->second.file;
      FileReport& report = EntryReport(entry);
      const fs::path installed = InAppDir(source_.appDir, paths.finalName);
      // The move never replaces: a file of the final name already in AppDir
      // stays, and the new one keeps its server name beside it.
      const FileStep step = Retried([&] { return files_.MoveHeld(file, installed, false); });
      if (step == FileStep::kInUse) {
        report.heldFile = HeldFileName(source, files_);
        report.problems.push_back(EntryName(entry) + ": could not be installed: " + report.heldFile +
                                  " is in use by another program");
        continue;
      }
      const bool moved = step == FileStep::kDone;
      if (CanonicalRelative(entry.subFolder).empty()) {
        report.installed = moved;
        continue;
      }
      // An entry with a sub-folder is copied there from where the move put
      // it. When the move failed because a file of the final name stands in
      // AppDir (one a run cut short during its copy may have left), that file
      // is not this run's to copy or delete: the download is copied from
      // where it was saved instead.
      std::error_code error;
      const fs::path from = file.Path();
      if (!moved && !(fs::exists(installed, error) && fs::exists(source, error))) continue;
      file.Close();
      InstallInSubFolder(entry, report, verified->second, from, InAppDir(source_.appDir, paths.inSubFolder));
    }
  }

  void StartPrograms(ProgramControl& programs, const std::function<bool()>& startMainProgram) {
    if (result_.programs == ProgramsVerdict::kInPlace) {
      // What is in place now is what a later run may have to start unfetched.
      for (std::size_t i = 0; i < 2; ++i) history_.Remember(kPrograms[i], signatures_[i]);
    } else if (result_.programs == ProgramsVerdict::kNotObtained) {
      for (std::size_t i = 0; i < 2; ++i) signatures_[i] = AcceptedBefore(i);
    } else {
      return;
    }
    Start(programs, 0);
    if (startMainProgram()) Start(programs, 1);
  }

 private:
  FileReport& ProgramReport(std::size_t i) { return result_.files[kFirstProgramReport + i]; }

  // The report of `entry`, made the first time it is asked for.
  FileReport& EntryReport(const ManifestEntry& entry) {
    const auto [at, made] = entryReports_.try_emplace(entry.number, result_.files.size());
    if (made) result_.files.push_back({.name = EntryName(entry)});
    return result_.files[at->second];
  }

  fs::path Installed(std::size_t i) const { return InAppDir(source_.appDir, kPrograms[i]); }

  fs::path Staged(std::size_t i) const {
    return InAppDir(source_.appDir, std::string(kPrograms[i]) + std::string(kStagedSuffix));
  }

  fs::path Replaced(std::size_t i) const {
    return InAppDir(source_.appDir, std::string(kPrograms[i]) + std::string(kReplacedSuffix));
  }

  fs::path Journal() const { return InAppDir(source_.appDir, kSwapJournal); }

  static bool Exists(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
  }

  // Starts program `i` from AppDir when the file there verifies now, read
  // through a handle held until the start, against the signature accepted
  // for it this run; otherwise starts nothing and says why. A start that
  // fails is listed among the problems.
  void Start(ProgramControl& programs, std::size_t i) {
    const std::string name(kPrograms[i]);
    const fs::path path = Installed(i);
    const OwnedFile file = OwnedFile::OpenOwn(path, false);
    SignatureVerifier verifier(source_.publicKey, signatures_[i], name);
    const bool verifies = file.IsOpen() && !verifier.Failed() &&
                          file.ReadAll([&](std::string_view bytes) { verifier.Update(bytes); }) && verifier.Finish();
    if (!verifies) {
      // Not obtained this run and nothing accepted before: why it was not
      // obtained is among the problems already, and the message says that
      // nothing was started.
      if (signatures_[i].empty()) return;
      const std::string why = !file.Problem().empty() ? "it is " + file.Problem()
                              : !file.IsOpen()        ? "it is missing"
                                                      : "it is not the file its signature vouches for";
      ProgramReport(i).problems.push_back(name + ": not started: " + why);
      return;
    }
    if (programs.StartProgram(path)) {
      ProgramReport(i).started = true;
    } else {
      ProgramReport(i).problems.push_back(name + ": could not be started");
    }
  }

  // The signature kept for program `i` when the record still accepts it as
  // the newest for that name; empty otherwise (nothing then starts).
  std::string AcceptedBefore(std::size_t i) const {
    const std::string signature = history_.Remembered(kPrograms[i]);
    const SignatureVerifier check(source_.publicKey, signature, kPrograms[i]);
    if (signature.empty() || check.Failed() || check.Timestamp() != history_.Newest(kPrograms[i])) return {};
    return signature;
  }

  // A program staged by an earlier run whose swap failed is taken as it is
  // when it still verifies against the signature on the server; an
  // installed program that does is left as it is, with nothing staged
  // (kAlreadyInstalled).
  SignedDownload FetchStaged(std::size_t i) {
    SignedDownload download = downloads_.Fetch(source_.updateUrl + std::string(kPrograms[i]), kPrograms[i], Staged(i),
                                               source_.http.maxFileBytes, {.target = true, .installed = Installed(i)});
    Note(download, ProgramReport(i));
    return download;
  }

  FileStep Retried(const std::function<FileStep()>& step) const {
    return RetryWhileInUse(step, source_.http.heldFileWait);
  }

  // Writes the journal of a swap about to begin: made under a temporary
  // name and renamed into place, so that it is whole or absent.
  bool WriteJournal() {
    OwnedFile journal = CreateTemporaryFor(Journal());
    if (journal.IsOpen() && journal.Append(kJournalText) && journal.Flush() &&
        files_.MoveHeld(journal, Journal(), true) == FileStep::kDone)
      return true;
    const fs::path left = journal.Path();
    journal.Close();
    if (!left.empty()) files_.Delete(left);
    return false;
  }

  // Puts the verified staged programs `staged` (indexes into `fetched`,
  // which holds them) in place of the installed ones, all or none (see the
  // header). Sets the verdict.
  void SwapIn(const std::vector<std::size_t>& staged, SignedDownload (&fetched)[2]) {
    if (staged.empty()) return;
    if (!WriteJournal()) {
      result_.files[kJournalReport].problems.push_back(
          std::string(kSwapJournal) + ": could not be written; the installed " + ProgramList() +
          " stay, nothing was started, and the verified new programs are kept for the next run");
      result_.programs = ProgramsVerdict::kKept;
      return;
    }
    struct Move {
      std::size_t program;
      bool aside;  // the installed program to Replaced(), else the staged one to its name
    };
    std::vector<Move> moves;
    for (const std::size_t i : staged) {
      if (Exists(Installed(i))) moves.push_back({i, true});
    }
    for (const std::size_t i : staged) moves.push_back({i, false});
    const auto step = [&](const Move& move, bool undo) {
      const std::size_t i = move.program;
      if (move.aside) {
        return undo ? files_.Replace(Replaced(i), Installed(i)) : files_.Replace(Installed(i), Replaced(i));
      }
      return files_.MoveHeld(fetched[i].file, undo ? Staged(i) : Installed(i), true);
    };
    for (std::size_t done = 0; done < moves.size(); ++done) {
      const FileStep result = Retried([&] { return step(moves[done], false); });
      if (result == FileStep::kDone) continue;
      FileReport& report = ProgramReport(moves[done].program);
      std::string why = report.name + ": could not be replaced";
      if (result == FileStep::kInUse) {
        report.heldFile = HeldFileName(Installed(moves[done].program), files_);
        why += ": " + report.heldFile + " is in use by another program";
      }
      report.problems.push_back(why + "; the installed " + ProgramList() +
                                " stay, nothing was started, and the verified new programs are kept for the next "
                                "run");
      // An undo step that fails ends the undo: the steps before it would
      // otherwise move an old program over a new one. The journal then
      // stays for the next run.
      bool undone = true;
      for (std::size_t undo = done; undone && undo-- > 0;) {
        if (Retried([&] { return step(moves[undo], true); }) != FileStep::kDone) {
          undone = false;
          FileReport& failed = ProgramReport(moves[undo].program);
          failed.problems.push_back(failed.name +
                                    ": could not be put back as it was; the next run puts the programs back before "
                                    "anything else");
        }
      }
      if (undone) {
        files_.Delete(Journal());
        result_.programs = ProgramsVerdict::kKept;
      } else {
        // The journal stays: the next run puts right what this one could not.
        NoteWhatIsInstalled();
        result_.programs = ProgramsVerdict::kMixed;
      }
      return;
    }
    files_.Delete(Journal());
    // A program that still runs from its old file keeps it until the next run.
    for (const std::size_t i : staged) files_.Delete(Replaced(i));
  }

  // Records in the programs' reports what stands at their names: the new
  // program (its staged file is gone), the one installed before, or nothing.
  void NoteWhatIsInstalled() {
    for (std::size_t i = 0; i < 2; ++i) {
      ProgramReport(i).now = !Exists(Installed(i)) ? ProgramFile::kMissing
                             : Exists(Staged(i))   ? ProgramFile::kAsBefore
                             : Exists(Replaced(i)) ? ProgramFile::kNew
                                                   : ProgramFile::kAsBefore;
    }
  }

  // Undoes a swap that a run cut short (its journal is still there): each
  // program moved aside goes back to its name, a new one in its place back
  // to its staged name. A journal that is not the updater's own is removed
  // and not followed. False, with the reasons among the problems, when the
  // programs could not be put back.
  bool UndoCutSwap() {
    FileReport& report = result_.files[kJournalReport];
    OwnedFile journal = OwnedFile::OpenOwn(Journal(), false);
    if (!journal.IsOpen()) {
      if (!journal.Problem().empty()) {
        files_.Delete(Journal());
        report.problems.push_back(std::string(kSwapJournal) + ": not used: it is " + journal.Problem() + "; removed");
      }
      return true;
    }
    journal.Close();
    bool undone = true;
    for (std::size_t i = 0; i < 2; ++i) {
      if (!Exists(Replaced(i))) continue;
      const bool moved = Exists(Installed(i));
      if (moved && Exists(Staged(i))) {
        // Not a step of the swap: the program at its name was never moved
        // aside, so this is no file of ours.
        files_.Delete(Replaced(i));
        continue;
      }
      if ((moved && Retried([&] { return files_.MoveNoReplace(Installed(i), Staged(i)); }) != FileStep::kDone) ||
          Retried([&] { return files_.MoveNoReplace(Replaced(i), Installed(i)); }) != FileStep::kDone) {
        undone = false;
        ProgramReport(i).problems.push_back(std::string(kPrograms[i]) +
                                            ": the swap a run cut short could not be undone; nothing more is done "
                                            "to the programs, and the next run tries again");
      }
    }
    if (undone) {
      files_.Delete(Journal());
    } else {
      NoteWhatIsInstalled();
    }
    return undone;
  }

  // Removes the temporary files a run cut short left in AppDir and in the
  // sub-folders of the manifest's safe entries, and what a completed swap
  // left: a program moved aside whose new one is in place goes, and one
  // whose name is free goes back to it.
  void RemoveLeftovers(const Manifest& manifest) {
    for (std::size_t i = 0; i < 2; ++i) {
      if (!Exists(Replaced(i))) continue;
      if (Exists(Installed(i))) {
        files_.Delete(Replaced(i));
        continue;
      }
      // Without a journal, only a file of the updater's own goes back to a
      // program's name.
      OwnedFile aside = OwnedFile::OpenOwn(Replaced(i), false);
      if (!aside.IsOpen()) {
        result_.files[kJournalReport].problems.push_back(common::PathToUtf8(Replaced(i).filename()) +
                                                         ": not put back: it is " + aside.Problem());
        continue;
      }
      aside.Close();
      files_.MoveNoReplace(Replaced(i), Installed(i));
    }
    // Parts of this run's downloads are kept to be resumed; those of files
    // the release no longer lists go.
    std::set<fs::path> folders{source_.appDir};
    std::set<fs::path> targets{Staged(0), Staged(1)};
    for (const ManifestEntry& entry : manifest.Entries()) {
      const EntryPaths paths = PathsOf(entry, source_.updateUrl);
      if (!IsSafe(paths)) continue;
      const fs::path folder = InAppDir(source_.appDir, entry.subFolder);
      if (!WhyNotOwnFolder(source_.appDir, folder).empty()) continue;
      folders.insert(folder);
      targets.insert(InAppDir(source_.appDir, paths.downloadTarget));
    }
    for (const fs::path& folder : folders) {
      RemoveTemporaryFiles(folder, files_);
      for (const ForeignPart& part : RemoveForeignPartialFiles(folder, files_)) {
        ReportOfTarget(manifest, part.target)
            .problems.push_back(common::PathToUtf8(part.path.filename()) + ": not resumed: it is " + part.why +
                                (part.removed ? "; removed" : "; it could not be removed"));
      }
      RemovePartialFiles(folder, targets, files_);
    }
  }

  // The report of the program or entry whose download target is `target`;
  // the journal's for a target of none.
  FileReport& ReportOfTarget(const Manifest& manifest, const fs::path& target) {
    for (std::size_t i = 0; i < 2; ++i) {
      if (target.lexically_normal() == Staged(i).lexically_normal()) return ProgramReport(i);
    }
    for (const ManifestEntry& entry : manifest.Entries()) {
      const EntryPaths paths = PathsOf(entry, source_.updateUrl);
      if (IsSafe(paths) &&
          InAppDir(source_.appDir, paths.downloadTarget).lexically_normal() == target.lexically_normal())
        return EntryReport(entry);
    }
    return result_.files[kJournalReport];
  }

  // Puts `from` into its sub-folder as `inSubFolder` unless a file of that
  // name is already there (which then stays, and `from` is discarded). The
  // copy goes to a temporary name beside `inSubFolder`, is checked through
  // a held handle against the signature `from` was verified with, and is
  // renamed into place through that handle only once it is complete on the
  // disk, so no run, however it ends, leaves part of a file under the final
  // name. A copy that fails leaves `from` where it is and is one of the
  // run's problems.
  void InstallInSubFolder(const ManifestEntry& entry, FileReport& report, const Verified& verified,
                          const fs::path& from, const fs::path& inSubFolder) {
    std::error_code error;
    if (fs::exists(inSubFolder, error) || error) {
      Retried([&] { return files_.Delete(from); });
      return;
    }
    const fs::path temporary = TemporaryNameFor(inSubFolder);
    const std::string folder = CanonicalRelative(entry.subFolder);
    if (!files_.CopyToNew(from, temporary)) {
      files_.Delete(temporary);
      report.problems.push_back(EntryName(entry) + ": could not be copied into " + folder +
                                " (is the disk full?); it stays as " + common::PathToUtf8(from));
      return;
    }
    OwnedFile copy = OwnedFile::OpenOwn(temporary);
    SignatureVerifier verifier(source_.publicKey, verified.signature, verified.signedName);
    if (!copy.IsOpen() || !copy.ReadAll([&](std::string_view bytes) { verifier.Update(bytes); }) ||
        !verifier.Finish()) {
      copy.Close();
      files_.Delete(temporary);
      report.problems.push_back(EntryName(entry) + ": not installed in " + folder +
                                ": its copy there is not what the signature vouches for; it stays as " +
                                common::PathToUtf8(from));
      return;
    }
    if (files_.MoveHeld(copy, inSubFolder, false) == FileStep::kDone) {
      report.installed = true;
      copy.Close();
      Retried([&] { return files_.Delete(from); });
      return;
    }
    copy.Close();
    files_.Delete(temporary);
    report.problems.push_back(EntryName(entry) + ": could not be copied into " + folder +
                              " (is the disk full?); it stays as " + common::PathToUtf8(from));
  }

  void Discard(std::size_t i) { files_.Delete(Staged(i)); }

  static void Note(const SignedDownload& download, FileReport& report) {
    if (!download.distrusted.empty()) report.problems.push_back(download.distrusted);
    if (!download.reason.empty()) report.problems.push_back(download.reason);
    if (download.outcome == SignedOutcome::kInUse) report.heldFile = download.heldFile;
  }

  const UpdateSource& source_;
  FileOperations& files_;
  HttpClient http_;
  SignatureHistory history_;
  SignedDownloader downloads_;
  ProgressAccounting& progress_;
  UpdateRunResult& result_;
  std::map<int, std::size_t> entryReports_;  // entry number: its place in result_.files
  std::string signatures_[2];                // what each program verified against this run
};

// "The installed programs stay", which of them were started (`started`:
// their names joined by 和; none when empty), and how many listed files were
// installed.
std::string KeptAndInstalledText(int installedFiles, const std::string& started = {}) {
  std::string message = "原有的" + std::string(kUpdateProgram) + "和" + std::string(kMainProgram) + "均保持不变," +
                        (started.empty() ? "未启动任何程序。" : "已启动原有的" + started + "。");
  if (installedFiles > 0) {
    message += "已安装通过校验的升级文件" + std::to_string(installedFiles) + "个。";
  } else {
    message += "没有安装任何升级文件。";
  }
  return message;
}

// The message of a run that could not put right what a swap left: what
// stands at each program's name now.
std::string MixedMessage(const UpdateRunResult& result) {
  std::string state;
  for (const FileReport& report : result.files) {
    if (report.name != kUpdateProgram && report.name != kMainProgram) continue;
    state += state.empty() ? "" : "、";
    switch (report.now) {
      case ProgramFile::kAsBefore:
        state += report.name + "为原有版本";
        break;
      case ProgramFile::kNew:
        state += report.name + "为新版本";
        break;
      case ProgramFile::kMissing:
        state += report.name + "缺失";
        break;
    }
  }
  return "新的" + std::string(kUpdateProgram) + "和" + std::string(kMainProgram) +
         "未能放入安装文件夹,原有的程序也未能全部复原:现在" + state + "。未启动任何程序;再次升级时将先复原这两个程序。";
}

}  // namespace

std::string ProgramsRefusedMessage(const std::vector<std::string>& refusedPrograms, int installedFiles) {
  std::string names;
  for (const std::string& name : refusedPrograms) names += (names.empty() ? "" : "和") + name;
  return names + "未通过签名校验," + KeptAndInstalledText(installedFiles);
}
std::string HeldFilesMessage(const UpdateRunResult& result) {
  std::string names;
  for (const std::string& name : result.heldFiles) names += (names.empty() ? "" : "、") + name;
  std::string message;
  if (!names.empty()) message = names + "正被其他程序占用,未能更新。";
  if (result.programs == ProgramsVerdict::kKept) {
    if (names.empty())
      message = "新的" + std::string(kUpdateProgram) + "和" + std::string(kMainProgram) + "未能放入安装文件夹。";
    message += "原有的" + std::string(kUpdateProgram) + "和" + std::string(kMainProgram) +
               "均保持不变,未启动任何程序;已校验的新程序已保留,关闭占用文件的程序后再次升级即可完成。";
  }
  return message;
}

void Summarize(UpdateRunResult& result) {
  result.problems.clear();
  result.heldFiles.clear();
  result.installedFiles = 0;
  std::vector<std::string> refused;
  std::vector<std::string> notObtained;
  std::string started;
  for (const FileReport& report : result.files) {
    result.problems.insert(result.problems.end(), report.problems.begin(), report.problems.end());
    if (!report.heldFile.empty()) result.heldFiles.push_back(report.heldFile);
    if (report.installed) ++result.installedFiles;
    if (report.name != kUpdateProgram && report.name != kMainProgram) continue;
    if (report.refused) refused.push_back(report.name);
    if (!report.refused && !report.verified) notObtained.push_back(report.name);
    if (report.started) started += (started.empty() ? "" : "和") + report.name;
  }
  const std::string held = result.heldFiles.empty() ? std::string() : HeldFilesMessage(result);
  switch (result.programs) {
    case ProgramsVerdict::kInPlace:
      result.message = held;
      break;
    case ProgramsVerdict::kRefused:
      result.message = ProgramsRefusedMessage(refused, result.installedFiles) + held;
      break;
    case ProgramsVerdict::kNotObtained: {
      std::string names;
      for (const std::string& name : notObtained) names += (names.empty() ? "" : "和") + name;
      result.message = "未能取得通过校验的" + names + "," + KeptAndInstalledText(result.installedFiles, started) + held;
      break;
    }
    case ProgramsVerdict::kKept:
      // Nothing of a release that is not wholly in place is started.
      result.message = HeldFilesMessage(result);
      break;
    case ProgramsVerdict::kMixed:
      result.message = MixedMessage(result) + held;
      break;
  }
}

UpdateRunResult RunUpdate(const UpdateSource& source, const std::function<bool()>& startMainProgram,
                          ProgressAccounting& progress, ProgramControl& programs, FileOperations& files) {
  UpdateRunResult result;
  programs.StopAndWait(kRunningUpdateProgram);
  programs.StopAndWait(kMainProgram);
  progress.Reset();

  Run run(source, progress, files, result);
  Downloaded phase;
  try {
    run.DownloadPhase(phase);
  } catch (const std::exception& error) {
    // A download phase cut short still ends like a complete run: what did
    // arrive verified is installed, and the updater ends.
    result.files.push_back(
        {.name = "the download phase", .problems = {std::string("the download phase stopped early: ") + error.what()}});
  }
  run.InstallPhase(phase);
  run.StartPrograms(programs, startMainProgram);
  Summarize(result);
  programs.Stop(kUpdaterProgram);
  return result;
}

}  // namespace updater
