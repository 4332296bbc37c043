#include "updater/core/trust/signature_history.h"

#include <gtest/gtest.h>

#include <string>

#include "updater/tests/test_support.h"

namespace updater {
namespace {

using test_support::TempFolder;

TEST(SignatureHistoryTest, EveryRecordedNameReadsBack) {
  struct Case {
    const char* recorded;
    const char* lookedUp;  // the same name as the manifest may spell it too
  } cases[] = {
      {"a.dll", "A.DLL"},
      {"sub\\a.dll", "/sub//A.dll"},
      {"报表\\报表.dll", "报表/报表.dll"},
      {"a b.dll", "a b.dll"},
      {"floor 5", "floor 5"},  // the record's own words as names
      {"check 5", "check 5"},
      {" ", " "},
  };
  TempFolder app;
  std::uint32_t time = 1700000000;
  for (const Case& c : cases) {
    SignatureHistory history = SignatureHistory::Load(app.Path());
    ASSERT_TRUE(history.Accept(c.recorded, ++time)) << c.recorded;
    const SignatureHistory read = SignatureHistory::Load(app.Path());
    EXPECT_FALSE(read.Damaged()) << c.recorded;
    EXPECT_EQ(read.Newest(c.lookedUp), time) << c.recorded;
  }
}

TEST(SignatureHistoryTest, ANameThatCannotBeWrittenAsALineIsRefused) {
  // A manifest entry "UPfile1=abc/" gives the download name "": recorded, its
  // line would make the whole record read as damaged.
  const char* const refused[] = {"", "/", "\\\\//", "a\nb.dll", "a\rb.dll", "tab\there"};
  TempFolder app;
  ASSERT_TRUE(SignatureHistory::Load(app.Path()).Accept("a.dll", 1700000000));
  for (const std::string name : refused) {
    SignatureHistory history = SignatureHistory::Load(app.Path());
    EXPECT_FALSE(history.Accept(name, 1800000000)) << name;
    EXPECT_EQ(history.Newest(name), 0u) << name;
    const SignatureHistory read = SignatureHistory::Load(app.Path());
    EXPECT_FALSE(read.Damaged()) << name;
    EXPECT_EQ(read.Newest("a.dll"), 1700000000u) << name;
  }
}

// The signature kept for a program reads back byte for byte, beside the
// times; a record damaged since keeps none.
TEST(SignatureHistoryTest, ARememberedSignatureReadsBackUntilTheRecordIsDamaged) {
  TempFolder app;
  const std::string signature("untrusted comment: x\nRWQ\0\xff\ntrusted comment: t\n", 37);
  SignatureHistory history = SignatureHistory::Load(app.Path());
  ASSERT_TRUE(history.Accept("update.exe", 1700000000));
  ASSERT_TRUE(history.Remember("update.exe", signature));
  const SignatureHistory read = SignatureHistory::Load(app.Path());
  EXPECT_FALSE(read.Damaged());
  EXPECT_EQ(read.Remembered("UPDATE.EXE"), signature);
  EXPECT_EQ(read.Newest("update.exe"), 1700000000u);
  EXPECT_EQ(read.Remembered("ZAdede.exe"), "");

  std::string text = test_support::ReadFile(app.Path() / "QlUpdate.state");
  text[text.find("signature ") + 10] ^= 1;
  test_support::WriteFile(app.Path() / "QlUpdate.state", text);
  const SignatureHistory damaged = SignatureHistory::Load(app.Path());
  EXPECT_TRUE(damaged.Damaged());
  EXPECT_EQ(damaged.Remembered("update.exe"), "");
}

// Whatever stands at the new copy's name (a file a killed run left, a link
// someone planted) is never written through: it goes, and the record is
// written as ever.
TEST(SignatureHistoryTest, TheNewCopysNameIsNeverWrittenThrough) {
  struct Case {
    const char* name;
    bool link;
  } cases[] = {{"a file a killed run left", false}, {"a link to a file elsewhere", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder app;
    const std::filesystem::path newCopy = app.Path() / "QlUpdate.state.new";
    const std::filesystem::path elsewhere = app.Path() / "elsewhere";
    if (c.link) {
#ifdef _WIN32
      continue;  // making a link needs a privilege the tests do not have
#else
      std::filesystem::create_symlink(elsewhere, newCopy);
#endif
    } else {
      test_support::WriteFile(newCopy, "half a record");
    }
    ASSERT_TRUE(SignatureHistory::Load(app.Path()).Accept("a.dll", 1700000000));
    EXPECT_EQ(SignatureHistory::Load(app.Path()).Newest("a.dll"), 1700000000u);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(newCopy)));
    EXPECT_FALSE(std::filesystem::exists(elsewhere));
  }
}

}  // namespace
}  // namespace updater
