// The command-line programs' arguments and console output, in UTF-8 on every
// system. Implemented once per platform (console_posix.cpp, console_win.cpp).
#pragma once

#include <string>
#include <vector>

namespace common {

// The arguments after the program's name, as UTF-8. Windows: taken from the
// wide command line, since `argv` holds them in the ANSI code page, which
// cannot hold every file name (a Chinese path on a Western system, say);
// an argument that is no text (a lone surrogate) throws EncodingError, as
// every conversion of wide_text.h does. Elsewhere: `argv` as it is.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// Lets the console show the UTF-8 text the program writes. Windows: sets the
// console's output code page to UTF-8 (a redirected output gets the same
// bytes). Elsewhere the terminal takes UTF-8 already: nothing to do.
void UseUtf8Console();

}  // namespace common
