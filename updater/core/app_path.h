// Local paths below the installation folder `AppDir`, built from the relative
// names that the update manifest gives.
//
// Relative names come from the maker's server and are not trusted: a name
// that would reach outside AppDir is refused by StaysInAppDir before any file
// is fetched, written or moved under it.
#pragma once

#include <filesystem>
#include <string_view>

namespace updater {

// True when `relative` (UTF-8, '\' and '/' both separating folders) names a
// place inside AppDir: it holds no NUL, no ':' (drive letters, alternate
// streams), does not start with a separator and has no ".." component.
// The empty name (AppDir itself) counts as inside.
bool StaysInAppDir(std::string_view relative);

// Returns AppDir + `relative` as a native path. `appDir` is UTF-8 text ending
// with a separator; `relative` is joined to it unchanged, except that on POSIX
// every '\' becomes '/', because the manifest writes folders the Windows way.
std::filesystem::path InAppDir(std::string_view appDir, std::string_view relative);

}  // namespace updater
