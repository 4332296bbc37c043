// The update run, once the user has confirmed it:
//   1. stop "Update.exe" and "ZAdede.exe" (waiting briefly for them to end);
//   2. reset the progress accounting;
//   3. download phase: remove the temporary files a run cut short left in
//      AppDir and the manifest's sub-folders, and the kept parts of
//      downloads (see HttpClient::DownloadFile) that this run will not
//      resume; then "update.exe",
//      "ZAdede.exe" and every manifest entry 1..200 (local manifest AppDir +
//      "Update.txt", verified by the server check), each with its signature
//      and at most HttpOptions::maxFileBytes; the overall bar is filled when
//      the phase completes. A file whose target, or whose installed file
//      (its final name, in its sub-folder where it has one), already holds
//      what the signature vouches for is not fetched: only its signature is.
//      The run then leaves the folder as a download would have: without a
//      sub-folder a copy of the installed file stands beside it under the
//      server name; an unchanged program stays as it is, nothing staged;
//      its progress shows one complete transfer;
//   4. install phase, with the manifest read afresh: rename each file to its
//      final name without ever replacing a file, and for an entry with a
//      sub-folder copy it there unless a file of that name is already there,
//      then delete it from AppDir. The copy is made under a temporary name,
//      flushed and checked, and only then renamed into place; a copy that
//      fails (a full disk) leaves the file where it was and is a problem.
//      When the rename of an entry with a sub-folder fails because a file of
//      the final name stands in AppDir (say, left by a run killed during its
//      copy), that file is left alone and the download is copied into the
//      sub-folder from where it was saved;
//   5. start "update.exe" and, when `startMainProgram` answers yes at that
//      moment (the user may tick the window's box during the downloads),
//      "ZAdede.exe";
//   6. stop "QlUpdate.exe" (which ends the updater under its shipped name);
// the caller then ends the program.
//
// Integrity: a file whose signature fails, names another file or is older
// than one accepted before for the same local name is never installed or
// started. "update.exe" and "ZAdede.exe" replace the installed programs only
// when both verify; when either is refused, both installed programs stay as
// they were, nothing is started, the verified listed files are installed all
// the same, and the outcome carries one message saying so.
//
// Files held open: the programs are staged under "<name>.verified-new" and
// then swapped in together: each installed program is moved aside to
// "<name>.replaced", then each staged one takes its name. A replace,
// rename or delete refused because another program holds the file is tried
// again for HttpOptions::heldFileWait. When a step of the swap still fails,
// the steps done are undone, both installed programs stay, nothing is
// started, and the staged programs are kept: the next run checks them
// against their signatures and puts them in place without fetching them
// again. A held file is named (with the programs holding it, where the
// system tells) in the problems and the message. What a run cut short during
// the swap left is put right by the next run (a moved-aside program whose
// name is free goes back to it).
// Only files this run has downloaded and verified are installed. A manifest
// entry that would reach outside AppDir is skipped entirely and listed in the
// outcome's problems; so is an entry with a name that Windows reads as a
// device or shortens (see IsPlainWindowsName), and one whose paths name no
// file (see WhyUnsafe).
//
// Every file is written, moved, copied and deleted through `files` (the
// system's disk unless a test gives another).
//
// Failures of single downloads, renames, copies and deletes do not stop the
// run; files not obtained or refused and programs that did not start are
// listed in the outcome's problems. Never throws (beyond std::bad_alloc).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "updater/core/file_operations.h"
#include "updater/core/program_control.h"
#include "updater/core/progress.h"
#include "updater/core/update_source.h"

namespace updater {

struct UpdateRunOutcome {
  bool downloadPhaseCompleted = false;
  std::vector<std::string> refusedPrograms;  // "update.exe", "ZAdede.exe": refused, the installed ones kept
  int installedFiles = 0;                    // listed files put in place under their final names
  std::vector<std::string> problems;         // a line (English) per file missed, refused or skipped, per failed start
  std::vector<std::string> heldFiles;        // files another program held past the wait (HeldFileName)
  bool programsKept = false;                 // the new programs could not both be put in place: nothing started
  std::string message;                       // to show the user once; empty when nothing to tell
};

// The message of a run that refused `refusedPrograms`: which programs failed
// their check, that the installed ones stay and nothing was started, and how
// many listed files were installed.
std::string ProgramsRefusedMessage(const std::vector<std::string>& refusedPrograms, int installedFiles);

// The message of a run that found `outcome.heldFiles` in use or could not
// put the new programs in place: which files were held, and when
// `outcome.programsKept`, that the installed programs stay, nothing was
// started and a later run finishes the update.
std::string HeldFilesMessage(const UpdateRunOutcome& outcome);

UpdateRunOutcome RunUpdate(const UpdateSource& source, const std::function<bool()>& startMainProgram,
                           ProgressAccounting& progress, ProgramControl& programs,
                           FileOperations& files = SystemFileOperations());

}  // namespace updater
