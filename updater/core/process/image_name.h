// How a running process's image is compared with the name of a program to
// stop. The rules are the Windows ones, so that a name behaves the same on
// every platform:
//   - both sides are upper-cased byte by byte, ASCII letters a-z only; any
//     other byte (a byte of a multi-byte character included) stays as it is;
//   - the image matches when its file-name part (the text after its last
//     separator) equals the name, or else when the whole image equals it.
// A name that holds a folder therefore matches only the very same full path.
// Nothing here touches the system; the platform code feeds it images.
#pragma once

#include <string>
#include <string_view>

namespace updater {

// Separators of the file-name part. Windows reports images with backslashes
// and drive colons; on POSIX the native '/' separates as well, and a Windows
// program run under a compatibility layer still shows its Windows path.
inline constexpr std::string_view kWindowsImageSeparators = "\\:";
inline constexpr std::string_view kPosixImageSeparators = "/\\:";

// Returns the text after the last of `separators` in `image`, or the whole
// image when it holds none.
std::string_view ImageFileName(std::string_view image, std::string_view separators);

// Returns whether `image` matches `name` under the rules above.
bool ImageNameMatches(std::string_view image, std::string_view name, std::string_view separators);

}  // namespace updater
