// Test helper (Windows): opens the file named by its argument without
// sharing it, as a virus scanner or a backup tool does, and holds it until
// it is stopped (at most five minutes). Exit code 1 when the file cannot be
// opened, 2 when called wrongly.
#include <windows.h>
// windows.h first.
#include <shellapi.h>

int main() {
  int count = 0;
  LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (args == nullptr || count != 2) return 2;
  const HANDLE file = CreateFileW(args[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  Sleep(5 * 60 * 1000);
  CloseHandle(file);
  return 0;
}
