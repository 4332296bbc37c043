// Reader of INI files with the Windows private-profile rules, as the clinic's
// INI files ("Setup.ini", "Zuzorivu.dll", "Update.txt", "StockImport.ini") are
// written for them:
//   - a line "[name]" opens a section (blanks around the name are dropped);
//   - a line "key=value" sets a key of the section above it; the key is the text
//     before the first '=', the value the text after it, both without the blanks
//     around them; one pair of enclosing quotes ('...' or "...") is dropped;
//   - section and key names match without regard to ASCII case; the first
//     section and the first key of a name win;
//   - at most 2047 bytes (in GBK) of a value are taken;
//   - a missing file, section or key gives the caller's default.
// Files are GBK; values come back as UTF-8. A line that is not GBK is passed over.
// A file that starts with the byte-order mark FF FE is UTF-16LE, as Windows'
// profile functions read it (an odd last byte is dropped, a surrogate without
// its partner reads as U+FFFD). A UTF-8 byte-order mark means nothing to them:
// such a file is read as GBK like any other, the mark part of its first line.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace common {

class PrivateProfile {
 public:
  // Reads `path`. A missing or unreadable file gives an empty profile.
  static PrivateProfile Load(const std::filesystem::path& path);
  // Parses INI text given as its bytes: GBK, or UTF-16LE after FF FE.
  static PrivateProfile Parse(std::string_view bytes);

  // Returns the value of `key` in `section`, or `defaultValue` when either is absent.
  std::string ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const;

 private:
  struct Section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> keys;
  };
  std::vector<Section> sections_;
};

}  // namespace common
