// Helpers of the database tests: the shared temporary folder and the login of the test
// PostgreSQL server, whose settings come from the CLINIC_TEST_PG_* variables.
#pragma once

#include <atomic>
#include <filesystem>
#include <random>
#include <string>

#include "common/testing/service_variable.h"
#include "common/testing/temp_folder.h"
#include "stockimport/core/db/odbc_connection.h"

namespace stockimport::db::test_support {

// A random tag that keeps concurrent test processes apart.
inline const std::string& RunTag() {
  static const std::string kTag = [] {
    std::random_device random;
    return std::to_string(random()) + std::to_string(random() % 1000);
  }();
  return kTag;
}

using common::test_support::ServiceVariable;
using common::test_support::TempFolder;

inline OdbcLogin TestServerLogin() {
  OdbcLogin login;
  login.driver = ServiceVariable("CLINIC_TEST_PG_DRIVER");
  login.host = ServiceVariable("CLINIC_TEST_PG_HOST");
  login.port = ServiceVariable("CLINIC_TEST_PG_PORT");
  login.database = ServiceVariable("CLINIC_TEST_PG_DATABASE");
  login.user = ServiceVariable("CLINIC_TEST_PG_USER");
  login.password = ServiceVariable("CLINIC_TEST_PG_PASSWORD");
  return login;
}

// A name unique to this test process, for schemas and tables on the shared server.
inline std::string UniqueName(const std::string& stem) {
  static std::atomic<int> counter{0};
  return stem + "_" + RunTag() + "_" + std::to_string(counter++);
}

}  // namespace stockimport::db::test_support
