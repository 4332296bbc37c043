// What only the SQLCipher backend does: its key, its file, its lock. The
// Connection contract both backends keep is tested in connection_test.cpp.
#include "stockimport/core/db/sqlite_connection.h"

#include <gtest/gtest.h>

#include <fstream>

#include "stockimport/core/errors.h"
#include "stockimport/tests/db/test_support.h"

namespace stockimport::db {
namespace {

using test_support::TempFolder;

const char kKey[] = "tavimerlonbex";

// Gives each test a new encrypted file with table t in a temporary folder of its own. The
// connection that creates it closes when SetUp returns, so a test starts with nobody holding the
// file.
class SqliteConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = folder_.Path() / "clinic.dat";
    auto db = CreateSqliteDatabase(file_, kKey);
    db->Execute("CREATE TABLE t (k TEXT PRIMARY KEY, txt TEXT, f REAL, i INTEGER, d TEXT, dt TEXT, n TEXT)");
  }

  static long long Count(Connection& db) {
    return static_cast<long long>(db.Select("select count(*) from t").At(0, 0).AsFloat());
  }

  // Declared before file_, which is a path inside this folder.
  TempFolder folder_;
  std::filesystem::path file_;
};

// SQLite keeps a value's type per value: floats and integers must arrive as
// such, not as text, so that sums and comparisons work on them.
TEST_F(SqliteConnectionTest, FloatsAndIntegersAreStoredAsNumbers) {
  auto db = OpenSqliteDatabase(file_, kKey);
  db->Execute("insert into t(k,f,i) values('1',:f,:i)", {{"f", Value::Float(12.5)}, {"i", Value::Integer(-5)}});
  // Asks SQLite itself for the stored type, since reading the values back would look the same if
  // they had been kept as text.
  Result r = db->Select("select typeof(f) as tf, typeof(i) as ti from t");
  EXPECT_EQ(r.At(0, "tf").AsText(), "real");
  EXPECT_EQ(r.At(0, "ti").AsText(), "integer");
}

TEST_F(SqliteConnectionTest, RightKeyOpensAndReads) {
  auto db = OpenSqliteDatabase(file_, kKey);
  db->Execute("insert into t(k) values('a')");
  // Closes the first connection, so the count has to come from the file opened anew with the key.
  db.reset();
  EXPECT_EQ(Count(*OpenSqliteDatabase(file_, kKey)), 1);
}

TEST_F(SqliteConnectionTest, FileIsEncrypted) {
  auto db = OpenSqliteDatabase(file_, kKey);
  db->Execute("insert into t(k, txt) values('a', 'plainly visible marker')");
  // Closes the database before its raw bytes are read, so that the row has reached the file.
  db.reset();
  std::ifstream in(file_, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // An unencrypted SQLite file begins with these words. The stored text is searched for as well,
  // since a hidden header alone would not prove that the contents are encrypted.
  EXPECT_EQ(bytes.find("SQLite format 3"), std::string::npos);
  EXPECT_EQ(bytes.find("plainly visible marker"), std::string::npos);
}

TEST_F(SqliteConnectionTest, UnusableFilesFailAtOpen) {
  std::filesystem::path text = folder_.Path() / "text.dat";
  std::ofstream(text) << "this is not a database, just a text file long enough to look like one\n";
  std::filesystem::path empty = folder_.Path() / "empty.dat";
  // SQLite takes an empty file for a new, empty database, so opening one has to be refused
  // explicitly.
  std::ofstream{empty};
  std::filesystem::path folder = folder_.Path() / "folder.dat";
  std::filesystem::create_directory(folder);
  struct Case {
    const char* name;
    std::filesystem::path file;
    const char* key;
  } cases[] = {{"wrong key", file_, "wrong"},
               {"no key", file_, ""},
               {"not a database", text, kKey},
               {"empty file", empty, kKey},
               {"a folder", folder, kKey}};
  // SQLCipher notices a wrong key only when it first reads a page, so the open itself must read
  // something for the error to come here and not at a later statement.
  for (const Case& c : cases) EXPECT_THROW(OpenSqliteDatabase(c.file, c.key), ConnectionError) << c.name;
}

TEST_F(SqliteConnectionTest, MissingFileFailsAndIsNotCreated) {
  std::filesystem::path missing = folder_.Path() / "missing.dat";
  EXPECT_THROW(OpenSqliteDatabase(missing, kKey), ConnectionError);
  // SQLite's plain open creates a file that is missing, which would hide a wrong path behind an
  // empty database.
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(SqliteConnectionTest, CreateRefusesAnExistingFile) {
  EXPECT_THROW(CreateSqliteDatabase(file_, kKey), ConnectionError);
  // The old file must be untouched: had it been replaced, table t would be gone and the count
  // would throw instead of giving 0.
  EXPECT_EQ(Count(*OpenSqliteDatabase(file_, kKey)), 0);
}

TEST_F(SqliteConnectionTest, BeginFailsWhileAnotherConnectionWrites) {
  auto writer = OpenSqliteDatabase(file_, kKey);
  writer->Begin();
  writer->Execute("insert into t(k) values('w')");
  auto db = OpenSqliteDatabase(file_, kKey, SqliteOptions{std::chrono::milliseconds(50)});
  // A plain BEGIN in SQLite takes no lock and would succeed here. Begin has to claim the write
  // lock at once, so that a busy database is reported before any work is done.
  EXPECT_THROW(db->Begin(), DatabaseError);
  writer->Commit();
  db->Begin();  // free again
  db->Commit();
}

}  // namespace
}  // namespace stockimport::db
