// Windows only: the computer's name, the shipped server host, reaches the
// connection string as UTF-8 however far beyond ASCII it goes.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "common/platform/system.h"
#include "common/platform/wide_text.h"
#include "stockimport/core/db/odbc_connection.h"
#include "stockimport/core/db/settings.h"
#include "stockimport/tests/db/test_support.h"

namespace stockimport::db {
namespace {

using test_support::TempFolder;

// The key that GetComputerNameW reads. Wine keeps it for the running session
// (the wine server) and lets any program write it; on Windows it is the
// machine's own name, which no test may change.
constexpr wchar_t kActiveComputerNameKey[] = L"System\\CurrentControlSet\\Control\\ComputerName\\ActiveComputerName";

bool RunningUnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Renames the computer for the test's lifetime and gives the old name back.
class RenamedComputer {
 public:
  explicit RenamedComputer(const std::wstring& name) {
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kActiveComputerNameKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key_) !=
        ERROR_SUCCESS) {
      key_ = nullptr;
      return;
    }
    wchar_t old[256] = {};
    DWORD size = sizeof old - sizeof old[0];
    if (RegQueryValueExW(key_, L"ComputerName", nullptr, nullptr, reinterpret_cast<BYTE*>(old), &size) == ERROR_SUCCESS)
      old_ = old;
    renamed_ = Set(name);
  }
  ~RenamedComputer() {
    if (key_ == nullptr) return;
    if (renamed_) Set(old_);
    RegCloseKey(key_);
  }
  bool Renamed() const { return renamed_; }

 private:
  bool Set(const std::wstring& name) {
    return RegSetValueExW(key_, L"ComputerName", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                          static_cast<DWORD>((name.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
  }

  HKEY key_ = nullptr;
  std::wstring old_;
  bool renamed_ = false;
};

TEST(ComputerNameOnWindows, ChineseComputerNameReachesTheConnectionStringAsUtf8) {
  if (!RunningUnderWine()) GTEST_SKIP() << "renames the computer, which only Wine lets a test do";
  // 门诊一号 as a clinic names its computer in the GBK code page.
  const std::wstring name = common::AnsiToWide("\xC3\xC5\xD5\xEF\xD2\xBB\xBA\xC5", 936);
  RenamedComputer computer(name);
  ASSERT_TRUE(computer.Renamed());

  EXPECT_EQ(common::ComputerName(), "门诊一号");
  TempFolder folder;
  Settings settings = LoadSettings(folder.Path());
  ASSERT_EQ(settings.serverHost, "门诊一号");
  OdbcLogin login{settings.serverDriver, settings.serverHost, "", "Clinic", "sa", ""};
  EXPECT_EQ(OdbcConnectionString(login), "DRIVER=SQL Server;SERVER=门诊一号;DATABASE=Clinic;UID=sa;PWD=;");
}

}  // namespace
}  // namespace stockimport::db
