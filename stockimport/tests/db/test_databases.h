// Databases made for one test and removed after it, one per backend: a
// SQLCipher file in a temporary folder, and a schema of its own on the shared
// test PostgreSQL (reached through ODBC, CLINIC_TEST_PG_* variables).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "stockimport/core/db/clinic_schema.h"
#include "stockimport/core/db/odbc_connection.h"
#include "stockimport/core/db/sqlite_connection.h"
#include "stockimport/tests/db/test_support.h"

namespace stockimport::db::test_support {

class TestDatabase {
 public:
  virtual ~TestDatabase() = default;
  // A new connection to the database. Throws ConnectionError as the backend's
  // open does.
  virtual std::unique_ptr<Connection> Connect() = 0;
};

// Makes a new database's tables on its first connection.
using MakeTables = std::function<void(Connection&)>;

// A SQLCipher file keyed with `key`, holding what `makeTables` makes (a file
// is only written with its first table).
class SqliteTestDatabase : public TestDatabase {
 public:
  explicit SqliteTestDatabase(const MakeTables& makeTables, std::string key = "tavimerlonbex")
      : key_(std::move(key)), file_(folder_.Path() / "clinic.dat") {
    makeTables(*CreateSqliteDatabase(file_, key_));
  }
  std::unique_ptr<Connection> Connect() override { return OpenSqliteDatabase(file_, key_); }
  const std::filesystem::path& File() const { return file_; }
  const std::filesystem::path& Folder() const { return folder_.Path(); }
  const std::string& Key() const { return key_; }

 private:
  std::string key_;
  TempFolder folder_;
  std::filesystem::path file_;
};

// A schema of its own holding what `makeTables` makes; each connection has it
// as its search path. Dropped with all it holds when the object goes.
class PostgreSqlTestDatabase : public TestDatabase {
 public:
  explicit PostgreSqlTestDatabase(const MakeTables& makeTables)
      : login_(TestServerLogin()), schema_(UniqueName("dbtest")) {
    OpenOdbcDatabase(login_)->Execute("CREATE SCHEMA " + schema_);
    makeTables(*Connect());
  }
  ~PostgreSqlTestDatabase() override {
    OpenOdbcDatabase(login_)->Execute("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
  }
  std::unique_ptr<Connection> Connect() override {
    auto db = OpenOdbcDatabase(login_);
    db->Execute("SET search_path TO " + schema_);
    return db;
  }
  const OdbcLogin& Login() const { return login_; }

 private:
  OdbcLogin login_;
  std::string schema_;
};

// The backend a database test program runs the contract suites on (their
// instance): SQLCipher in stockimport_db_tests (test_backend_sqlite.cpp), the
// test PostgreSQL in stockimport_db_services_tests
// (test_backend_postgresql.cpp), so that every case that needs the services
// sits in the program that is labelled as needing them.
struct TestBackend {
  const char* name;  // the instance name: "Sqlite", "PostgreSql"
  Dialect dialect;
  std::function<std::unique_ptr<TestDatabase>(const MakeTables&)> make;
};

const TestBackend& ProgramBackend();

}  // namespace stockimport::db::test_support
