// Facts about the running program and its computer. Implemented once per
// platform (system_posix.cpp, system_win.cpp).
#pragma once

#include <ctime>
#include <filesystem>
#include <string>

namespace common {

// The folder of the running executable, taken from the program's own path (the
// current working folder plays no part). Throws std::runtime_error when the
// system cannot say where the executable is.
std::filesystem::path ProgramFolder();

// The local computer's name as UTF-8; empty when the system cannot tell it.
std::string ComputerName();

// `t` as this computer's local date and time (thread-safe, unlike
// std::localtime).
std::tm LocalTime(std::time_t t);

}  // namespace common
