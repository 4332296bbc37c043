#include "common/platform/wide_text.h"

#include <windows.h>

namespace common {
namespace {

// The lengths of the system's conversion functions are ints.
int Length(size_t size, const char* what) {
  if (size > static_cast<size_t>(INT_MAX)) throw EncodingError(std::string("text too long to convert ") + what);
  return static_cast<int>(size);
}

std::wstring ToWide(UINT codePage, std::string_view in, const char* what) {
  if (in.empty()) return {};
  const int inLength = Length(in.size(), what);
  int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, in.data(), inLength, nullptr, 0);
  if (n <= 0) throw EncodingError(std::string("text cannot be converted ") + what);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  if (MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, in.data(), inLength, wide.data(), n) != n)
    throw EncodingError(std::string("text cannot be converted ") + what);
  return wide;
}

std::string FromWide(UINT codePage, std::wstring_view wide, const char* what) {
  if (wide.empty()) return {};
  const int wideLength = Length(wide.size(), what);
  // UTF-8 takes WC_ERR_INVALID_CHARS and refuses the lossy flag; a code page
  // takes WC_NO_BEST_FIT_CHARS and reports a missing character through it.
  const bool utf8 = codePage == CP_UTF8;
  const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL lossy = FALSE;
  int n = WideCharToMultiByte(codePage, flags, wide.data(), wideLength, nullptr, 0, nullptr, utf8 ? nullptr : &lossy);
  if (n <= 0 || lossy) throw EncodingError(std::string("text cannot be converted ") + what);
  std::string out(static_cast<size_t>(n), '\0');
  if (WideCharToMultiByte(codePage, flags, wide.data(), wideLength, out.data(), n, nullptr, utf8 ? nullptr : &lossy) !=
          n ||
      lossy)
    throw EncodingError(std::string("text cannot be converted ") + what);
  return out;
}

}  // namespace

std::wstring Utf8ToWide(std::string_view utf8) { return ToWide(CP_UTF8, utf8, "from UTF-8 to UTF-16"); }

std::string WideToUtf8(std::wstring_view wide) { return FromWide(CP_UTF8, wide, "from UTF-16 to UTF-8"); }

std::wstring AnsiToWide(std::string_view ansi, unsigned codePage) {
  return ToWide(codePage, ansi, "from the code page to UTF-16");
}

std::string WideToAnsi(std::wstring_view wide, unsigned codePage) {
  return FromWide(codePage, wide, "from UTF-16 to the code page");
}

}  // namespace common
