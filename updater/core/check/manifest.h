// The update manifest "Update.txt": INI text read with the Windows
// private-profile rules (GBK, or UTF-16LE after its byte-order mark). It names the latest release (section "date1" key
// "date2", section "ver" key "ver1") and up to 200 files: for N = 1..200 the
// server name "UPfile<N>", the sub-folder "path<N>" and the extension "hz<N>",
// each in the section of the same name. Every N is looked up, so the list may
// have gaps; an N without server name lists no file; numbers above 200 are
// never read.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/ini/private_profile.h"

namespace updater {

inline constexpr int kMaxManifestEntries = 200;
inline constexpr std::string_view kManifestName = "Update.txt";

struct ManifestEntry {
  int number = 0;
  std::string serverName;  // name in the server folder, may hold '/'
  std::string subFolder;   // folder below AppDir, normally ending with '\'
  std::string extension;   // takes the place of the server name's last three characters
};

class Manifest {
 public:
  // Reads the manifest file; a missing or unreadable file gives an empty
  // manifest (defaults, no entries).
  static Manifest Load(const std::filesystem::path& file);
  // Parses manifest text given as its bytes (GBK, or UTF-16LE after FF FE;
  // see common::PrivateProfile).
  static Manifest Parse(std::string_view bytes);

  // The latest release's date and version, shown unchanged; "2007-10-1" and
  // "V5.4" when absent.
  std::string LatestDate() const;
  std::string LatestVersion() const;

  // The entries with a server name, in ascending number.
  std::vector<ManifestEntry> Entries() const;

 private:
  explicit Manifest(common::PrivateProfile profile) : profile_(std::move(profile)) {}
  common::PrivateProfile profile_;
};

// The name the entry's file is installed under: the server name less its last
// three characters (UTF-8 characters, not bytes), followed by the extension;
// the extension alone for a server name of three characters or fewer.
std::string FinalName(const ManifestEntry& entry);

// The names below AppDir that the run uses for an entry (all relative, UTF-8):
struct EntryPaths {
  std::string downloadTarget;  // sub-folder + UrlFileName(UpdateUrl + server name)
  std::string installSource;   // sub-folder + server name
  std::string finalName;       // FinalName(entry), directly in AppDir
  std::string inSubFolder;     // sub-folder + final name
};
EntryPaths PathsOf(const ManifestEntry& entry, std::string_view updateUrl);

// Why an entry is skipped (nothing fetched, written or moved), completing
// "its folder, name or extension ...": a path that could leave AppDir (see
// StaysInAppDir), one that names no file (see NamesAFile: `UPfile1=abc/`
// gives the download name ""), or one Windows reads as a device or as another
// name (see IsPlainWindowsName). Empty for an entry that is safe to install.
std::string_view WhyUnsafe(const EntryPaths& paths);
inline bool IsSafe(const EntryPaths& paths) { return WhyUnsafe(paths).empty(); }

}  // namespace updater
