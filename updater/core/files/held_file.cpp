#include "updater/core/files/held_file.h"

#include <algorithm>
#include <thread>

#include "common/platform/utf8_path.h"

namespace updater {

FileStep RetryWhileInUse(const std::function<FileStep()>& step, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::chrono::milliseconds pause{50};
  for (;;) {
    const FileStep result = step();
    const auto now = std::chrono::steady_clock::now();
    if (result != FileStep::kInUse || now >= deadline) return result;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(1000));
  }
}

std::string HeldFileName(const std::filesystem::path& file, FileOperations& files) {
  std::string name = common::PathToUtf8(file.filename());
  const std::string holders = files.ProgramsHolding(file);
  if (!holders.empty()) name += " (held by " + holders + ")";
  return name;
}

}  // namespace updater
