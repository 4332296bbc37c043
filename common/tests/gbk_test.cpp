#include "common/text/gbk.h"

#include <gtest/gtest.h>

namespace common {
namespace {

TEST(Gbk, RoundTripsChineseAndAscii) {
  const std::string utf8 = "升级说明.txt";
  const std::string gbk = Utf8ToGbk(utf8);
  EXPECT_EQ(gbk, "\xC9\xFD\xBC\xB6\xCB\xB5\xC3\xF7.txt");
  EXPECT_EQ(GbkToUtf8(gbk), utf8);
  EXPECT_EQ(Utf8ToGbk(""), "");
}

TEST(Gbk, RefusesWhatCannotBeConverted) {
  EXPECT_THROW(Utf8ToGbk("\xF0\x9F\x98\x80"), EncodingError);  // an emoji has no GBK form
  EXPECT_THROW(Utf8ToGbk("\xC3"), EncodingError);              // cut-off UTF-8
  EXPECT_THROW(GbkToUtf8("\xC9"), EncodingError);              // cut-off GBK lead byte
}

// GBK has no tag characters (U+E0000 to U+E007F): refused on every system,
// never dropped; their neighbours U+DFFFF and U+E0080 are refused too.
TEST(Gbk, RefusesTagCharacters) {
  for (const char* text : {"a\xF3\xA0\x80\x80",
                           "\xF3\xA0\x80\x81"
                           "b",
                           "a\xF3\xA0\x81\xBF"
                           "b",
                           "a\xF3\x9F\xBF\xBF", "a\xF3\xA0\x82\x80"})
    EXPECT_THROW(Utf8ToGbk(text), EncodingError) << text;
}

}  // namespace
}  // namespace common
