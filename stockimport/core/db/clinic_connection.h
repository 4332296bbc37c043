// StockImport's one connection to the clinic database.
//
// When a regular file exists at <programFolder>/database/Zuzorivu.dat, that
// local file is opened, and the server is never tried, whatever happens. The
// file's header says what it is (local_file_kind.h): the charging program's
// Access file is opened through the ODBC driver LocalDriver as user Admin
// with LocalDbPassword; anything else is opened as our own SQLCipher file
// keyed with LocalDbPassword. Otherwise (no such file, or a folder of that
// name) the database "Clinic" on the configured server is opened through
// ODBC with ServerDriver, ServerHost, ServerPort, ServerUser and
// ServerPassword.
//
// Every failure, of whatever kind, throws one ConnectionError whose text never
// carries a password or a connection string. For an Access file it says that
// the file is an Access database and why the driver could not open it (no
// Access driver installed, naming it; for an .accdb the driver it needs).
#pragma once

#include <filesystem>
#include <memory>

#include "stockimport/core/db/database.h"
#include "stockimport/core/db/settings.h"

namespace stockimport::db {

// The local database file below the program's folder.
std::filesystem::path LocalDatabaseFile(const std::filesystem::path& programFolder);

std::unique_ptr<Connection> ConnectClinicDatabase(const std::filesystem::path& programFolder, const Settings& settings);

// As above, with LoadSettings(programFolder).
std::unique_ptr<Connection> ConnectClinicDatabase(const std::filesystem::path& programFolder);

}  // namespace stockimport::db
