// Local paths below the installation folder `AppDir`, built from the relative
// names that the update manifest gives.
//
// Relative names are joined the way Windows reads a path: '\' and '/' both
// separate folders and a run of separators counts as one, so "\sub\" after
// AppDir names the folder "sub" inside it. Relative names come from the
// maker's server and are not trusted: a name that would reach outside AppDir
// is refused by StaysInAppDir before any file is fetched, written or moved
// under it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace updater {

// True when `relative` (UTF-8) names a place inside AppDir once joined to
// it: it holds no control character (bytes below 0x20 and 0x7F), no ':'
// (drive letters, alternate streams) and no component made only of dots and
// blanks with two dots or more (Windows drops a name's trailing dots and
// blanks, so ". ." or "..." could still climb). The empty name (AppDir
// itself) counts as inside.
bool StaysInAppDir(std::string_view relative);

// True when no component of `relative` (UTF-8) is a name that Windows reads
// as something else than the file or folder it spells: a device (the name
// before the first dot, trailing blanks dropped, is CON, PRN, AUX, NUL,
// CONIN$, CONOUT$, COM0-COM9 or LPT0-LPT9, also with the digits ¹, ² and ³,
// in any case, with any extension), or another file (a name ending in a dot
// or a blank, which Windows drops, "." included). A write to a device may
// hang or go nowhere; a name Windows shortens would be recorded under one
// name and land under another.
bool IsPlainWindowsName(std::string_view relative);

// True when `relative` names a file below AppDir: it ends with a name, not
// with a separator, and so is not empty once its separators are dropped
// (which would name AppDir itself) and names no folder.
bool NamesAFile(std::string_view relative);

// `relative` as one name below AppDir: every run of '\' and '/' becomes one
// '\', and separators at its start are dropped.
std::string CanonicalRelative(std::string_view relative);

// Returns AppDir + `relative` as a native path, `relative` joined as
// CanonicalRelative gives it (on POSIX with '/' for '\').
std::filesystem::path InAppDir(const std::filesystem::path& appDir, std::string_view relative);

}  // namespace updater
