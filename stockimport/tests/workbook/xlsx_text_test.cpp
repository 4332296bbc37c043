#include "stockimport/core/workbook/xlsx_text.h"

#include <gtest/gtest.h>

#include "common/time/day_date.h"

namespace stockimport::workbook {
namespace {

TEST(XlsxText, ResolvesRelationshipTargets) {
  struct Case {
    const char* source;
    const char* target;
    std::optional<std::string> part;
  } cases[] = {
      {"", "xl/workbook.xml", "xl/workbook.xml"},
      {"xl/workbook.xml", "worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"},
      {"xl/workbook.xml", "/xl/worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"},
      {"xl/workbook.xml", "\\xl\\worksheets\\sheet1.xml", "xl/worksheets/sheet1.xml"},
      {"xl/workbook.xml", "worksheets\\sheet1.xml", "xl/worksheets/sheet1.xml"},
      {"xl/workbook.xml", "../xl/./sheet.xml", "xl/sheet.xml"},
      {"/xl/workbook.xml", "a//b.xml", "xl/a/b.xml"},
      {"xl/workbook.xml", "../../escape.xml", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ResolvePartTarget(c.source, c.target), c.part) << c.source << " " << c.target;
  EXPECT_EQ(RelationshipsPartOf("xl/workbook.xml"), "xl/_rels/workbook.xml.rels");
  EXPECT_EQ(RelationshipsPartOf("workbook.xml"), "_rels/workbook.xml.rels");
}

TEST(XlsxText, ParsesCellReferences) {
  struct Case {
    const char* reference;
    bool valid;
    uint32_t row, column;
  } cases[] = {
      {"A1", true, 0, 0},       {"b7", true, 6, 1},      {"Z1", true, 0, 25},
      {"AA10", true, 9, 26},    {"XFD1048576", true, 1048575, 16383},
      {"XFE1", false, 0, 0},    {"A1048577", false, 0, 0}, {"A0", false, 0, 0},
      {"A01", false, 0, 0},     {"1", false, 0, 0},        {"A", false, 0, 0},
      {"AAAA1", false, 0, 0},   {"A1:B2", false, 0, 0},    {"", false, 0, 0},
  };
  for (const Case& c : cases) {
    auto position = ParseCellReference(c.reference);
    ASSERT_EQ(position.has_value(), c.valid) << c.reference;
    if (!c.valid) continue;
    EXPECT_EQ(position->row, c.row) << c.reference;
    EXPECT_EQ(position->column, c.column) << c.reference;
  }
}

TEST(XlsxText, DecodesEscapes) {
  EXPECT_EQ(DecodeEscapes("plain"), "plain");
  EXPECT_EQ(DecodeEscapes("a_x000D__x000A_b"), "a\r\nb");
  EXPECT_EQ(DecodeEscapes("_x005F_x0041_"), "_x0041_");
  EXPECT_EQ(DecodeEscapes("_xD83D__xDC8A_"), "💊");
  EXPECT_EQ(DecodeEscapes("_xD83D_"), "\xEF\xBF\xBD");  // a lone surrogate
  EXPECT_EQ(DecodeEscapes("_x00G1_ _x12_"), "_x00G1_ _x12_");
  EXPECT_EQ(Utf16Length("a阿💊"), 4u);
}

TEST(XlsxText, ParsesIsoDateValues) {
  const double may = common::ToDayDateTime({2026, 5, 1});
  struct Case {
    const char* text;
    CellKind kind;  // kBlank: refused
    double number;
  } cases[] = {
      {"2026-05-01", CellKind::kDate, may},
      {"2026-05-01T10:30:00", CellKind::kDateTime, may + 10.5 / 24},
      {"2026-05-01T10:30:00Z", CellKind::kDateTime, may + 10.5 / 24},
      {"2026-05-01T10:30:00.500+08:00", CellKind::kDateTime, may + (10.5 * 3600 + 0.5) / 86400},
      {"10:30:00", CellKind::kTime, 10.5 / 24},
      {"T10:30:00", CellKind::kTime, 10.5 / 24},
      {"1899-12-30", CellKind::kDate, 0},
      {"1899-12-29", CellKind::kBlank, 0},
      {"2025-02-30", CellKind::kBlank, 0},
      {"2026-05-01 10:30:00", CellKind::kBlank, 0},
      {"2026/05/01", CellKind::kBlank, 0},
      {"10:61:00", CellKind::kBlank, 0},
      {"", CellKind::kBlank, 0},
  };
  for (const Case& c : cases) {
    auto value = ParseIsoDateValue(c.text);
    ASSERT_EQ(value.has_value(), c.kind != CellKind::kBlank) << c.text;
    if (!value) continue;
    EXPECT_EQ(value->kind, c.kind) << c.text;
    EXPECT_NEAR(value->number, c.number, 1e-9) << c.text;
  }
}

}  // namespace
}  // namespace stockimport::workbook
