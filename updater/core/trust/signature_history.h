// The updater's memory of the releases it has accepted: for the manifest and
// for each local file it has saved, the newest signature time (the
// "timestamp:" of the trusted comment) it accepted. A signature older than
// the one recorded for the same local name is a replay of an earlier release
// and is refused. The maker who wants an earlier release back signs it again,
// which gives it a new time.
//
// The record lives in AppDir + "QlUpdate.state". It is written to a temporary
// file, "QlUpdate.state.new", that then replaces it, so it is never half
// written, and the file's last-write time is set to the newest time it
// records. The temporary file is created exclusively (OwnedFile::CreateNew):
// whatever stands at its name (a file a run cut short left, a link someone
// planted) is removed first, and the record is not written when that fails.
//   - A missing or unreadable file is an empty record: the first run accepts
//     any time.
//   - A damaged file (one that does not read back as written: its check line
//     fails) cannot say what it held, so every name gets the file's last-write
//     time as its floor. That is never below what a sound record held, so
//     nothing older gets through; what was signed after it is accepted, and
//     the next save writes a sound record that keeps the floor.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace updater {

inline constexpr std::string_view kHistoryName = "QlUpdate.state";

class SignatureHistory {
 public:
  // Reads AppDir's record as described above. Never throws (beyond
  // std::bad_alloc).
  static SignatureHistory Load(const std::filesystem::path& appDir);

  // True when a signature of time `timestamp` for `localName` (a name below
  // AppDir as the manifest writes it: '\' or '/', any case of ASCII letters)
  // is not older than the newest one accepted for that name.
  bool Allows(std::string_view localName, std::uint32_t timestamp) const;

  // The time below which signatures for `localName` are refused; 0 when any
  // is accepted.
  std::uint32_t Newest(std::string_view localName) const;

  // True when the file was damaged when it was loaded and has not been
  // written since.
  bool Damaged() const { return damaged_; }

  // Records that a signature of time `timestamp` was accepted for
  // `localName` and, when that changes the record, writes the file. Returns
  // false when the file cannot be written (the record in memory holds the
  // time all the same), and refuses, recording nothing, a name that cannot
  // be recorded: one that is empty once its separators are dropped, or that
  // holds a control character. Never throws (beyond std::bad_alloc).
  bool Accept(std::string_view localName, std::uint32_t timestamp);

  // Keeps `signatureText` (a .minisig file's text) as the signature of the
  // file now installed as `localName` (the two programs), so that a later
  // run that cannot fetch them can still check what it starts, and writes
  // the file when that changes the record. False when the file cannot be
  // written or the name cannot be recorded (see Accept). An empty text
  // forgets the one kept. Never throws (beyond std::bad_alloc).
  bool Remember(std::string_view localName, std::string_view signatureText);

  // The signature kept for `localName` by Remember; empty when there is
  // none, or the record was damaged.
  std::string Remembered(std::string_view localName) const;

 private:
  explicit SignatureHistory(std::filesystem::path file) : file_(std::move(file)) {}
  bool Save() const;

  std::filesystem::path file_;
  std::uint32_t floor_ = 0;  // applies to every name
  std::map<std::string, std::uint32_t> newest_;
  std::map<std::string, std::string> signatures_;  // Remember's, by key
  bool damaged_ = false;
};

}  // namespace updater
