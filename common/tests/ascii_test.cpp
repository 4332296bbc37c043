#include "common/text/ascii.h"

#include <gtest/gtest.h>

namespace common {
namespace {

TEST(Ascii, AsciiUpperChangesOnlyAsciiLetters) {
  EXPECT_EQ(AsciiUpper("zAdede.exe_09"), "ZADEDE.EXE_09");
  // Byte by byte: bytes of UTF-8 characters stay, but a GBK trail byte in a-z is upper-cased too.
  EXPECT_EQ(AsciiUpper("\xC3\xA9x"), "\xC3\xA9X");
  EXPECT_EQ(AsciiUpper("\xB8\x61"), "\xB8\x41");
  EXPECT_EQ(AsciiUpper(""), "");
}

TEST(Ascii, ComparesWithoutRegardToAsciiCase) {
  EXPECT_TRUE(EqualsIgnoringAsciiCase("CkNum", "cknum"));
  EXPECT_FALSE(EqualsIgnoringAsciiCase("a", "ab"));
}

TEST(Ascii, TrimsSpacesAndControlCharacters) {
  EXPECT_EQ(TrimBlanks("\t 1002 \r\n"), "1002");
  EXPECT_EQ(TrimBlanks("a b"), "a b");
  EXPECT_EQ(TrimBlanks(" \x7f"), "");
}

}  // namespace
}  // namespace common
