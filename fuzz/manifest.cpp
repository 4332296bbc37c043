// Fuzz target "manifest": INI text as the programs read it (the Windows
// private-profile rules, GBK) and the update manifest "Update.txt" read from
// it. The bytes are parsed as an INI file and as a manifest; the keys the
// programs read are read, and every manifest entry's paths are built and
// judged as the update run judges them. Properties: a value is UTF-8 that
// fits in the 2047 GBK bytes the reader keeps, and an entry judged safe
// names a file (never AppDir itself) that lies inside AppDir once joined.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/ini/private_profile.h"
#include "common/text/gbk.h"
#include "fuzz/fuzz_check.h"
#include "updater/core/files/app_path.h"
#include "updater/core/check/manifest.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUpdateUrl = "http://update.example.com/DownLoad/Access_mzsf/";
#ifdef _WIN32
const fs::path kAppDir = L"C:\\clinic";
#else
const fs::path kAppDir = "/opt/clinic";
#endif

void CheckValue(const std::string& value) { FUZZ_CHECK(common::Utf8ToGbk(value).size() <= 2047); }

// True when `path` lies inside kAppDir, its ".." and "." resolved by name.
bool Inside(const fs::path& path) {
  const fs::path relative = path.lexically_normal().lexically_relative(kAppDir);
  return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

void CheckManifest(const updater::Manifest& manifest) {
  CheckValue(manifest.LatestDate());
  CheckValue(manifest.LatestVersion());
  for (const updater::ManifestEntry& entry : manifest.Entries()) {
    CheckValue(entry.serverName);
    const updater::EntryPaths paths = updater::PathsOf(entry, kUpdateUrl);
    if (!updater::IsSafe(paths)) continue;
    for (const std::string_view path :
         {paths.downloadTarget, paths.installSource, paths.finalName, paths.inSubFolder}) {
      FUZZ_CHECK(updater::NamesAFile(path));
      FUZZ_CHECK(!updater::CanonicalRelative(path).empty());
      FUZZ_CHECK(Inside(updater::InAppDir(kAppDir, path)));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const common::PrivateProfile profile = common::PrivateProfile::Parse(text);
  for (const auto& [section, key] : {std::pair{"title1", "title2"}, {"ver", "ver1"}, {"Database", "ServerPassword"}}) {
    CheckValue(profile.ReadString(section, key, ""));
  }
  CheckManifest(updater::Manifest::Parse(text));
  return 0;
}
