// The server check made when the updater starts: download the manifest
// "Update.txt" and the notes "升级说明.txt" into AppDir, both verified, and
// tell the latest release.
//
// The check fails when the manifest cannot be downloaded (it and the notes
// are capped at kMaxNotesAndManifestBytes) or saved, its signature fails or
// names another file, it is signed before the manifest accepted by an
// earlier check (a replay; the local copy then stays as it was), its time
// cannot be written to the record of accepted signatures, its local copy
// stays in use by another program (waited for as long as
// HttpOptions::heldFileWait says), and when no public key is built in
// (then nothing is fetched at all), and when it breaks off on an error of
// its own (memory ran out, or a progress observer failed). The notes
// are best effort: a missing or unverified notes file fails nothing, but an
// unverified copy never lands in AppDir.
#pragma once

#include <cstdint>
#include <string>

#include "updater/core/transfer/progress.h"
#include "updater/core/check/update_source.h"

namespace updater {

inline constexpr std::string_view kNotesName = "升级说明.txt";
inline constexpr std::string_view kUnknown = "未知";
// The manifest and the notes are a few kilobytes of text.
inline constexpr std::int64_t kMaxNotesAndManifestBytes = 1 << 20;

// Why a check failed, for the user: the network, or the update's integrity.
enum class CheckFailure {
  kNone,         // the check is open
  kNoKey,        // no usable public key is built in: nothing was fetched
  kNotObtained,  // the manifest or its signature could not be downloaded
  kNotSaved,     // the manifest could not be saved: the installation folder cannot be written
  kRefused,      // the manifest's signature does not verify
  kReplayed,     // the manifest is signed before one accepted earlier
  kNotRecorded,  // the record of accepted signatures (QlUpdate.state) cannot be written
  kInUse,        // the manifest stayed in use by another program: it could not be replaced
  kProxyLogin,   // the proxy asks for a login (407)
  kBroken,       // the check broke off on an error of its own (memory ran out, an observer failed)
};

// A check that failed has its kind of failure: one without (kNone) is open.
struct ServerCheckResult {
  CheckFailure failure = CheckFailure::kNone;
  std::string latestVersion;    // "未知" when the check failed
  std::string latestDate;       // "未知" when the check failed
  std::string reason;           // why it failed (English, naming the file); empty when open
  bool historyDamaged = false;  // the record of accepted signatures was found damaged
  std::string heldFile = {};    // kInUse: the file in use, with its holders where known (HeldFileName)

  // The update may go ahead.
  bool Open() const { return failure == CheckFailure::kNone; }
};

// A check that failed with `failure` (not kNone) for `reason`: both latest
// labels "未知".
ServerCheckResult FailedCheck(CheckFailure failure, std::string reason);

// Runs the check. Both downloads move the bars of `progress`; afterwards the
// overall bar is put back to 0 (WorkDone is kept). What is thrown inside
// the check (memory running out included) fails it as kBroken; nothing
// escapes but a std::bad_alloc while saying so.
ServerCheckResult RunServerCheck(const UpdateSource& source, ProgressAccounting& progress);

}  // namespace updater
