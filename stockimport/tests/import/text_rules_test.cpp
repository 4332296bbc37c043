#include <gtest/gtest.h>

#include "stockimport/core/import/cents.h"
#include "stockimport/core/import/error_list.h"
#include "stockimport/core/import/one_line.h"
#include "stockimport/core/import/row_posting.h"
#include "stockimport/core/import/trimmed.h"

namespace stockimport {
namespace {

TEST(TextRules, TrimDropsBlanksAndControlCharacters) {
  EXPECT_EQ(Trimmed(" \t1001\r\n "), "1001");
  EXPECT_EQ(Trimmed("  "), "");
  EXPECT_EQ(Trimmed("药 品"), "药 品");
}

TEST(TextRules, RoundToCentsHalvesAwayFromZeroOnDecimalDigits) {
  struct Case {
    double in, out;
  } cases[] = {{2.675, 2.68},
               {1.005, 1.01},
               {2.665, 2.67},
               {2.664999, 2.66},
               {-2.675, -2.68},
               {0.004, 0.0},
               {0.005, 0.01},
               {40.0 / 15, 2.67},
               {12345678.125, 12345678.13},
               {3, 3}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(RoundToCents(c.in), c.out) << c.in;
}

TEST(TextRules, AveragePrice) {
  struct Case {
    double stock, average, quantity, price, expected;
  } cases[] = {
      {0, 9.99, 10, 2.555, 2.56},                     // no stock: the row's price, rounded
      {0, 9.99, 0, 2.555, 2.555},                     // nothing on hand after the row: the price, unrounded
      {10, 2.5, 5, 3, 2.67},                          // (25 + 15) / 15
      {6, 1, 4, 1.25, 1.1},       {-10, 5, 4, 2, 2},  // negative stock: the price itself
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(AveragePrice(c.stock, c.average, c.quantity, c.price), c.expected) << c.expected;
}

TEST(TextRules, RejectionLineByteForByte) {
  EXPECT_EQ(RejectionLine({0, "9999", "B9", common::ToDayDateTime({2027, 6, 30}), "药品资料不存在"}),
            "信息错误 药品编码--9999；批号---B9；有效期---2027-06-30 药品资料不存在");
  EXPECT_EQ(RejectionLine({0, "1", "", 0.0, "药品资料不存在"}),
            "信息错误 药品编码--1；批号---；有效期---1899-12-30 药品资料不存在");
}

TEST(TextRules, LineBreaksInsideALineBecomeBlanks) {
  EXPECT_EQ(OneLine("ERROR: refused;\nError while executing the query"),
            "ERROR: refused; Error while executing the query");
  EXPECT_EQ(OneLine("a\r\nb\rc\n\nd"), "a b c  d");
  EXPECT_EQ(OneLine("\t药品\t"), "\t药品\t");
  EXPECT_EQ(RejectionLine({0, "1001", "B\n1", 0.0, "入库失败：x\r\ny"}),
            "信息错误 药品编码--1001；批号---B 1；有效期---1899-12-30 入库失败：x y");
}

}  // namespace
}  // namespace stockimport
