// One-line texts for the error list, whose lines are ended by CR LF.
#pragma once

#include <string>
#include <string_view>

namespace stockimport {

// `text` as one line of the error list: each line break (CR LF, CR or LF)
// becomes one blank, so a reason or a cell text spanning lines (a driver's
// message, a cell typed with Alt+Enter) never splits a line of the CR LF file.
std::string OneLine(std::string_view text);

}  // namespace stockimport
