// The one failure of every text conversion between encodings (GBK, the
// Windows code pages, UTF-16): the conversions are exact and never substitute
// a character, so text that cannot be converted raises EncodingError. Its
// message names the direction only, never the text, which may be private.
#pragma once

#include <stdexcept>

namespace common {

class EncodingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace common
