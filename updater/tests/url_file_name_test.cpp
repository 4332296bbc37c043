#include "updater/core/transfer/url_file_name.h"

#include <gtest/gtest.h>

namespace updater {
namespace {

TEST(UrlFileNameTest, TakesTheTextAfterTheLastSlash) {
  struct Case {
    const char* url;
    const char* expected;
  } cases[] = {
      {"http://site/DownLoad/Access_mzsf/Update.txt", "Update.txt"},
      {"http://site/DownLoad/Access_mzsf/升级说明.txt", "升级说明.txt"},
      {"no-slash.dll", "no-slash.dll"},
      {"http://site/DownLoad/Access_mzsf/", ""},
      {"http://site/dir/sub/a.dl_", "a.dl_"},
      {"http://site/dir\\back.dll", "dir\\back.dll"},
      {"http://site/f.txt?x=1/y", "y"},
      {"http://site/f.txt#a", "f.txt#a"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(UrlFileName(c.url), c.expected) << c.url;
}

}  // namespace
}  // namespace updater
