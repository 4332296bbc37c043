// GBK conversion through the Windows code-page API (code page 936).
#include "common/text/gbk.h"

#include <windows.h>

namespace common {
namespace {

std::wstring ToWide(UINT codePage, std::string_view in, const char* what) {
  if (in.empty()) return {};
  int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, in.data(), static_cast<int>(in.size()), nullptr, 0);
  if (n <= 0) throw EncodingError(std::string("text cannot be converted ") + what);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, in.data(), static_cast<int>(in.size()), wide.data(), n);
  return wide;
}

std::string FromWide(UINT codePage, const std::wstring& wide, const char* what) {
  if (wide.empty()) return {};
  BOOL lossy = FALSE;
  DWORD flags = codePage == CP_UTF8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  int n = WideCharToMultiByte(codePage, flags, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                              codePage == CP_UTF8 ? nullptr : &lossy);
  if (n <= 0 || lossy) throw EncodingError(std::string("text cannot be converted ") + what);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(codePage, flags, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr,
                      codePage == CP_UTF8 ? nullptr : &lossy);
  return out;
}

}  // namespace

std::string Utf8ToGbk(std::string_view utf8) {
  const char* what = "from UTF-8 to GBK";
  return FromWide(936, ToWide(CP_UTF8, utf8, what), what);
}

std::string GbkToUtf8(std::string_view gbk) {
  const char* what = "from GBK to UTF-8";
  return FromWide(CP_UTF8, ToWide(936, gbk, what), what);
}

}  // namespace common
