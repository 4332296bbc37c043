#include "stockimport/core/workbook/date_formats.h"

#include <gtest/gtest.h>

namespace stockimport::workbook {
namespace {

// The built-in ids as Excel's Chinese (PRC) table fills them: 32-35 and 55-56
// are times of day (h"时"mm"分", 上午/下午h"时"mm"分"ss"秒"), not dates.
TEST(DateFormats, BuiltInIdsOfTheChineseTable) {
  struct Case {
    uint16_t id;
    DateFormatKind kind;
  } cases[] = {
      {0, DateFormatKind::kNotDate},   {13, DateFormatKind::kNotDate}, {14, DateFormatKind::kDate},
      {17, DateFormatKind::kDate},     {18, DateFormatKind::kTime},    {21, DateFormatKind::kTime},
      {22, DateFormatKind::kDateTime}, {27, DateFormatKind::kDate},    {31, DateFormatKind::kDate},
      {32, DateFormatKind::kTime},     {33, DateFormatKind::kTime},    {34, DateFormatKind::kTime},
      {35, DateFormatKind::kTime},     {36, DateFormatKind::kDate},    {41, DateFormatKind::kNotDate},
      {45, DateFormatKind::kTime},     {47, DateFormatKind::kTime},    {49, DateFormatKind::kNotDate},
      {50, DateFormatKind::kDate},     {54, DateFormatKind::kDate},    {55, DateFormatKind::kTime},
      {56, DateFormatKind::kTime},     {57, DateFormatKind::kDate},    {58, DateFormatKind::kDate},
      {59, DateFormatKind::kNotDate},  {164, DateFormatKind::kNotDate},
  };
  for (const Case& c : cases) EXPECT_EQ(BuiltInFormatKind(c.id), c.kind) << c.id;
}

}  // namespace
}  // namespace stockimport::workbook
