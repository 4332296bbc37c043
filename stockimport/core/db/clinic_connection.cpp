#include "stockimport/core/db/clinic_connection.h"

#include <system_error>

#include "common/platform/utf8_path.h"
#include "stockimport/core/db/local_file_kind.h"
#include "stockimport/core/db/odbc_connection.h"
#include "stockimport/core/db/sqlite_connection.h"
#include "stockimport/core/errors.h"

namespace stockimport::db {
namespace {

constexpr const char* kAceDriver = "Microsoft Access Driver (*.mdb, *.accdb)";

// The charging program's Access file through the Access driver. Every failure
// says first that the file is an Access database, so that nobody looks for a
// damaged file of ours.
std::unique_ptr<Connection> OpenAccessFile(const std::filesystem::path& file, LocalFileKind kind,
                                           const Settings& settings) {
  try {
    return OpenAccessDatabase({settings.localDriver, common::PathToUtf8(file), settings.localDbPassword});
  } catch (const ConnectionError& e) {
    std::string reason = "the local database file is an Access database";
    if (kind == LocalFileKind::kAce)
      reason += " of Access 2007 or later (.accdb), which needs the driver \"" + std::string(kAceDriver) +
                "\" (LocalDriver in StockImport.ini)";
    throw ConnectionError(reason + "; " + e.what());
  }
}

std::unique_ptr<Connection> Connect(const std::filesystem::path& programFolder, const Settings& settings) {
  std::filesystem::path file = LocalDatabaseFile(programFolder);
  std::error_code ec;
  if (std::filesystem::is_regular_file(file, ec)) {
    LocalFileKind kind = DetectLocalFileKind(file);
    if (kind == LocalFileKind::kSqlCipher) return OpenSqliteDatabase(file, settings.localDbPassword);
    return OpenAccessFile(file, kind, settings);
  }
  OdbcLogin login;
  login.driver = settings.serverDriver;
  login.host = settings.serverHost;
  login.port = settings.serverPort;
  login.database = "Clinic";
  login.user = settings.serverUser;
  login.password = settings.serverPassword;
  return OpenOdbcDatabase(login);
}

}  // namespace

std::filesystem::path LocalDatabaseFile(const std::filesystem::path& programFolder) {
  return programFolder / "database" / "Zuzorivu.dat";
}

std::unique_ptr<Connection> ConnectClinicDatabase(const std::filesystem::path& programFolder,
                                                  const Settings& settings) {
  try {
    return Connect(programFolder, settings);
  } catch (const ConnectionError&) {
    // Both backends keep the key and the password out of their messages.
    throw;
  } catch (const std::exception& e) {
    throw ConnectionError(std::string("the clinic database cannot be opened: ") + e.what());
  }
}

std::unique_ptr<Connection> ConnectClinicDatabase(const std::filesystem::path& programFolder) {
  return ConnectClinicDatabase(programFolder, LoadSettings(programFolder));
}

}  // namespace stockimport::db
