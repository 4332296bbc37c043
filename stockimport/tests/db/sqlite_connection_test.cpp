#include "stockimport/core/db/sqlite_connection.h"

#include <gtest/gtest.h>

#include <fstream>

#include "common/time/day_date.h"
#include "stockimport/core/errors.h"
#include "stockimport/tests/db/test_support.h"

namespace stockimport::db {
namespace {

using test_support::TempFolder;

const char kKey[] = "tavimerlonbex";

class SqliteConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = folder_.path() / "clinic.dat";
    auto db = CreateSqliteDatabase(file_, kKey);
    db->execute("CREATE TABLE t (k TEXT PRIMARY KEY, txt TEXT, f REAL, i INTEGER, d TEXT, dt TEXT, n TEXT)");
  }

  static long long Count(Connection& db) {
    return static_cast<long long>(db.select("select count(*) from t").at(0, 0).asFloat());
  }

  TempFolder folder_;
  std::filesystem::path file_;
};

TEST_F(SqliteConnectionTest, TypedValuesRoundTrip) {
  auto db = OpenSqliteDatabase(file_, kKey);
  common::DayDateTime moment = common::ToDayDateTime({2025, 3, 3, 14, 5, 9});
  db->execute("insert into t(k,txt,f,i,d,dt,n) values(:k,:txt,:f,:i,:d,:dt,:n)",
              {{"k", Value::Text("1")},
               {"txt", Value::Text("阿莫西林胶囊 0.25g")},
               {"f", Value::Float(12.5)},
               {"i", Value::Integer(-5)},
               {"d", Value::Date(moment)},
               {"dt", Value::DateTime(moment + 0.4 / 86400)},
               {"n", Value::Null()}});
  Result r = db->select("select txt,f,i,d,dt,n, typeof(f) as tf, typeof(i) as ti from t where k=:k",
                        {{"k", Value::Text("1")}});
  ASSERT_EQ(r.rowCount(), 1u);
  EXPECT_EQ(r.at(0, "txt").asText(), "阿莫西林胶囊 0.25g");
  EXPECT_EQ(r.at(0, "f").asText(), "12.5");
  EXPECT_DOUBLE_EQ(r.at(0, "f").asFloat(), 12.5);
  EXPECT_EQ(r.at(0, "i").asText(), "-5");
  EXPECT_EQ(r.at(0, "d").asText(), "2025-03-03");
  EXPECT_EQ(r.at(0, "dt").asText(), "2025-03-03 14:05:09");
  EXPECT_TRUE(r.at(0, "n").isNull());
  EXPECT_EQ(r.at(0, "tf").asText(), "real");
  EXPECT_EQ(r.at(0, "ti").asText(), "integer");
}

TEST_F(SqliteConnectionTest, WholeFloatsReadAsShortestText) {
  auto db = OpenSqliteDatabase(file_, kKey);
  db->execute("insert into t(k,f) values('a',:f)", {{"f", Value::Float(5)}});
  EXPECT_EQ(db->select("select f from t").at(0, 0).asText(), "5");
  EXPECT_EQ(db->select("select sum(f) as s from t where k='none'").at(0, "s").isNull(), true);
}

TEST_F(SqliteConnectionTest, ExecuteReturnsChangedRows) {
  auto db = OpenSqliteDatabase(file_, kKey);
  db->execute("insert into t(k,i) values('a',1)");
  db->execute("insert into t(k,i) values('b',1)");
  EXPECT_EQ(db->execute("update t set i=i+:x where i=1", {{"x", Value::Integer(1)}}), 2);
  EXPECT_EQ(db->execute("update t set i=0 where k='none'"), 0);
}

TEST_F(SqliteConnectionTest, FailedStatementLeavesItsCachedStatementUsable) {
  auto db = OpenSqliteDatabase(file_, kKey);
  const char* insert = "insert into t(k) values(:k)";
  db->execute(insert, {{"k", Value::Text("a")}});
  EXPECT_THROW(db->execute(insert, {{"k", Value::Text("a")}}), DatabaseError);
  db->execute(insert, {{"k", Value::Text("b")}});
  EXPECT_EQ(Count(*db), 2);
}

TEST_F(SqliteConnectionTest, StatementErrorsAreDatabaseErrors) {
  auto db = OpenSqliteDatabase(file_, kKey);
  EXPECT_THROW(db->select("select nosuch from t"), DatabaseError);
  EXPECT_THROW(db->execute("insert into t(k) values(:k)", {}), DatabaseError);
}

TEST_F(SqliteConnectionTest, RightKeyOpensAndReads) {
  auto db = OpenSqliteDatabase(file_, kKey);
  db->execute("insert into t(k) values('a')");
  db.reset();
  EXPECT_EQ(Count(*OpenSqliteDatabase(file_, kKey)), 1);
}

TEST_F(SqliteConnectionTest, FileIsEncrypted) {
  auto db = OpenSqliteDatabase(file_, kKey);
  db->execute("insert into t(k, txt) values('a', 'plainly visible marker')");
  db.reset();
  std::ifstream in(file_, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes.find("SQLite format 3"), std::string::npos);
  EXPECT_EQ(bytes.find("plainly visible marker"), std::string::npos);
}

TEST_F(SqliteConnectionTest, UnusableFilesFailAtOpen) {
  std::filesystem::path text = folder_.path() / "text.dat";
  std::ofstream(text) << "this is not a database, just a text file long enough to look like one\n";
  std::filesystem::path empty = folder_.path() / "empty.dat";
  std::ofstream{empty};
  std::filesystem::path folder = folder_.path() / "folder.dat";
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
  for (const Case& c : cases) EXPECT_THROW(OpenSqliteDatabase(c.file, c.key), ConnectionError) << c.name;
}

TEST_F(SqliteConnectionTest, MissingFileFailsAndIsNotCreated) {
  std::filesystem::path missing = folder_.path() / "missing.dat";
  EXPECT_THROW(OpenSqliteDatabase(missing, kKey), ConnectionError);
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(SqliteConnectionTest, CreateRefusesAnExistingFile) {
  EXPECT_THROW(CreateSqliteDatabase(file_, kKey), ConnectionError);
  EXPECT_EQ(Count(*OpenSqliteDatabase(file_, kKey)), 0);
}

TEST_F(SqliteConnectionTest, CommitKeepsAndRollbackUndoes) {
  auto db = OpenSqliteDatabase(file_, kKey);
  db->begin();
  db->execute("insert into t(k) values('kept')");
  db->commit();
  db->begin();
  db->execute("insert into t(k) values('undone')");
  db->rollback();
  Result r = OpenSqliteDatabase(file_, kKey)->select("select k from t");
  ASSERT_EQ(r.rowCount(), 1u);
  EXPECT_EQ(r.at(0, "k").asText(), "kept");
}

TEST_F(SqliteConnectionTest, RollbackToSavepointKeepsEarlierWorkAndTheSavepoint) {
  auto db = OpenSqliteDatabase(file_, kKey);
  db->begin();
  db->execute("insert into t(k) values('before')");
  db->savepoint("row");
  db->execute("insert into t(k) values('undone 1')");
  db->rollbackToSavepoint("row");
  db->execute("insert into t(k) values('undone 2')");
  db->rollbackToSavepoint("row");  // the savepoint is still there
  db->releaseSavepoint("row");
  db->savepoint("row");
  db->execute("insert into t(k) values('released')");
  db->releaseSavepoint("row");
  db->commit();
  Result r = db->select("select k from t order by k");
  ASSERT_EQ(r.rowCount(), 2u);
  EXPECT_EQ(r.at(0, "k").asText(), "before");
  EXPECT_EQ(r.at(1, "k").asText(), "released");
}

TEST_F(SqliteConnectionTest, SavepointNamesMustBeIdentifiers) {
  auto db = OpenSqliteDatabase(file_, kKey);
  db->begin();
  EXPECT_THROW(db->savepoint("x; drop table t"), DatabaseError);
  db->rollback();
}

TEST_F(SqliteConnectionTest, BeginFailsWhileAnotherConnectionWrites) {
  auto writer = OpenSqliteDatabase(file_, kKey);
  writer->begin();
  writer->execute("insert into t(k) values('w')");
  auto db = OpenSqliteDatabase(file_, kKey, SqliteOptions{std::chrono::milliseconds(50)});
  EXPECT_THROW(db->begin(), DatabaseError);
  writer->commit();
  db->begin();  // free again
  db->commit();
}

TEST_F(SqliteConnectionTest, ClosingWithAnOpenTransactionRollsBack) {
  {
    auto db = OpenSqliteDatabase(file_, kKey);
    db->begin();
    db->execute("insert into t(k) values('lost')");
  }
  EXPECT_EQ(Count(*OpenSqliteDatabase(file_, kKey)), 0);
}

}  // namespace
}  // namespace stockimport::db
