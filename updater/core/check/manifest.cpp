#include "updater/core/check/manifest.h"

#include "common/text/unicode.h"
#include "updater/core/files/app_path.h"
#include "updater/core/transfer/url_file_name.h"

namespace updater {

Manifest Manifest::Load(const std::filesystem::path& file) { return Manifest(common::PrivateProfile::Load(file)); }

Manifest Manifest::Parse(std::string_view bytes) { return Manifest(common::PrivateProfile::Parse(bytes)); }

std::string Manifest::LatestDate() const { return profile_.ReadString("date1", "date2", "2007-10-1"); }

std::string Manifest::LatestVersion() const { return profile_.ReadString("ver", "ver1", "V5.4"); }

std::vector<ManifestEntry> Manifest::Entries() const {
  std::vector<ManifestEntry> entries;
  for (int n = 1; n <= kMaxManifestEntries; ++n) {
    const std::string number = std::to_string(n);
    auto value = [&](const std::string& name) { return profile_.ReadString(name + number, name + number, ""); };
    ManifestEntry entry{n, value("UPfile"), value("path"), value("hz")};
    if (!entry.serverName.empty()) entries.push_back(std::move(entry));
  }
  return entries;
}

std::string FinalName(const ManifestEntry& entry) {
  const std::string_view server = entry.serverName;
  return std::string(server.substr(0, server.size() - common::LastCharacters(server, 3).size())) + entry.extension;
}

EntryPaths PathsOf(const ManifestEntry& entry, std::string_view updateUrl) {
  const std::string url = std::string(updateUrl) + entry.serverName;
  const std::string finalName = FinalName(entry);
  return EntryPaths{entry.subFolder + UrlFileName(url), entry.subFolder + entry.serverName, finalName,
                    entry.subFolder + finalName};
}

std::string_view WhyUnsafe(const EntryPaths& paths) {
  const std::string_view all[] = {paths.downloadTarget, paths.installSource, paths.finalName, paths.inSubFolder};
  for (const std::string_view path : all) {
    if (!StaysInAppDir(path)) return "could lead outside the installation folder";
  }
  for (const std::string_view path : all) {
    if (!NamesAFile(path)) return "names no file (it is empty or ends with a folder separator)";
  }
  for (const std::string_view path : all) {
    if (!IsPlainWindowsName(path)) return "is a name Windows reads as a device or shortens (a dot or blank at its end)";
  }
  return {};
}

}  // namespace updater
