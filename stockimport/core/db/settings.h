// StockImport's database settings. Each has a shipped value; the optional file
// "StockImport.ini" in the program's folder may override any of them in its
// section [Database] (keys LocalDbPassword, LocalDriver, ServerUser,
// ServerPassword, ServerDriver, ServerHost, ServerPort). A missing file or key keeps the
// shipped value. The program never shows or writes these values.
#pragma once

#include <filesystem>
#include <string>

namespace stockimport::db {

struct Settings {
  std::string localDbPassword = "tavimerlonbex";  // key of the local database file
  // ODBC driver of a local Access file; an .accdb needs "Microsoft Access
  // Driver (*.mdb, *.accdb)".
  std::string localDriver = "Microsoft Access Driver (*.mdb)";
  std::string serverUser = "sa";
  std::string serverPassword;
  std::string serverDriver = DefaultServerDriver();  // ODBC driver name
  std::string serverHost = DefaultServerHost();
  std::string serverPort;  // empty: the driver's default port

  // "SQL Server" on Windows, "FreeTDS" elsewhere (settings_win.cpp,
  // settings_posix.cpp).
  static std::string DefaultServerDriver();
  // The computer's name; "(local)" on Windows or "localhost" elsewhere when
  // the name cannot be read.
  static std::string DefaultServerHost();
};

// Returns the settings for the program in `programFolder`. Never throws for a
// missing or unreadable INI file.
Settings LoadSettings(const std::filesystem::path& programFolder);

}  // namespace stockimport::db
