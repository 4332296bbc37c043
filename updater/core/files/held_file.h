// Files that another program holds open for a while (a virus scanner, a
// backup tool, a program that was just stopped): a replace, rename or delete
// refused because the file is in use is tried again, backing off, for a
// bounded time; when it still fails, the file and, where the system can
// tell, the programs holding it are named.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "updater/core/files/file_operations.h"

namespace updater {

// How long a file operation waits for a file in use before it gives up.
inline constexpr std::chrono::milliseconds kHeldFileWait{10000};

// Runs `step` until it returns something else than FileStep::kInUse or
// `wait` has passed, pausing 50 ms before the second try and twice as long
// before each next one, at most 1 s. Returns the last step's result.
FileStep RetryWhileInUse(const std::function<FileStep()>& step, std::chrono::milliseconds wait);

// The file's name (without folder), followed by " (held by <programs>)"
// when `files` names the programs that hold it (ProgramsHolding).
std::string HeldFileName(const std::filesystem::path& file, FileOperations& files);

}  // namespace updater
