#include "common/ini/private_profile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/text/gbk.h"
#include "common/text/unicode.h"

namespace common {
namespace {

// How a case's file is stored.
enum class Stored { kGbk, kUtf16Le, kUtf8WithMark };

struct LookupCase {
  const char* name;
  const char* ini;  // UTF-8 here, stored as `stored` says
  const char* section;
  const char* key;
  const char* expected;
  Stored stored = Stored::kGbk;
};

// The file's bytes: GBK; UTF-16LE after FF FE, as Notepad saves "Unicode";
// or UTF-8 after EF BB BF.
std::string Bytes(const LookupCase& c) {
  switch (c.stored) {
    case Stored::kGbk:
      break;
    case Stored::kUtf16Le: {
      std::string bytes = "\xFF\xFE";
      for (const char16_t unit : Utf8ToUtf16(c.ini)) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
      }
      return bytes;
    }
    case Stored::kUtf8WithMark:
      return std::string("\xEF\xBB\xBF") + c.ini;
  }
  return Utf8ToGbk(c.ini);
}

class ProfileLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(ProfileLookup, ReadsLikeWindows) {
  const LookupCase& c = GetParam();
  PrivateProfile p = PrivateProfile::Parse(Bytes(c));
  EXPECT_EQ(p.ReadString(c.section, c.key, "DEF"), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ProfileLookup,
    ::testing::Values(LookupCase{"plain", "[ver]\r\nver1=V5.8\r\n", "ver", "ver1", "V5.8"},
                      LookupCase{"names in any case", "[VER]\nVer1=V5.8\n", "ver", "VER1", "V5.8"},
                      LookupCase{"blanks around names and value", "  [ ver ]  \n  ver1   =   V5 .8  \n", "ver", "ver1",
                                 "V5 .8"},
                      LookupCase{"value after the first equals sign", "[a]\nk=x=y\n", "a", "k", "x=y"},
                      LookupCase{"double quotes dropped", "[a]\nk=\" spaced \"\n", "a", "k", " spaced "},
                      LookupCase{"single quotes dropped", "[a]\nk='q'\n", "a", "k", "q"},
                      LookupCase{"only one pair dropped", "[a]\nk=\"\"x\"\"\n", "a", "k", "\"x\""},
                      LookupCase{"mismatched quotes kept", "[a]\nk=\"x'\n", "a", "k", "\"x'"},
                      LookupCase{"empty value", "[a]\nk=\n", "a", "k", ""},
                      LookupCase{"missing key", "[a]\nk=1\n", "a", "j", "DEF"},
                      LookupCase{"missing section", "[a]\nk=1\n", "b", "k", "DEF"},
                      LookupCase{"key of another section", "[a]\nk=1\n[b]\nj=2\n", "b", "k", "DEF"},
                      LookupCase{"first key wins", "[a]\nk=1\nk=2\n", "a", "k", "1"},
                      LookupCase{"key before any section ignored", "k=1\n[a]\n", "a", "k", "DEF"},
                      LookupCase{"Chinese value", "[Setup]\ntitle=青岚门诊\n", "setup", "title", "青岚门诊"},
                      LookupCase{"last line without line break", "[a]\nk=end", "a", "k", "end"},
                      LookupCase{"UTF-16LE after its byte-order mark", "[ver]\r\nver1=V6.0 正式版\r\n", "VER",
                                 "ver1", "V6.0 正式版", Stored::kUtf16Le},
                      LookupCase{"UTF-16LE characters GBK lacks", "[a]\r\nk=ü😀\r\n", "a", "k", "ü😀",
                                 Stored::kUtf16Le},
                      LookupCase{"UTF-8 byte-order mark is part of the first line",
                                 "[ver]\r\nver1=V6.0\r\n[a]\r\nk=1\r\n", "ver", "ver1", "DEF",
                                 Stored::kUtf8WithMark},
                      LookupCase{"UTF-8 byte-order mark, later sections read", "[ver]\r\nver1=V6.0\r\n[a]\r\nk=1\r\n",
                                 "a", "k", "1", Stored::kUtf8WithMark}),
    [](const auto& info) {
      std::string n = info.param.name;
      for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST(PrivateProfile, TakesAtMost2047BytesOfAValue) {
  std::string longValue(3000, 'x');
  PrivateProfile p = PrivateProfile::Parse("[a]\nk=" + longValue + "\n");
  EXPECT_EQ(p.ReadString("a", "k", ""), std::string(2047, 'x'));
  // A cut never splits a GBK character: 1023 two-byte characters fit after one 'x'.
  std::string chinese;
  for (int i = 0; i < 1500; ++i) chinese += "药";
  PrivateProfile q = PrivateProfile::Parse(Utf8ToGbk("[a]\nk=x" + chinese + "\n"));
  std::string expected = "x";
  for (int i = 0; i < 1023; ++i) expected += "药";
  EXPECT_EQ(q.ReadString("a", "k", ""), expected);
}

TEST(PrivateProfile, MissingFileGivesDefaults) {
  PrivateProfile p = PrivateProfile::Load("/nonexistent/folder/Setup.ini");
  EXPECT_EQ(p.ReadString("a", "b", "fallback"), "fallback");
}

TEST(PrivateProfile, LoadsGbkFile) {
  auto path = std::filesystem::temp_directory_path() / "private_profile_test.ini";
  {
    std::ofstream out(path, std::ios::binary);
    out << Utf8ToGbk("[date1]\r\ndate2=2024年3月\r\n");
  }
  EXPECT_EQ(PrivateProfile::Load(path).ReadString("DATE1", "Date2", ""), "2024年3月");
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace common
