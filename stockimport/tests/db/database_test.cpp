/*
 * Checks how values read from a database convert and how a result is addressed, with fields built
 * by hand so that no database is needed. A field is null, a number or text, and reads as text or
 * as a float whichever it holds. The float tests come as a table of good inputs and a list of
 * texts that must throw.
 */
#include "stockimport/core/db/database.h"

#include <gtest/gtest.h>

#include "stockimport/core/errors.h"

namespace stockimport::db {
namespace {

struct FloatCase {
  const char* name;
  Field field;
  double expected;
};

class FieldAsFloat : public ::testing::TestWithParam<FloatCase> {};

TEST_P(FieldAsFloat, ReadsNumbers) {
  const FloatCase& c = GetParam();
  EXPECT_DOUBLE_EQ(c.field.AsFloat(), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Values, FieldAsFloat,
                         ::testing::Values(FloatCase{"null", Field(), 0.0},
                                           FloatCase{"number", Field::FromNumber(12.5), 12.5},
                                           FloatCase{"decimal text", Field::FromText("3.25"), 3.25},
                                           FloatCase{"blanks around", Field::FromText("  -7.5 \t"), -7.5},
                                           FloatCase{"plus sign", Field::FromText("+2"), 2.0},
                                           FloatCase{"exponent", Field::FromText("1e3"), 1000.0}),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           // GoogleTest allows no blanks in test names, so "decimal text" becomes
                           // "decimal_text".
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

TEST(FieldAsFloat, TextThatIsNoNumberFails) {
  // The whole text must be one finite number: "12abc" may not pass as 12, nor "1,5" as 1. Empty
  // text throws, whereas a null field reads as 0.
  for (const char* text : {"", "  ", "abc", "12abc", "1,5", "+-1", "inf", "nan"})
    EXPECT_THROW(Field::FromText(text).AsFloat(), ConversionError) << "'" << text << "'";
}

TEST(FieldAsText, GivesTheBackendsText) {
  EXPECT_EQ(Field().AsText(), "");
  EXPECT_TRUE(Field().IsNull());
  EXPECT_EQ(Field::FromNumber(5).AsText(), "5");
  // Plain notation, as the workbook writes numbers: a code stored in a REAL column stays readable.
  EXPECT_EQ(Field::FromNumber(1e21).AsText(), "1000000000000000000000");
  EXPECT_EQ(Field::FromNumber(2612160000.0).AsText(), "2612160000");
  EXPECT_FALSE(Field::FromText("").IsNull());
}

TEST(Result, FindsColumnsWithoutRegardToAsciiCase) {
  Result result({"name", "CkNum"}, {{Field::FromText("a"), Field::FromText("000")}});
  EXPECT_EQ(result.At(0, "NAME").AsText(), "a");
  EXPECT_EQ(result.At(0, "cknum").AsText(), "000");
  // An unknown column is a DatabaseError, but a row past the end is std::out_of_range, so callers
  // cannot catch both as one type.
  EXPECT_THROW(result.At(0, "kcl"), DatabaseError);
  EXPECT_THROW(result.At(1, "name"), std::out_of_range);
}

}  // namespace
}  // namespace stockimport::db
