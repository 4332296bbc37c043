#include "updater/core/process/image_name.h"

#include <gtest/gtest.h>

namespace updater {
namespace {

TEST(ImageName, FileNamePartFollowsTheLastSeparator) {
  EXPECT_EQ(ImageFileName("C:\\Program Files\\X\\ZAdede.exe", kWindowsImageSeparators), "ZAdede.exe");
  EXPECT_EQ(ImageFileName("C:ZAdede.exe", kWindowsImageSeparators), "ZAdede.exe");
  EXPECT_EQ(ImageFileName("/opt/x/ZAdede.exe", kWindowsImageSeparators), "/opt/x/ZAdede.exe");
  EXPECT_EQ(ImageFileName("/opt/x/ZAdede.exe", kPosixImageSeparators), "ZAdede.exe");
  EXPECT_EQ(ImageFileName("ZAdede.exe", kPosixImageSeparators), "ZAdede.exe");
  EXPECT_EQ(ImageFileName("C:\\dir\\", kPosixImageSeparators), "");
}

struct MatchCase {
  const char* label;
  const char* image;
  const char* name;
  std::string_view separators;
  bool matches;
};

TEST(ImageName, Matches) {
  const MatchCase cases[] = {
      {"bare name", "ZAdede.exe", "ZAdede.exe", kWindowsImageSeparators, true},
      {"case of ASCII letters", "zadede.EXE", "ZAdede.exe", kWindowsImageSeparators, true},
      {"file-name part of a path", "C:\\Clinic\\ZAdede.exe", "zadede.exe", kWindowsImageSeparators, true},
      {"after a drive colon", "C:ZAdede.exe", "ZAdede.exe", kWindowsImageSeparators, true},
      {"no wildcard or prefix", "ZAdede.exe", "ZAdede", kWindowsImageSeparators, false},
      {"longer image", "ZAdede.exe.bak", "ZAdede.exe", kWindowsImageSeparators, false},
      {"whole path", "C:\\Clinic\\ZAdede.exe", "c:\\clinic\\ZADEDE.exe", kWindowsImageSeparators, true},
      {"other folder", "C:\\Clinic\\ZAdede.exe", "D:\\Clinic\\ZAdede.exe", kWindowsImageSeparators, false},
      {"folder name against a bare image", "ZAdede.exe", "C:\\Clinic\\ZAdede.exe", kWindowsImageSeparators, false},
      {"slash is no Windows separator", "/opt/ZAdede.exe", "ZAdede.exe", kWindowsImageSeparators, false},
      {"slash separates on POSIX", "/opt/ZAdede.exe", "ZAdede.exe", kPosixImageSeparators, true},
      {"POSIX whole path", "/opt/ZAdede.exe", "/OPT/zadede.exe", kPosixImageSeparators, true},
      {"POSIX other folder", "/opt/ZAdede.exe", "/srv/ZAdede.exe", kPosixImageSeparators, false},
      {"only ASCII letters fold", "\xC3\xA9.exe", "\xC3\x89.exe", kWindowsImageSeparators, false},
      {"GBK trail byte folds like a letter", "\xB8\x61.exe", "\xB8\x41.EXE", kWindowsImageSeparators, true},
      {"GBK bytes compared as they are", "\xC9\xFD\xBC\xB6.exe", "\xC9\xFD\xBC\xB6.EXE", kWindowsImageSeparators, true},
  };
  for (const MatchCase& c : cases) {
    EXPECT_EQ(ImageNameMatches(c.image, c.name, c.separators), c.matches) << c.label;
  }
}

}  // namespace
}  // namespace updater
