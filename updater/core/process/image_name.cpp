#include "updater/core/process/image_name.h"

namespace updater {

std::string AsciiUpper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

std::string_view ImageFileName(std::string_view image, std::string_view separators) {
  size_t last = image.find_last_of(separators);
  return last == std::string_view::npos ? image : image.substr(last + 1);
}

bool ImageNameMatches(std::string_view image, std::string_view name, std::string_view separators) {
  std::string wanted = AsciiUpper(name);
  return AsciiUpper(ImageFileName(image, separators)) == wanted || AsciiUpper(image) == wanted;
}

}  // namespace updater
