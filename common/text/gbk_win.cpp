// GBK conversion through the Windows code-page API (code page 936).
#include "common/text/gbk.h"

#include "common/platform/wide_text.h"

namespace common {
namespace {

constexpr unsigned kGbkCodePage = 936;

}  // namespace

std::string Utf8ToGbk(std::string_view utf8) { return WideToAnsi(Utf8ToWide(utf8), kGbkCodePage); }

std::string GbkToUtf8(std::string_view gbk) { return WideToUtf8(AnsiToWide(gbk, kGbkCodePage)); }

}  // namespace common
