#include "stockimport/core/workbook/cell_text.h"

#include <gtest/gtest.h>

#include <optional>

namespace stockimport::workbook {
namespace {

TEST(CellText, ParseDateText) {
  const double mayFirst = common::ToDayDateTime({2026, 5, 1});
  const double halfPastTen = mayFirst + 10.5 / 24;
  struct Case {
    const char* text;
    std::optional<double> days;
  } cases[] = {
      {"2026-05-01", mayFirst},
      {"2026-5-1", mayFirst},
      {"2026/5/1", mayFirst},
      {"2026/05/01", mayFirst},
      {" 2026-05-01\t", mayFirst},
      {"2026-05-01 10:30:00", halfPastTen},
      {"2026/5/1 10:30:00", halfPastTen},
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
