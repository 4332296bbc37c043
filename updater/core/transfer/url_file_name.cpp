#include "updater/core/transfer/url_file_name.h"

namespace updater {

std::string UrlFileName(std::string_view url) {
  const std::size_t slash = url.rfind('/');
  if (slash == std::string_view::npos) return std::string(url);
  return std::string(url.substr(slash + 1));
}

}  // namespace updater
