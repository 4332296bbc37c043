// Code pages through glibc's iconv, by the names it knows them by.
#include <iconv.h>

#include <vector>

#include "common/text/encoding_error.h"
#include "stockimport/core/workbook/code_page.h"

namespace stockimport::workbook {
namespace {

std::string IconvName(unsigned codePage) {
  if (codePage == 20127) return "ASCII";
  if (codePage == 10000) return "MACINTOSH";
  if (codePage == 65001) return "UTF-8";
  if (codePage >= 28591 && codePage <= 28599) return "ISO-8859-" + std::to_string(codePage - 28590);
  return "CP" + std::to_string(codePage);
}

// Closes the conversion however the conversion ends.
class Converter {
 public:
  explicit Converter(iconv_t cd) : cd_(cd) {}
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  iconv_t Get() const { return cd_; }

 private:
  iconv_t cd_;
};

}  // namespace

std::optional<std::string> CodePageToUtf8(std::string_view bytes, unsigned codePage) {
  iconv_t cd = iconv_open("UTF-8", IconvName(codePage).c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  Converter converter(cd);
  std::string out;
  // A character of a code page never takes more than 4 bytes of UTF-8.
  std::vector<char> buffer(bytes.size() * 4 + 16);
  char* src = const_cast<char*>(bytes.data());
  size_t srcLeft = bytes.size();
  char* dst = buffer.data();
  size_t dstLeft = buffer.size();
  if (iconv(converter.Get(), &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1) ||
      iconv(converter.Get(), nullptr, nullptr, &dst, &dstLeft) == static_cast<size_t>(-1))
    throw common::EncodingError("text cannot be converted from the code page to UTF-8");
  return std::string(buffer.data(), buffer.size() - dstLeft);
}

}  // namespace stockimport::workbook
