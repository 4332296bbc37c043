// Replays inputs through one fuzz target without libFuzzer, in the normal
// build (and under Wine in the Windows build): every file below each folder
// named on the command line is fed once to the target's
// LLVMFuzzerTestOneInput, in name order. Each input's name is printed before
// it is fed, so a crash or a broken property (which aborts) names the last
// input on the output. Exits 0 when every input went through, 2 when a folder
// is missing or holds no file (a misnamed corpus would otherwise pass).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/platform/utf8_path.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> FilesBelow(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    if (item.is_regular_file()) files.push_back(item.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FOLDER...\n", argv[0]);
    return 2;
  }
  std::size_t replayed = 0;
  for (int i = 1; i < argc; ++i) {
    const fs::path folder = common::PathFromUtf8(argv[i]);
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
      std::fprintf(stderr, "replay: no folder %s\n", argv[i]);
      return 2;
    }
    const std::vector<fs::path> files = FilesBelow(folder);
    if (files.empty()) {
      std::fprintf(stderr, "replay: no input in %s\n", argv[i]);
      return 2;
    }
    for (const fs::path& file : files) {
      std::printf("replay: %s\n", common::PathToUtf8(file).c_str());
      std::fflush(stdout);
      std::ifstream in(file, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (!in.is_open() || in.bad()) {
        std::fprintf(stderr, "replay: cannot read %s\n", common::PathToUtf8(file).c_str());
        return 2;
      }
      LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
      ++replayed;
    }
  }
  std::printf("replay: %s inputs, no finding\n", std::to_string(replayed).c_str());
  return 0;
}
