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
// started. Every file the run stages, resumes into or installs is one it
// made itself, or one on the disk that is its own (owned_file.h); it is
// checked through the handle the run holds and moved into place through
// it. A file found under one of the run's names that is not its own (put
// there by another user, a link) is never used: it is removed and named in
// the problems. An entry whose sub-folder is not the installation's own (a
// link, or a folder another user made) is skipped with its reason.
//
// Both or neither: "update.exe" and "ZAdede.exe" replace the installed
// programs only when both verify (or both installed ones already hold what
// the signatures vouch for). When either is refused or cannot be had, both
// installed programs stay as they were, a verified new one stays staged for
// the next run, nothing is started, the verified listed files are installed
// all the same, and the result carries one message saying so. A program is
// started only when the file at its path verifies, read through a held
// handle at that moment, against the signature this run accepted for it or,
// when the new pair could not be had (not when one was refused), against
// the signature the record (QlUpdate.state) kept for the installed one
// when it was put in place, while the record still accepts it as the newest
// for that name.
//
// Files held open: the programs are staged under "<name>.verified-new" and
// then swapped in together: each installed program is moved aside to
// "<name>.replaced", then each staged one takes its name. Before the first
// move the run writes the journal "QlUpdate.swap" (made under a temporary
// name and renamed into place, so it is whole or absent) and removes it once
// every move is done. A replace, rename or delete refused because another
// program holds the file is tried again for HttpOptions::heldFileWait. When
// a step of the swap still fails, the steps done are undone, both installed
// programs stay, nothing is started, and the staged programs are kept: the
// next run checks them against their signatures and puts them in place
// without fetching them again. A held file is named (with the programs
// holding it, where the system tells) in the problems and the message.
// A run cut short during the swap (the journal is still there) is undone by
// the next run before anything else: each program moved aside goes back to
// its name, a new one already in its place going back to its staged name.
// When that, or the undo of a failed swap, cannot be done, nothing is
// started and the message names what is installed now.
// Only files this run has downloaded and verified are installed. A manifest
// entry that would reach outside AppDir is skipped entirely and listed in the
// result's problems; so is an entry with a name that Windows reads as a
// device or shortens (see IsPlainWindowsName), and one whose paths name no
// file (see WhyUnsafe).
//
// Every file is written, moved, copied and deleted through `files` (the
// system's disk unless a test gives another).
//
// Failures of single downloads, renames, copies and deletes do not stop the
// run; files not obtained or refused and programs that did not start are
// listed in the result's problems, and so is a download phase cut short by
// an exception. Never throws (beyond std::bad_alloc).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "updater/core/files/file_operations.h"
#include "updater/core/install/program_control.h"
#include "updater/core/transfer/progress.h"
#include "updater/core/check/update_source.h"

namespace updater {

// What became of one program of the pair, for a message that says what is
// installed.
enum class ProgramFile { kAsBefore, kNew, kMissing };

// What the run did with one file.
struct FileReport {
  std::string name = {};                     // as the problems name it: "update.exe", "a.dl_ (entry 1)"
  std::vector<std::string> problems = {};    // English, in the order they arose
  std::string heldFile = {};                 // HeldFileName of a file another program held past the wait; empty if none
  bool verified = false;                     // a program that verified this run (new, or as installed)
  bool refused = false;                      // a program that failed its check: its signature, its name, a replay
  bool installed = false;                    // a listed file now in place under its final name
  bool started = false;                      // a program this run started
  ProgramFile now = ProgramFile::kAsBefore;  // a program: what stands at its name after the run
};

// What became of the two programs, one verdict for the pair.
enum class ProgramsVerdict {
  kInPlace,      // both verified, in place (swapped in, or already installed) and started
  kRefused,      // one failed its check: both installed ones stay, nothing started
  kNotObtained,  // one could not be fetched and verified: both installed ones stay, started only
                 // where the record still accepts the signature kept for them
  kKept,         // both verified but not put in place: the installed ones stay, the new ones are kept
  kMixed,        // a swap could not be undone: FileReport::now says what is installed; nothing started
};

struct UpdateRunResult {
  // One report per file: the swap journal, "update.exe", "ZAdede.exe", the
  // manifest's entries in their order, then the run itself where something
  // went wrong outside every file.
  std::vector<FileReport> files;
  ProgramsVerdict programs = ProgramsVerdict::kInPlace;
  // Derived from `files` and `programs` (Summarize):
  std::vector<std::string> problems;   // every report's problems, in the reports' order
  std::vector<std::string> heldFiles;  // every report's held file
  int installedFiles = 0;              // listed files put in place under their final names
  std::string message;                 // to show the user once; empty when nothing to tell
};

// Fills in the result's problems, held files, installed count and message
// from its reports and verdict.
void Summarize(UpdateRunResult& result);

// The message of a run that refused `refusedPrograms`: which programs failed
// their check, that the installed ones stay and nothing was started, and how
// many listed files were installed.
std::string ProgramsRefusedMessage(const std::vector<std::string>& refusedPrograms, int installedFiles);

// The message of a run that found `result.heldFiles` in use or kept the new
// programs (ProgramsVerdict::kKept): which files were held, and when kept,
// that the installed programs stay, nothing was started and a later run
// finishes the update.
std::string HeldFilesMessage(const UpdateRunResult& result);

UpdateRunResult RunUpdate(const UpdateSource& source, const std::function<bool()>& startMainProgram,
                          ProgressAccounting& progress, ProgramControl& programs,
                          FileOperations& files = SystemFileOperations());

}  // namespace updater
