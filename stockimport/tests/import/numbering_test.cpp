#include "stockimport/core/import/numbering.h"

#include <gtest/gtest.h>

#include "stockimport/core/errors.h"
#include "stockimport/tests/import/clinic_fixture.h"

namespace stockimport {
namespace {

class NextCodeTest : public testing::Test {
 protected:
  void Store(const std::string& djh) {
    clinic_.db().execute("insert into hd(djh) values(:d)", {{"d", db::Value::Text(djh)}});
  }
  ClinicFixture clinic_;
};

TEST_F(NextCodeTest, FirstCodeOfAPrefixEndsInZeros) {
  EXPECT_EQ(NextCode(clinic_.db(), CodeColumn::kDocumentNumber, "JH250303"), "JH2503030000");
  EXPECT_EQ(NextCode(clinic_.db(), CodeColumn::kStockRowKey, "250303"), "2503030000");
}

TEST_F(NextCodeTest, FollowsTheLargestCodeOfThePrefixOnly) {
  struct Case {
    std::vector<std::string> stored;
    std::string expected;
  } cases[] = {
      {{"JH2503030009"}, "JH2503030010"},
      {{"JH2503030000", "JH2503030001"}, "JH2503030002"},
      {{"JH2503020042", "JH2503040007"}, "JH2503030000"},  // other days do not count
      {{"JH2503030099  "}, "JH2503030100"},                // blanks of a fixed-width column
      {{"JH2503030998"}, "JH2503030999"},
  };
  for (const Case& c : cases) {
    clinic_.db().execute("delete from hd");
    for (const auto& code : c.stored) Store(code);
    EXPECT_EQ(NextCode(clinic_.db(), CodeColumn::kDocumentNumber, "JH250303"), c.expected) << c.expected;
  }
}

TEST_F(NextCodeTest, UsedUpPrefixRaisesInsteadOfRepeatingACode) {
  Store("JH2503039999");
  EXPECT_THROW(NextCode(clinic_.db(), CodeColumn::kDocumentNumber, "JH250303"), NumberingError);
}

// Values of another shape can never equal a drawn code: they are passed over
// wherever they sort, and a day holding only such values starts at "0000".
TEST_F(NextCodeTest, ValuesOfAnotherShapeAreSkipped) {
  struct Case {
    const char* name;
    std::vector<std::string> stored;
    std::string expected;
  } cases[] = {
      {"eleven characters above", {"JH2503030005", "JH250303001", "JH250303999"}, "JH2503030006"},
      {"only eleven characters", {"JH250303001", "JH250303002"}, "JH2503030000"},
      {"longer", {"JH2503030005", "JH25030300051"}, "JH2503030006"},
      {"letters after the prefix", {"JH2503030005", "JH250303A0001", "JH25030300X1"}, "JH2503030006"},
      {"shorter, prefix only", {"JH2503030005", "JH2503039"}, "JH2503030006"},
      {"far below the shapes", {"JH2503030005", "JH250303100", "JH250303500", "JH250303999"}, "JH2503030006"},
      {"blanks still a code", {"JH2503030041  ", "JH250303005"}, "JH2503030042"},
  };
  for (const Case& c : cases) {
    clinic_.db().execute("delete from hd");
    for (const auto& value : c.stored) Store(value);
    EXPECT_EQ(NextCode(clinic_.db(), CodeColumn::kDocumentNumber, "JH250303"), c.expected) << c.name;
  }
}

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
    clinic_.db().execute("insert into kcmx(pkcode,bh) values(:k,'X')", {{"k", db::Value::Text(pkcode)}});
  }
  void StoreDocument(const std::string& djh) {
    clinic_.db().execute("insert into hd(djh) values(:d)", {{"d", db::Value::Text(djh)}});
  }

  ClinicFixture clinic_{GetParam().backend, Schema(GetParam())};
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
  for (const Day& day : days) {
    SCOPED_TRACE(day.prefix);
    clinic_.db().execute("delete from kcmx");
    const std::string prefix = day.prefix;
    auto next = [&] { return NextCode(clinic_.db(), CodeColumn::kStockRowKey, prefix); };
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

TEST_P(NextCodeDeclarations, DocumentNumbersPassOverOtherShapes) {
  for (const char* day : {"JH261216", "JH261219"}) {
    SCOPED_TRACE(day);
    clinic_.db().execute("delete from hd");
    const std::string prefix = day;
    auto next = [&] { return NextCode(clinic_.db(), CodeColumn::kDocumentNumber, prefix); };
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

INSTANTIATE_TEST_SUITE_P(
    Declarations, NextCodeDeclarations,
    testing::Values(
        KeyDeclaration{"SQLCipher_text", ClinicFixture::Backend::kSqlite, "TEXT PRIMARY KEY", "TEXT PRIMARY KEY"},
        KeyDeclaration{"SQLCipher_char", ClinicFixture::Backend::kSqlite, "CHAR(10)", "CHAR(12)"},
        KeyDeclaration{"SQLCipher_numeric", ClinicFixture::Backend::kSqlite, "NUMERIC", "varchar(20)"},
        KeyDeclaration{"SQLCipher_integer_key", ClinicFixture::Backend::kSqlite, "INTEGER PRIMARY KEY", "varchar(20)"},
        KeyDeclaration{"SQLCipher_decimal", ClinicFixture::Backend::kSqlite, "DECIMAL(10,0)", "varchar(20)"},
        KeyDeclaration{"PostgreSQL_varchar", ClinicFixture::Backend::kPostgres, "varchar(10) PRIMARY KEY",
                       "varchar(20) PRIMARY KEY"},
        KeyDeclaration{"PostgreSQL_char", ClinicFixture::Backend::kPostgres, "char(14)", "char(16)"},
        KeyDeclaration{"PostgreSQL_numeric", ClinicFixture::Backend::kPostgres, "numeric(10) PRIMARY KEY",
                       "varchar(20)"},
        KeyDeclaration{"PostgreSQL_bigint", ClinicFixture::Backend::kPostgres, "bigint", "text"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace stockimport
