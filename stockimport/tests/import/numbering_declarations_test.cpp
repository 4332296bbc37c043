// Codes drawn where a clinic declared the key columns in its own way, on the
// backend of the test program.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "stockimport/core/errors.h"
#include "stockimport/core/import/numbering.h"
#include "stockimport/tests/import/clinic_fixture.h"

namespace stockimport {
namespace {

// Stock-row keys are digits only, so a clinic may have declared the key column
// as a number: codes are still drawn from the largest stored one, on both
// kinds of database, never repeat, and pass over stored values of another
// shape (another program's nine-digit keys, eleven-character numbers).
struct KeyDeclaration {
  const char* name;
  ClinicFixture::Backend backend;
  const char* pkcode;  // the declaration of kcmx.pkcode
  const char* djh;     // the declaration of hd.djh
};

// The clinic's connection asked as Access (Jet) is asked: without a derived
// table of a union, so that NextCode asks its two ranges one after the other.
class WithoutDerivedUnions final : public db::Connection {
 public:
  explicit WithoutDerivedUnions(db::Connection& db) : db_(db) {}
  db::Result Select(std::string_view sql, const db::Params& params) override { return db_.Select(sql, params); }
  long long Execute(std::string_view sql, const db::Params& params) override { return db_.Execute(sql, params); }
  void Begin() override { db_.Begin(); }
  void Commit() override { db_.Commit(); }
  void Rollback() override { db_.Rollback(); }
  bool HasSavepoints() const override { return db_.HasSavepoints(); }
  void Savepoint(std::string_view name) override { db_.Savepoint(name); }
  void ReleaseSavepoint(std::string_view name) override { db_.ReleaseSavepoint(name); }
  void RollbackToSavepoint(std::string_view name) override { db_.RollbackToSavepoint(name); }
  bool HasDerivedUnions() const override { return false; }
  void LockTable(std::string_view table) override { db_.LockTable(table); }

 private:
  db::Connection& db_;
};

class NextCodeDeclarations : public testing::TestWithParam<KeyDeclaration> {
 protected:
  static std::string Schema(const KeyDeclaration& d) {
    return std::string(
               "CREATE TABLE product (Proid varchar(20), name varchar(50), degree varchar(10), "
               "sccj varchar(50), pzwh varchar(50), jhj float, cxj float);"
               "CREATE TABLE hd (djh ") +
           d.djh + ");CREATE TABLE kcmx (pkcode " + d.pkcode +
           ", bh varchar(20), mc varchar(50), kc float, dw varchar(10), yxq date, scrq date, gg varchar(20), "
           "ph varchar(20), CkNum varchar(3))";
  }
  void Store(const std::string& pkcode) {
    clinic_.Db().Execute("insert into kcmx(pkcode,bh) values(:k,'X')", {{"k", db::Value::Text(pkcode)}});
  }
  void StoreDocument(const std::string& djh) {
    clinic_.Db().Execute("insert into hd(djh) values(:d)", {{"d", db::Value::Text(djh)}});
  }

  // The connection asked in one statement, and asked as Jet is.
  std::vector<std::pair<const char*, db::Connection*>> Askings() {
    return {{"one statement", &clinic_.Db()}, {"two plain selects", &plainSelects_}};
  }

  ClinicFixture clinic_{GetParam().backend, Schema(GetParam())};
  WithoutDerivedUnions plainSelects_{clinic_.Db()};
};

TEST_P(NextCodeDeclarations, DrawsFromTheLargestStoredCode) {
  struct Day {
    const char *prefix, *before, *after;
  } days[] = {
      {"261216", "2612150042", "2612170007"},
      // A day ending in 9: the first text past its codes ("26122") must still
      // read as a number where the key is declared as one.
      {"261219", "2612180042", "2612200007"},
  };
  for (auto [asking, db] : Askings()) {
    for (const Day& day : days) {
      SCOPED_TRACE(std::string(asking) + ", " + day.prefix);
      clinic_.Db().Execute("delete from kcmx");
      const std::string prefix = day.prefix;
      auto next = [&, db = db] { return NextCode(*db, CodeColumn::kStockRowKey, prefix); };
      EXPECT_EQ(next(), prefix + "0000");
      // Nine-digit keys of the day, sorting among and above the codes as text.
      Store(prefix + "001");
      Store(prefix + "999");
      EXPECT_EQ(next(), prefix + "0000");
      // Each drawn code stored before the next is drawn, as the import does.
      for (const char* expected : {"0000", "0001", "0002"}) {
        std::string code = next();
        EXPECT_EQ(code, prefix + expected);
        Store(code);
      }
      Store(day.before);
      Store(day.after);
      Store(prefix + "0041");
      EXPECT_EQ(next(), prefix + "0042");
      Store(prefix + "9999");
      EXPECT_THROW(next(), NumberingError);
    }
  }
}

TEST_P(NextCodeDeclarations, DocumentNumbersPassOverOtherShapes) {
  for (auto [asking, db] : Askings()) {
    for (const char* day : {"JH261216", "JH261219"}) {
      SCOPED_TRACE(std::string(asking) + ", " + day);
      clinic_.Db().Execute("delete from hd");
      const std::string prefix = day;
      auto next = [&, db = db] { return NextCode(*db, CodeColumn::kDocumentNumber, prefix); };
      StoreDocument(prefix + "001");  // eleven characters
      StoreDocument(prefix + "999");
      StoreDocument(prefix + "0001X");
      EXPECT_EQ(next(), prefix + "0000");
      for (const char* expected : {"0000", "0001", "0002"}) {
        std::string code = next();
        EXPECT_EQ(code, prefix + expected);
        StoreDocument(code);
      }
      StoreDocument(prefix + "9999");
      EXPECT_THROW(next(), NumberingError);
    }
  }
}

// Every declaration tried, on both backends; a program runs those of its
// own backend.
const KeyDeclaration kDeclarations[] = {
    KeyDeclaration{"SQLCipher_text", ClinicFixture::Backend::kSqlite, "TEXT PRIMARY KEY", "TEXT PRIMARY KEY"},
    KeyDeclaration{"SQLCipher_char", ClinicFixture::Backend::kSqlite, "CHAR(10)", "CHAR(12)"},
    KeyDeclaration{"SQLCipher_numeric", ClinicFixture::Backend::kSqlite, "NUMERIC", "varchar(20)"},
    KeyDeclaration{"SQLCipher_integer_key", ClinicFixture::Backend::kSqlite, "INTEGER PRIMARY KEY", "varchar(20)"},
    KeyDeclaration{"SQLCipher_decimal", ClinicFixture::Backend::kSqlite, "DECIMAL(10,0)", "varchar(20)"},
    KeyDeclaration{"PostgreSQL_varchar", ClinicFixture::Backend::kPostgres, "varchar(10) PRIMARY KEY",
                   "varchar(20) PRIMARY KEY"},
    KeyDeclaration{"PostgreSQL_char", ClinicFixture::Backend::kPostgres, "char(14)", "char(16)"},
    KeyDeclaration{"PostgreSQL_numeric", ClinicFixture::Backend::kPostgres, "numeric(10) PRIMARY KEY", "varchar(20)"},
    KeyDeclaration{"PostgreSQL_bigint", ClinicFixture::Backend::kPostgres, "bigint", "text"}};

std::vector<KeyDeclaration> ProgramDeclarations() {
  std::vector<KeyDeclaration> mine;
  for (const KeyDeclaration& d : kDeclarations)
    if (d.backend == ProgramFixtureBackend()) mine.push_back(d);
  return mine;
}

INSTANTIATE_TEST_SUITE_P(Declarations, NextCodeDeclarations, testing::ValuesIn(ProgramDeclarations()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace stockimport
