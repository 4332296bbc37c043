// POSIX only: starting a program that outlives the caller and is not waited
// for (the desktop opener, a downloaded program).
#pragma once

#include <string>
#include <vector>

namespace common {

// Starts `argv[0]` with the arguments `argv` in a new session, adopted by init
// so that no zombie is left behind, with the caller's working folder, default
// signal handling and an empty signal mask. `argv[0]` is looked up on PATH
// when `searchPath` is true. Returns true when the program's exec succeeded.
bool StartDetached(const std::vector<std::string>& argv, bool searchPath);

}  // namespace common
