#include "updater/core/process/image_name.h"

#include "common/text/ascii.h"

namespace updater {

std::string_view ImageFileName(std::string_view image, std::string_view separators) {
  size_t last = image.find_last_of(separators);
  return last == std::string_view::npos ? image : image.substr(last + 1);
}

bool ImageNameMatches(std::string_view image, std::string_view name, std::string_view separators) {
  return common::EqualsIgnoringAsciiCase(ImageFileName(image, separators), name) ||
         common::EqualsIgnoringAsciiCase(image, name);
}

}  // namespace updater
