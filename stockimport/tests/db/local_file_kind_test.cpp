// The local file's kind from its header: real SQLCipher files and the
// headers Access writes, written byte for byte.
#include "stockimport/core/db/local_file_kind.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "stockimport/core/db/sqlite_connection.h"
#include "stockimport/tests/db/test_support.h"

namespace stockimport::db {
namespace {

using test_support::TempFolder;

// The first page of an Access file as far as the kind is told: a version
// word, the signature with its NUL, then the engine version (0 for Jet 3, 1
// for Jet 4, 2 and up for ACE) and the start of the encrypted header.
std::string AccessHeader(const char* signature, char version) {
  std::string header("\x00\x01\x00\x00", 4);
  header += signature;
  header += '\0';
  header += version;
  header += std::string("\x00\x00\x00\xb5\x6e\x03\x62", 7);
  return header;
}

TEST(LocalFileKind, ToldByTheHeader) {
  TempFolder folder;
  const std::filesystem::path ours = folder.Path() / "ours.dat";
  CreateSqliteDatabase(ours, "tavimerlonbex")->Execute("CREATE TABLE t (k TEXT)");
  struct Case {
    const char* name;
    std::string bytes;
    LocalFileKind expected;
  } cases[] = {
      {"Jet 3", AccessHeader("Standard Jet DB", 0), LocalFileKind::kJet},
      {"Jet 4", AccessHeader("Standard Jet DB", 1), LocalFileKind::kJet},
      {"ACE", AccessHeader("Standard ACE DB", 2), LocalFileKind::kAce},
      {"plain SQLite", std::string("SQLite format 3\0\x10\x00\x01\x01", 20) + std::string(80, '\0'),
       LocalFileKind::kSqlCipher},
      {"empty", "", LocalFileKind::kSqlCipher},
      {"short of the signature", AccessHeader("Standard Jet DB", 1).substr(0, 18), LocalFileKind::kSqlCipher},
      {"signature at another place", std::string("\x00\x01\x00", 3) + AccessHeader("Standard Jet DB", 1),
       LocalFileKind::kSqlCipher},
  };
  for (const Case& c : cases) {
    const std::filesystem::path file = folder.Path() / (std::string(c.name) + ".dat");
    std::ofstream(file, std::ios::binary) << c.bytes;
    EXPECT_EQ(DetectLocalFileKind(file), c.expected) << c.name;
  }
  EXPECT_EQ(DetectLocalFileKind(ours), LocalFileKind::kSqlCipher) << "SQLCipher";
  EXPECT_EQ(DetectLocalFileKind(folder.Path()), LocalFileKind::kSqlCipher) << "folder";
  EXPECT_EQ(DetectLocalFileKind(folder.Path() / "missing.dat"), LocalFileKind::kSqlCipher) << "missing";
}

}  // namespace
}  // namespace stockimport::db
