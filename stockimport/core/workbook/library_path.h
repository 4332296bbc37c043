// The form of a file path that FreeXL's freexl_open (a C library opening files
// with fopen) needs on this platform. Implemented in library_path_posix.cpp and
// library_path_win.cpp.
#pragma once

#include <filesystem>
#include <string>

namespace stockimport::workbook {

// The bytes to hand to fopen for `path`: the native bytes on POSIX, the ANSI
// code page text on Windows. Returns an empty string when the path cannot be
// written in that code page.
std::string LibraryPath(const std::filesystem::path& path);

}  // namespace stockimport::workbook
