// Helpers of the database tests: the shared temporary folder and the login of the test
// PostgreSQL server, whose settings come from the CLINIC_TEST_PG_* variables.
#pragma once

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

#include "common/testing/temp_folder.h"
#include "stockimport/core/db/odbc_connection.h"

namespace stockimport::db::test_support {

// A random tag that keeps concurrent test processes apart.
inline const std::string& RunTag() {
  static const std::string tag = [] {
    std::random_device random;
    return std::to_string(random()) + std::to_string(random() % 1000);
  }();
  return tag;
}

using common::test_support::TempFolder;

// The value of a test service variable. A missing variable is a failure, not
// a reason to skip: the test environment always sets them.
inline std::string ServiceVariable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0')
    throw std::runtime_error(std::string(name) + " is not set: source the test services' env file");
  return value;
}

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
