// Windows only: the conversions between UTF-8, UTF-16 and the code pages.
#include "common/platform/wide_text.h"

#include <gtest/gtest.h>

#include <functional>

namespace common {
namespace {

constexpr unsigned kGbk = 936;

TEST(WideText, ConvertsChineseExactlyBetweenEveryForm) {
  const std::string utf8 = "门诊一号 𠀀";  // 𠀀 takes a surrogate pair
  const std::wstring wide = L"\u95E8\u8BCA\u4E00\u53F7 \xD840\xDC00";
  EXPECT_EQ(Utf8ToWide(utf8), wide);
  EXPECT_EQ(WideToUtf8(wide), utf8);
  const std::string gbk = "\xC3\xC5\xD5\xEF\xD2\xBB\xBA\xC5";  // 门诊一号
  EXPECT_EQ(AnsiToWide(gbk, kGbk), wide.substr(0, 4));
  EXPECT_EQ(WideToAnsi(wide.substr(0, 4), kGbk), gbk);
  EXPECT_EQ(Utf8ToWide(""), L"");
  EXPECT_EQ(WideToUtf8(L""), "");
  EXPECT_EQ(AnsiToWide(""), L"");
  EXPECT_EQ(WideToAnsi(L""), "");
}

TEST(WideText, EveryFailureIsAnEncodingError) {
  struct Case {
    const char* name;
    std::function<void()> convert;
  };
  const Case cases[] = {
      {"cut-off UTF-8", [] { Utf8ToWide("\xE9\x97"); }},
      {"overlong UTF-8", [] { Utf8ToWide("\xC0\x80"); }},
      {"lone surrogate to UTF-8", [] { WideToUtf8(std::wstring(1, wchar_t(0xD800))); }},
      {"cut-off GBK lead byte", [] { AnsiToWide("\xC3", kGbk); }},
      {"character missing from GBK", [] { WideToAnsi(L"\xD83D\xDE00", kGbk); }},
      {"lone surrogate to GBK", [] { WideToAnsi(std::wstring(1, wchar_t(0xDC00)), kGbk); }},
  };
  for (const Case& c : cases) EXPECT_THROW(c.convert(), EncodingError) << c.name;
}

}  // namespace
}  // namespace common
