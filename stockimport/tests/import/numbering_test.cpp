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
  EXPECT_EQ(NextCode(clinic_.db(), CodeColumn::DocumentNumber, "JH250303"), "JH2503030000");
  EXPECT_EQ(NextCode(clinic_.db(), CodeColumn::StockRowKey, "250303"), "2503030000");
}

TEST_F(NextCodeTest, FollowsTheLargestCodeOfThePrefixOnly) {
  struct Case {
    std::vector<std::string> stored;
    std::string expected;
  } cases[] = {
      {{"JH2503030009"}, "JH2503030010"},
      {{"JH2503030000", "JH2503030001"}, "JH2503030002"},
      {{"JH2503020042", "JH2503040007"}, "JH2503030000"},  // other days do not count
      {{"JH2503030099  "}, "JH2503030100"},                 // blanks of a fixed-width column
      {{"JH2503030998"}, "JH2503030999"},
  };
  for (const Case& c : cases) {
    clinic_.db().execute("delete from hd");
    for (const auto& code : c.stored) Store(code);
    EXPECT_EQ(NextCode(clinic_.db(), CodeColumn::DocumentNumber, "JH250303"), c.expected) << c.expected;
  }
}

TEST_F(NextCodeTest, LastFourCharactersThatAreNoNumberRaiseTheConversionError) {
  Store("JH2503030042");
  Store("JH25030300X1");  // the largest text of the prefix
  try {
    NextCode(clinic_.db(), CodeColumn::DocumentNumber, "JH250303");
    FAIL() << "no error";
  } catch (const ConversionError& e) {
    EXPECT_STREQ(e.what(), "'00X1' is not a valid integer value");
  }
}

TEST_F(NextCodeTest, UsedUpPrefixRaisesInsteadOfRepeatingACode) {
  Store("JH2503039999");
  EXPECT_THROW(NextCode(clinic_.db(), CodeColumn::DocumentNumber, "JH250303"), NumberingError);
}

}  // namespace
}  // namespace stockimport
