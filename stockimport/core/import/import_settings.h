// The settings of the import itself: section [Import] of the optional
// "StockImport.ini" in the program's folder, read by the Windows INI rules
// like its [Database] section (stockimport/core/db/settings.h):
//   ShortExpiryDays  rows expiring within this many days are named after the
//                    run (date_findings.h); 0 names none. Default 90.
// A missing file or key, or a value that is not a whole number of days from 0
// to kMaxShortExpiryDays, keeps the default.
#pragma once

#include <filesystem>

namespace stockimport {

inline constexpr int kDefaultShortExpiryDays = 90;
inline constexpr int kMaxShortExpiryDays = 36500;

struct ImportSettings {
  int shortExpiryDays = kDefaultShortExpiryDays;
};

// The settings for the program in `programFolder`. Never throws for a missing
// or unreadable INI file.
ImportSettings LoadImportSettings(const std::filesystem::path& programFolder);

}  // namespace stockimport
