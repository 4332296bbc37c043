#include "common/text/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace common {
namespace {

TEST(NumberText, ShortestDecimalTextIsPlainNotation) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {1001, "1001"},
      {20240301, "20240301"},
      {12.5, "12.5"},
      {0.1, "0.1"},
      {-3, "-3"},
      {-0.0, "0"},
      {1e21, "1000000000000000000000"},
      {100000000, "100000000"},
      {1.37, "1.37"},
      {0.000001, "0.000001"},
      {2612160000.0, "2612160000"},
      {INFINITY, "inf"},
  };
  for (const Case& c : cases) EXPECT_EQ(ShortestDecimalText(c.value), c.text) << c.text;
}

TEST(NumberText, ParseDecimal) {
  struct Case {
    const char* text;
    std::optional<double> value;
  } cases[] = {
      {"12", 12},
      {" 12.5 ", 12.5},
      {"\t-1.5e2\r\n", -150},
      {"+7", 7},
      {".5", 0.5},
      {"5.", 5},
      {"1E3", 1000},
      {"-0", 0},
      {"1000000000000000000000", 1e21},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"abc", std::nullopt},
      {"1,000", std::nullopt},
      {"12a", std::nullopt},
      {".", std::nullopt},
      {"+", std::nullopt},
      {"1e", std::nullopt},
      {"1e+", std::nullopt},
      {"inf", std::nullopt},
      {"nan", std::nullopt},
      {"0x10", std::nullopt},
      {"1 2", std::nullopt},
      {"--1", std::nullopt},
      {"+-1", std::nullopt},
      {"1e999", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseDecimal(c.text), c.value) << '"' << c.text << '"';
}

TEST(NumberText, TextReadsBackAsTheSameNumber) {
  for (double value : {0.1, 1.0 / 3, 2.675, 1e21, 5e-324, -123456.789, 46568.999995})
    EXPECT_EQ(ParseDecimal(ShortestDecimalText(value)), value) << value;
}

}  // namespace
}  // namespace common
