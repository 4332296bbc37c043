#include "stockimport/core/import/numbering.h"

#include <gtest/gtest.h>

#include "stockimport/core/errors.h"
#include "stockimport/tests/import/clinic_fixture.h"

namespace stockimport {
namespace {

class NextCodeTest : public testing::Test {
 protected:
  void Store(const std::string& djh) {
    clinic_.Db().Execute("insert into hd(djh) values(:d)", {{"d", db::Value::Text(djh)}});
  }
  ClinicFixture clinic_;
};

TEST_F(NextCodeTest, FirstCodeOfAPrefixEndsInZeros) {
  EXPECT_EQ(NextCode(clinic_.Db(), CodeColumn::kDocumentNumber, "JH250303"), "JH2503030000");
  EXPECT_EQ(NextCode(clinic_.Db(), CodeColumn::kStockRowKey, "250303"), "2503030000");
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
    clinic_.Db().Execute("delete from hd");
    for (const auto& code : c.stored) Store(code);
    EXPECT_EQ(NextCode(clinic_.Db(), CodeColumn::kDocumentNumber, "JH250303"), c.expected) << c.expected;
  }
}

TEST_F(NextCodeTest, UsedUpPrefixRaisesInsteadOfRepeatingACode) {
  Store("JH2503039999");
  EXPECT_THROW(NextCode(clinic_.Db(), CodeColumn::kDocumentNumber, "JH250303"), NumberingError);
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
    clinic_.Db().Execute("delete from hd");
    for (const auto& value : c.stored) Store(value);
    EXPECT_EQ(NextCode(clinic_.Db(), CodeColumn::kDocumentNumber, "JH250303"), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace stockimport
