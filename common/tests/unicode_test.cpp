#include "common/text/unicode.h"

#include <gtest/gtest.h>

#include "common/text/gbk.h"

namespace common {
namespace {

TEST(Unicode, Utf16RoundTripIncludingSurrogatePairs) {
  const std::string text = "阿莫西林 0.25g 𠀀";
  const std::u16string units = Utf8ToUtf16(text);
  EXPECT_EQ(units.size(), 13u);  // 𠀀 takes a surrogate pair
  EXPECT_EQ(Utf16ToUtf8(units), text);
  EXPECT_EQ(Utf16ToUtf8(u"a\xD800"
                        u"b"),
            "a\xEF\xBF\xBD"
            "b");  // lone surrogate -> U+FFFD
  EXPECT_THROW(Utf8ToUtf16("\xC3"), EncodingError);
  EXPECT_THROW(Utf8ToUtf16("\xC0\x80"), EncodingError);  // overlong
}

TEST(Unicode, LastCharactersCountsCharactersNotBytes) {
  EXPECT_EQ(LastCharacters("JH2503030009", 4), "0009");
  EXPECT_EQ(LastCharacters("说明.txt", 3), "txt");
  EXPECT_EQ(LastCharacters("a说明", 2), "说明");
  EXPECT_EQ(LastCharacters("ab", 4), "ab");
}

}  // namespace
}  // namespace common
