// The system proxy's choice for a request (Windows Internet Settings' fixed
// proxy and bypass list), which the update run uses when no proxy variable
// is set.
#include "updater/core/transfer/proxy_choice.h"

#include <gtest/gtest.h>

#include <string>

#include "updater/tests/test_support.h"

namespace updater {
namespace {

const std::string kLongHostUrl = "http://" + std::string(400, 'a') + "/a";

TEST(ProxyFromSettingsTest, ChoosesByTheSchemeAndTheBypassList) {
  struct Case {
    const char* url;
    const char* proxy;
    const char* bypass;
    const char* chosen;  // "" for a direct connection
  } cases[] = {
      {"http://update.example.cn/DownLoad/a.dl_", "proxy:8080", "", "http://proxy:8080"},
      {"https://update.example.cn/a", "proxy:8080", "", "http://proxy:8080"},
      {"http://update.example.cn/a", "http=web:3128;https=secure:3129", "", "http://web:3128"},
      {"https://update.example.cn/a", "http=web:3128;https=secure:3129", "", "http://secure:3129"},
      {"https://update.example.cn/a", "http=web:3128", "", ""},
      {"http://update.example.cn/a", "socks=socks:1080", "", ""},
      {"http://update.example.cn/a", "http://proxy:8080", "", "http://proxy:8080"},
      {"http://update.example.cn:8080/a", "proxy:8080", "*.example.cn", ""},
      {"http://UPDATE.EXAMPLE.CN/a", "proxy:8080", "<local>; *.Example.CN", ""},
      {"http://updateserver/a", "proxy:8080", "<local>", ""},
      {"http://update.example.cn/a", "proxy:8080", "<local>", "http://proxy:8080"},
      {"http://10.1.2.3/a", "proxy:8080", "192.168.*;10.*", ""},
      {"http://110.1.2.3/a", "proxy:8080", "192.168.*,10.*", "http://proxy:8080"},
      {"http://update.example.cn/a", "proxy:8080", "*upd*.*.cn", ""},
      {"http://update.example.cn/a", "proxy:8080", "*.cn.*", "http://proxy:8080"},
      {"http://update.example.cn/a", "proxy:8080", "update.example.c", "http://proxy:8080"},
      {"http://aaa/a", "proxy:8080", "a*a*a*a", "http://proxy:8080"},
      {"http://aaaa/a", "proxy:8080", "a*a*a*a", ""},
      {"http://update.example.cn/a", "proxy:8080", "**", ""},
      // A pattern that a backtracking matcher needs minutes for, against a
      // long host (one a redirect may name): it just finishes.
      {kLongHostUrl.c_str(), "proxy:8080", "*a*a*a*a*b", "http://proxy:8080"},
      {kLongHostUrl.c_str(), "proxy:8080", "*a*a*a*a*a", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProxyFromSettings(c.url, {c.proxy, c.bypass}), c.chosen)
        << c.url << " | " << c.proxy << " | " << c.bypass;
  }
}

// The environment's variables as curl defines them; the system's proxy only
// when none is set.
TEST(ChooseProxyTest, TheEnvironmentFirstThenTheSystem) {
  const SystemProxy system{"system:8080", ""};
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> variables;
    const char* url;
    const char* chosen;
  } cases[] = {
      {"nothing set", {}, "http://update.example.cn/a", "http://system:8080"},
      {"http_proxy", {{"http_proxy", "http://web:3128"}}, "http://update.example.cn/a", "http://web:3128"},
      {"http_proxy is not for https", {{"http_proxy", "http://web:3128"}}, "https://update.example.cn/a", ""},
      {"HTTPS_PROXY", {{"HTTPS_PROXY", "http://secure:3129"}}, "https://update.example.cn/a", "http://secure:3129"},
      {"all_proxy after the scheme's",
       {{"http_proxy", "http://web:3128"}, {"ALL_PROXY", "http://all:1"}},
       "https://update.example.cn/a",
       "http://all:1"},
      {"NO_PROXY names the domain",
       {{"http_proxy", "http://web:3128"}, {"NO_PROXY", "localhost, .example.cn"}},
       "http://update.example.cn/a",
       ""},
      {"no_proxy names another domain",
       {{"http_proxy", "http://web:3128"}, {"no_proxy", "ample.cn"}},
       "http://update.example.cn/a",
       "http://web:3128"},
      {"no_proxy *", {{"http_proxy", "http://web:3128"}, {"no_proxy", "*"}}, "http://update.example.cn/a", ""},
      {"HTTP_PROXY is not read (but on Windows, where names have no case)",
       {{"HTTP_PROXY", "http://upper:1"}},
       "http://update.example.cn/a",
#ifdef _WIN32
       "http://upper:1"},
#else
       "http://system:8080"},
#endif
  };
  for (const Case& c : cases) {
    const test_support::ScopedEnvironment environment(c.variables);
    EXPECT_EQ(ChooseProxy(c.url, system), c.chosen) << c.name;
  }
  EXPECT_EQ(ChooseProxy("http://update.example.cn/a", std::nullopt), "");
}

}  // namespace
}  // namespace updater
