// The current user's Internet Settings proxy, as the clinic's IT person sets
// it in the system's dialog: written here into the registry value that
// dialog writes (Connections\DefaultConnectionSettings), then read back by
// CurrentUserProxy and used by a real request through a logging proxy on
// 127.0.0.1. The user's earlier value is put back afterwards.
#include <windows.h>
// windows.h first.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "common/testing/temp_folder.h"
#include "updater/core/transfer/http_download.h"
#include "updater/core/transfer/system_proxy.h"
#include "updater/tests/fault_server.h"

namespace updater {
namespace {

constexpr const wchar_t* kConnectionsKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
constexpr const wchar_t* kSettingsValue = L"DefaultConnectionSettings";
// Other tests of the same user may run meanwhile: their requests to
// 127.0.0.1 never go through a proxy set here, and no proxy set here is a
// host outside this machine.
const std::string kBypassTests = "<local>;127.0.0.1";

// The layout Internet Settings store: a version, a change counter, the
// flags (1 direct, 2 fixed proxy, 4 auto-config script, 8 detect), then the
// proxy, the bypass list and the script's address, each as a length and
// its ANSI bytes.
std::vector<BYTE> ConnectionSettings(std::uint32_t flags, const std::string& proxy, const std::string& bypass) {
  std::vector<BYTE> bytes;
  auto put32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<BYTE>(v >> (8 * i)));
  };
  auto putText = [&](const std::string& text) {
    put32(static_cast<std::uint32_t>(text.size()));
    bytes.insert(bytes.end(), text.begin(), text.end());
  };
  put32(0x46);
  put32(1);
  put32(flags);
  putText(proxy);
  putText(bypass);
  putText("");
  bytes.resize(bytes.size() + 32, 0);
  return bytes;
}

// Sets the current user's connection settings for the test's lifetime and
// puts the earlier ones (or none) back on destruction.
class ScopedConnectionSettings {
 public:
  explicit ScopedConnectionSettings(const std::vector<BYTE>& settings) {
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kConnectionsKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key_,
                        nullptr) != ERROR_SUCCESS)
      throw std::runtime_error("cannot open the Internet Settings connections key");
    DWORD size = 0;
    if (RegQueryValueExW(key_, kSettingsValue, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
      earlier_.emplace(size);
      RegQueryValueExW(key_, kSettingsValue, nullptr, nullptr, earlier_->data(), &size);
    }
    Write(settings);
  }
  ~ScopedConnectionSettings() {
    if (earlier_)
      Write(*earlier_);
    else
      RegDeleteValueW(key_, kSettingsValue);
    RegCloseKey(key_);
  }
  ScopedConnectionSettings(const ScopedConnectionSettings&) = delete;
  ScopedConnectionSettings& operator=(const ScopedConnectionSettings&) = delete;

 private:
  void Write(const std::vector<BYTE>& bytes) {
    if (RegSetValueExW(key_, kSettingsValue, 0, REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size())) !=
        ERROR_SUCCESS)
      throw std::runtime_error("cannot write the Internet Settings connections value");
  }
  HKEY key_ = nullptr;
  std::optional<std::vector<BYTE>> earlier_;
};

TEST(SystemProxyTest, TheUsersFixedProxyAndBypassListAreRead) {
  {
    const ScopedConnectionSettings settings(ConnectionSettings(3, "127.0.0.1:1", kBypassTests + ";*.example.cn"));
    const std::optional<SystemProxy> proxy = CurrentUserProxy();
    ASSERT_TRUE(proxy.has_value());
    EXPECT_EQ(proxy->proxy, "127.0.0.1:1");
    EXPECT_EQ(proxy->bypass, kBypassTests + ";*.example.cn");
  }
  {
    // A proxy written down but switched off in the dialog is no proxy.
    const ScopedConnectionSettings settings(ConnectionSettings(1, "127.0.0.1:1", kBypassTests));
    EXPECT_EQ(CurrentUserProxy(), std::nullopt);
  }
}

// The request goes through the system's proxy, unless its bypass list names
// the server.
TEST(SystemProxyTest, RequestsGoThroughTheSystemsProxyUnlessBypassed) {
  common::test_support::TempFolder folder("qlupdate-proxy");
  std::ofstream(folder.Path() / "Update.txt", std::ios::binary) << "[ver]\r\n";
  test_support::FaultServer logging(test_support::Fault::kNotFound, folder.Path(), "");
  const std::string proxy = logging.Url().substr(std::string("http://").size(), logging.Url().size() - 8);
  {
    const ScopedConnectionSettings settings(ConnectionSettings(3, proxy, kBypassTests));
    HttpClient http;
    // update.invalid is known to the proxy only.
    EXPECT_EQ(http.FetchSmall("http://update.invalid/Update.txt", 1024).body, "[ver]\r\n");
    const std::vector<std::string> logged = logging.RequestLines();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], "GET http://update.invalid/Update.txt HTTP/1.1");
  }
  {
    const ScopedConnectionSettings settings(ConnectionSettings(3, proxy, kBypassTests + ";*.invalid"));
    HttpClient http;
    EXPECT_EQ(http.FetchSmall("http://update.invalid/Update.txt", 1024).body, std::nullopt);
    EXPECT_EQ(logging.RequestLines().size(), 1u);
  }
}

}  // namespace
}  // namespace updater
