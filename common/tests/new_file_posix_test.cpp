// NewFile and the links someone planted at its name (POSIX symbolic links).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/platform/new_file.h"
#include "common/testing/temp_folder.h"

namespace common {
namespace {

namespace fs = std::filesystem;

// A link at the name, to a file or to none, is a taken name: the file it
// points to stays as it was, and none is made where it points.
TEST(NewFilePosix, ALinkAtTheNameIsNeverFollowed) {
  test_support::TempFolder folder;
  const fs::path outside = folder.Path() / "outside";
  std::ofstream(outside, std::ios::binary) << "not yours";
  const fs::path missing = folder.Path() / "missing";
  fs::create_symlink(outside, folder.Path() / "to-file.tmp");
  fs::create_symlink(missing, folder.Path() / "dangling.tmp");
  for (const char* name : {"to-file.tmp", "dangling.tmp"}) {
    std::error_code error;
    EXPECT_FALSE(NewFile::Create(folder.Path() / name, error)) << name;
    EXPECT_EQ(error, std::errc::file_exists) << name << ": " << error.message();
  }
  std::ifstream in(outside, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "not yours");
  EXPECT_FALSE(fs::exists(fs::symlink_status(missing)));
}

}  // namespace
}  // namespace common
