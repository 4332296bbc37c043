// Files the updater may trust because it holds them. The installation
// folder is often writable by every user of the PC (the charging program
// keeps its database there) while the updater may run as an administrator,
// so a file found under one of the updater's names may have been put there
// by someone else: a copy of a genuine program that its owner rewrites once
// it has been checked, or a link to a file elsewhere that the updater would
// write through.
//
// An OwnedFile is a file held open by this process that nobody else can
// change while it is held:
//   - one this process created, exclusively and without following a link
//     (POSIX: O_CREAT|O_EXCL|O_NOFOLLOW, mode 0644; Windows: CREATE_NEW,
//     never through a reparse point), or
//   - one it found and opened without following a link that is its own:
//     a regular file with no other name (one link), owned by this user
//     (Windows: this user or the Administrators group) and, on POSIX,
//     writable by nobody else (no group or other write bit).
// On Windows the handle shares reading only: no other handle may write,
// rename or delete the file while it is held. On POSIX only its owner (this
// user) can write it.
//
// What is checked is read through the handle, and the file is moved into
// place through it (Windows: renamed by handle; POSIX: renamed, then the
// new name is checked to be this very file), so what was checked is what
// lands. Implemented per platform (owned_file_posix.cpp, owned_file_win.cpp).
// Nothing here throws beyond std::bad_alloc.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "updater/core/files/move_file.h"

namespace updater {

class OwnedFile {
 public:
  OwnedFile() = default;
  ~OwnedFile() { Close(); }
  OwnedFile(OwnedFile&& other) noexcept;
  OwnedFile& operator=(OwnedFile&& other) noexcept;
  OwnedFile(const OwnedFile&) = delete;
  OwnedFile& operator=(const OwnedFile&) = delete;

  // Creates the new file `path` for reading and writing. Not open when the
  // name is taken by anything (a file, a folder, a link) or the folder
  // refuses; Problem() then says which.
  static OwnedFile CreateNew(const std::filesystem::path& path);

  // Opens the existing file `path`, for reading and writing with
  // `forWriting`, else for reading only, when it is the updater's own (see
  // above). Not open otherwise; Problem() then says why ("owned by another
  // user", "a link"...), empty when there is no file at `path`.
  static OwnedFile OpenOwn(const std::filesystem::path& path, bool forWriting = true);

  bool IsOpen() const;
  // Why the file is not open (English); empty when it is, or when nothing
  // was at the path OpenOwn was given.
  const std::string& Problem() const { return problem_; }
  // Where the file is: the path it was opened at, or moved to.
  const std::filesystem::path& Path() const { return path_; }

  // Appends `bytes`; false when they could not all be written.
  bool Append(std::string_view bytes);
  // Empties the file.
  bool Truncate();
  // The file's size in bytes; -1 when it cannot be read.
  std::int64_t Size() const;
  // Reads the file from its start to its end through the handle, handing
  // each block to `sink`; false on a read error.
  bool ReadAll(const std::function<void(std::string_view)>& sink) const;
  // Writes what was appended through to the disk.
  bool Flush();
  // Sets the file's last-write time to `secondsSince1970`.
  bool SetLastWriteTime(std::uint32_t secondsSince1970);
  // Moves the file to `to` through the handle, replacing a file there with
  // `replace`; fails, changing nothing, when `to` exists and `replace` is
  // false. kDone only when `to` is then this file.
  FileStep MoveTo(const std::filesystem::path& to, bool replace);
  // Lets the file go (it stays on the disk).
  void Close();

 private:
  std::filesystem::path path_;
  std::string problem_;
#ifdef _WIN32
  void* handle_ = reinterpret_cast<void*>(-1);  // INVALID_HANDLE_VALUE
#else
  int fd_ = -1;
#endif
};

// Why the folder `folder`, below `appDir`, may not receive the updater's
// files: each folder below `appDir` down to `folder` must be a real folder
// (not a link, nor a reparse point) owned by this user or by the system
// (POSIX: root; Windows: the Administrators group or SYSTEM). A folder that
// someone else made, or that leads elsewhere, could hand what is installed
// there to them. Empty when it may, and when a folder does not exist (the
// download then says so). Never throws beyond std::bad_alloc.
std::string WhyNotOwnFolder(const std::filesystem::path& appDir, const std::filesystem::path& folder);

}  // namespace updater
