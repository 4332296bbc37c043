// A file the program makes for itself at a name beside its other files (the
// temporary file that then replaces one of them): it is always a new file,
// made by this call, exclusively, and never reached through a link. Whatever
// is already at the name (a file, a folder, a link, dangling or not) counts
// as taken and is left alone; so a link someone planted at the name can never
// make the program write to the file it points to.
//
// POSIX: open(O_CREAT|O_EXCL|O_NOFOLLOW). Windows: CreateFileW(CREATE_NEW)
// on the name itself (FILE_FLAG_OPEN_REPARSE_POINT, so a symbolic link or a
// junction at the name is the taken name, not the way to another file), with
// no delete sharing, so the name cannot be taken away while the file is open.
// Implemented in new_file_posix.cpp and new_file_win.cpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

namespace common {

class NewFile {
 public:
  // Makes the file at `path`. Returns none when the name is taken (`error`
  // is then std::errc::file_exists) or the file cannot be made (`error`
  // says why).
  static std::optional<NewFile> Create(const std::filesystem::path& path, std::error_code& error);

  NewFile(NewFile&& other) noexcept;
  NewFile& operator=(NewFile&& other) = delete;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  // Closes the file if Close did not; the file stays where it is.
  ~NewFile();

  // Appends `bytes`. Returns false when they could not all be written.
  bool Write(std::string_view bytes);
  // Closes the file. Returns false when this or an earlier Write failed.
  bool Close();

 private:
  explicit NewFile(std::intptr_t handle) : handle_(handle) {}

  static constexpr std::intptr_t kClosed = -1;
  std::intptr_t handle_;  // the descriptor (POSIX) or HANDLE (Windows)
  bool failed_ = false;
};

}  // namespace common
