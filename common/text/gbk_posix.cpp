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

}  // namespace

std::string Utf8ToGbk(std::string_view utf8) { return Convert("GBK", "UTF-8", utf8, "from UTF-8 to GBK"); }

std::string GbkToUtf8(std::string_view gbk) { return Convert("UTF-8", "GBK", gbk, "from GBK to UTF-8"); }

}  // namespace common
