// A folder below the system's temporary folder that only this user can
// reach, for files that a library insists on creating by name itself: no
// other user can plant a link inside it, so the library cannot be led to
// write elsewhere. It is removed, with all it holds, when the object goes.
//
// POSIX: mkdtemp (mode 0700). Windows: CreateDirectoryW with a protected
// access list that grants the current user alone, inherited by all inside.
// Implemented in private_folder_posix.cpp and private_folder_win.cpp.
#pragma once

#include <filesystem>
#include <string_view>

namespace common {

class PrivateFolder {
 public:
  // Makes a new folder named `<stem>-<random>`. Throws std::system_error when
  // none can be made.
  explicit PrivateFolder(std::string_view stem);
  ~PrivateFolder();
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace common
