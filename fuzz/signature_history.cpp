// Fuzz target "signature_history": the record of accepted signatures
// ("QlUpdate.state") as the updater loads and writes it. The input is a
// local name (up to the first line break), then the record file's bytes. The
// record is loaded, the name looked up, a signature for it accepted and its
// text remembered. Properties: the time a name is allowed from is the one
// Newest gives, and whatever the file held, a name that Accept takes is
// written into a record that reads back sound and keeps its time, and a
// remembered text reads back as it was.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "common/testing/temp_folder.h"
#include "fuzz/fuzz_check.h"
#include "updater/core/trust/signature_history.h"

namespace {

// Later than every time in the seeds, so Accept writes the record.
constexpr std::uint32_t kAcceptedAt = 2000000000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const common::test_support::TempFolder kAppDir("clinic-fuzz-history");
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t lineEnd = input.find('\n');
  const std::string_view name = input.substr(0, lineEnd);
  const std::string_view record = lineEnd == std::string_view::npos ? std::string_view() : input.substr(lineEnd + 1);
  {
    std::ofstream out(kAppDir.Path() / updater::kHistoryName, std::ios::binary | std::ios::trunc);
    out.write(record.data(), static_cast<std::streamsize>(record.size()));
  }

  updater::SignatureHistory history = updater::SignatureHistory::Load(kAppDir.Path());
  const std::uint32_t newest = history.Newest(name);
  FUZZ_CHECK(history.Allows(name, newest));
  FUZZ_CHECK(newest == 0 || !history.Allows(name, newest - 1));
  if (history.Accept(name, kAcceptedAt)) {
    const updater::SignatureHistory reread = updater::SignatureHistory::Load(kAppDir.Path());
    FUZZ_CHECK(!reread.Damaged());
    FUZZ_CHECK(reread.Newest(name) >= kAcceptedAt);
    FUZZ_CHECK(!reread.Allows(name, kAcceptedAt - 1));
    // Any bytes, line breaks and NULs included, as a signature's text may hold.
    const std::string_view text = record.substr(0, 64);
    if (history.Remember(name, text)) {
      const updater::SignatureHistory again = updater::SignatureHistory::Load(kAppDir.Path());
      FUZZ_CHECK(!again.Damaged());
      FUZZ_CHECK(again.Remembered(name) == text);
      FUZZ_CHECK(again.Newest(name) >= kAcceptedAt);
    }
  }
  return 0;
}
