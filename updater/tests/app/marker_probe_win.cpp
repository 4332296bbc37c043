// Test helper of the updater's window tests on Windows: it stands in for a
// program an update run starts (update.exe, ZAdede.exe), as a shell script
// does elsewhere. A test appends kMarkerTag and a path (UTF-8) to a copy of
// this program, which Windows still runs; started, the copy writes "ran" to
// that path.
#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>

#include "common/platform/utf8_path.h"

int main() {
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  if (length == 0 || length == MAX_PATH) return 1;
  std::ifstream in(self, std::ios::binary);
  const std::string image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // The last one: this program's own text holds the tag too.
  const std::string tag = "\nmarker probe writes to:";
  const std::size_t at = image.rfind(tag);
  if (at == std::string::npos) return 2;
  std::ofstream marker(common::PathFromUtf8(image.substr(at + tag.size())));
  marker << "ran\n";
  return marker ? 0 : 3;
}
