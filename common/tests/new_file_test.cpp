#include "common/platform/new_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "common/testing/temp_folder.h"

namespace common {
namespace {

namespace fs = std::filesystem;

std::string FileText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(NewFile, MakesTheFileAndWritesIt) {
  test_support::TempFolder folder;
  const fs::path path = folder.Path() / "new.tmp";
  std::error_code error;
  std::optional<NewFile> file = NewFile::Create(path, error);
  ASSERT_TRUE(file) << error.message();
  EXPECT_TRUE(file->Write("first "));
  EXPECT_TRUE(file->Write(std::string(100000, 'x')));
  EXPECT_TRUE(file->Close());
  EXPECT_EQ(FileText(path), "first " + std::string(100000, 'x'));
}

// Whatever is at the name already is left as it was.
TEST(NewFile, ATakenNameIsLeftAlone) {
  test_support::TempFolder folder;
  const fs::path taken = folder.Path() / "file.tmp";
  std::ofstream(taken, std::ios::binary) << "earlier";
  const fs::path folderThere = folder.Path() / "folder.tmp";
  fs::create_directory(folderThere);
  for (const fs::path& path : {taken, folderThere}) {
    std::error_code error;
    EXPECT_FALSE(NewFile::Create(path, error)) << path;
    EXPECT_EQ(error, std::errc::file_exists) << path << ": " << error.message();
  }
  EXPECT_EQ(FileText(taken), "earlier");
  EXPECT_TRUE(fs::is_directory(folderThere));
  std::error_code error;
  EXPECT_FALSE(NewFile::Create(folder.Path() / "no folder" / "new.tmp", error));
  EXPECT_TRUE(error);
}

}  // namespace
}  // namespace common
