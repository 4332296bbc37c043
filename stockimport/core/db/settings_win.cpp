/*
 * Supplies the Windows defaults that the member initialisers of Settings call whenever a Settings
 * object is created.
 */
#include "stockimport/core/db/settings.h"

#include "common/platform/system.h"

namespace stockimport::db {

std::string Settings::DefaultServerDriver() { return "SQL Server"; }

std::string Settings::DefaultServerHost() {
  std::string name = common::ComputerName();
  if (!name.empty()) return name;
  return "(local)";
}

}  // namespace stockimport::db
