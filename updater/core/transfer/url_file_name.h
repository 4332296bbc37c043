// The local file name of a download: the text after the last '/' of its URL.
// Only '/' separates; '\', '?' and '#' are ordinary characters here.
#pragma once

#include <string>
#include <string_view>

namespace updater {

// Returns the text after the last '/' of `url`; the whole text when it holds
// no '/'; the empty text when it ends with '/'. Never throws (beyond
// std::bad_alloc).
std::string UrlFileName(std::string_view url);

}  // namespace updater
