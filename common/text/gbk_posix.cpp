// GBK conversion through glibc's iconv.
#include "common/text/gbk.h"

#include <iconv.h>

#include <cerrno>
#include <vector>

namespace common {
namespace {

std::string Convert(const char* to, const char* from, std::string_view in, const char* what) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) throw EncodingError(std::string("no converter for ") + what);
  std::string out;
  std::vector<char> buffer(in.size() * 2 + 16);
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  bool failed = false;
  while (srcLeft > 0) {
    char* dst = buffer.data();
    size_t dstLeft = buffer.size();
    size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    out.append(buffer.data(), buffer.size() - dstLeft);
    if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
      failed = true;  // EILSEQ or EINVAL (input cut off mid-character)
      break;
    }
  }
  if (!failed) {
    char* dst = buffer.data();
    size_t dstLeft = buffer.size();
    if (iconv(cd, nullptr, nullptr, &dst, &dstLeft) == static_cast<size_t>(-1)) failed = true;
    out.append(buffer.data(), buffer.size() - dstLeft);
  }
  iconv_close(cd);
  if (failed) throw EncodingError(std::string("text cannot be converted ") + what);
  return out;
}

// Whether `utf8` holds a tag character, U+E0000 to U+E007F (F3 A0 80 80 to
// F3 A0 81 BF): glibc's converters drop those silently instead of failing.
bool HoldsTagCharacter(std::string_view utf8) {
  return utf8.find("\xF3\xA0\x80") != std::string_view::npos || utf8.find("\xF3\xA0\x81") != std::string_view::npos;
}

}  // namespace

std::string Utf8ToGbk(std::string_view utf8) {
  // GBK has no tag characters; Windows refuses them as it refuses every
  // other character the code page lacks.
  if (HoldsTagCharacter(utf8)) throw EncodingError("text cannot be converted from UTF-8 to GBK");
  return Convert("GBK", "UTF-8", utf8, "from UTF-8 to GBK");
}

std::string GbkToUtf8(std::string_view gbk) { return Convert("UTF-8", "GBK", gbk, "from GBK to UTF-8"); }

}  // namespace common
