#include "stockimport/core/db/clinic_connection.h"

#include <system_error>

#include "stockimport/core/db/odbc_connection.h"
#include "stockimport/core/db/sqlite_connection.h"
#include "stockimport/core/errors.h"

namespace stockimport::db {
namespace {

std::unique_ptr<Connection> Connect(const std::filesystem::path& programFolder, const Settings& settings) {
  std::filesystem::path file = LocalDatabaseFile(programFolder);
  std::error_code ec;
  if (std::filesystem::is_regular_file(file, ec)) return OpenSqliteDatabase(file, settings.localDbPassword);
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
