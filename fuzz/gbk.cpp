// Fuzz target "gbk": the conversion between GBK and UTF-8, both directions.
// The bytes are read as GBK and as UTF-8. Properties: a conversion either
// gives text or throws EncodingError, and text that converts converts back
// to exactly the bytes it came from (the conversions never substitute, and
// the INI reader relies on that to cut a long value).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/text/gbk.h"
#include "fuzz/fuzz_check.h"

namespace {

// `convert`(`text`), or nullopt when it cannot be converted.
std::optional<std::string> Converted(std::string (*convert)(std::string_view), std::string_view text) {
  try {
    return convert(text);
  } catch (const common::EncodingError&) {
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (const std::optional<std::string> utf8 = Converted(common::GbkToUtf8, bytes)) {
    FUZZ_CHECK(Converted(common::Utf8ToGbk, *utf8) == bytes);
  }
  if (const std::optional<std::string> gbk = Converted(common::Utf8ToGbk, bytes)) {
    FUZZ_CHECK(Converted(common::GbkToUtf8, *gbk) == bytes);
  }
  return 0;
}
