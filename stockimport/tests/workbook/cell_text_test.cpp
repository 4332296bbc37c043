#include "stockimport/core/workbook/cell_text.h"

#include <gtest/gtest.h>

#include <optional>

namespace stockimport::workbook {
namespace {

TEST(CellText, NumberTextIsShortestPlainDecimal) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {1001, "1001"},       {20240301, "20240301"}, {12.5, "12.5"},   {0.1, "0.1"},
      {-3, "-3"},           {-0.0, "0"},            {1e21, "1000000000000000000000"},
      {100000000, "100000000"}, {1.37, "1.37"},     {0.000001, "0.000001"},
  };
  for (const Case& c : cases) EXPECT_EQ(NumberText(c.value), c.text) << c.text;
}

TEST(CellText, ParseDecimal) {
  struct Case {
    const char* text;
    std::optional<double> value;
  } cases[] = {
      {"12", 12},          {" 12.5 ", 12.5},    {"\t-1.5e2\r\n", -150}, {"+7", 7},       {".5", 0.5},
      {"5.", 5},           {"1E3", 1000},       {"-0", 0},              {"", std::nullopt},
      {"  ", std::nullopt}, {"abc", std::nullopt}, {"1,000", std::nullopt}, {"12a", std::nullopt},
      {".", std::nullopt}, {"+", std::nullopt}, {"1e", std::nullopt},   {"1e+", std::nullopt},
      {"inf", std::nullopt}, {"nan", std::nullopt}, {"0x10", std::nullopt}, {"1 2", std::nullopt},
      {"--1", std::nullopt}, {"1e999", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseDecimal(c.text), c.value) << '"' << c.text << '"';
  }
}

TEST(CellText, ParseDateText) {
  const double may_first = common::ToDayDateTime({2026, 5, 1});
  const double half_past_ten = may_first + 10.5 / 24;
  struct Case {
    const char* text;
    std::optional<double> days;
  } cases[] = {
      {"2026-05-01", may_first},
      {"2026-5-1", may_first},
      {"2026/5/1", may_first},
      {"2026/05/01", may_first},
      {" 2026-05-01\t", may_first},
      {"2026-05-01 10:30:00", half_past_ten},
      {"2026/5/1 10:30:00", half_past_ten},
      {"1899-12-30", 0},
      {"2024-02-29", common::ToDayDateTime({2024, 2, 29})},
      {"2025-02-30", std::nullopt},
      {"2025-13-01", std::nullopt},
      {"2025-00-10", std::nullopt},
      {"1899-12-29", std::nullopt},
      {"26-05-01", std::nullopt},
      {"02026-05-01", std::nullopt},
      {"2026-005-01", std::nullopt},
      {"2026-05/01", std::nullopt},
      {"01/05/2026", std::nullopt},
      {"2026-05-01T10:30:00", std::nullopt},
      {"2026-05-01 10:30", std::nullopt},
      {"2026-05-01 24:00:00", std::nullopt},
      {"2026-05-01  10:30:00", std::nullopt},
      {"2026-05-01x", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    auto days = ParseDateText(c.text);
    ASSERT_EQ(days.has_value(), c.days.has_value()) << '"' << c.text << '"';
    if (days) {
      EXPECT_DOUBLE_EQ(*days, *c.days) << '"' << c.text << '"';
    }
  }
}

TEST(CellText, ParseTimeText) {
  EXPECT_DOUBLE_EQ(*ParseTimeText("12:00:00"), 0.5);
  EXPECT_FALSE(ParseTimeText("12:00").has_value());
  EXPECT_FALSE(ParseTimeText("12:60:00").has_value());
}

TEST(CellText, BlankMeansSpacesAndControlCharacters) {
  EXPECT_TRUE(IsBlankText(""));
  EXPECT_TRUE(IsBlankText(" \t\r\n\x7f"));
  EXPECT_FALSE(IsBlankText(" x "));
}

}  // namespace
}  // namespace stockimport::workbook
