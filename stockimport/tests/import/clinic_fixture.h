// A clinic database for the import tests: a fresh program folder holding a
// real SQLCipher database (database/Zuzorivu.dat), or the real PostgreSQL test
// server through ODBC, with the clinic tables and a small catalogue:
//   1001 阿莫西林胶囊 cxj 2.00   1002 布洛芬缓释胶囊 cxj 1.00   1003 维生素C片 cxj 0.50
//   1004 板蓝根颗粒 cxj 3.00
// and stock of 1002: 6 in warehouse "000" (2026-12-31, batch OLD), 100 in "001".
// With Savepoints::kOff, Db() is that database as one without savepoints
// looks (NoSavepointsConnection), as the charging program's Jet file is.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "stockimport/core/db/database.h"

namespace stockimport {

class ClinicFixture {
 public:
  enum class Backend { kSqlite, kPostgres };
  enum class Savepoints { kOn, kOff };
  // `foreignSchema`: statements separated by ';' that create the four tables
  // in a layout other than ours; empty for our own scripts.
  explicit ClinicFixture(Backend backend = Backend::kSqlite, const std::string& foreignSchema = {},
                         Savepoints savepoints = Savepoints::kOn);
  ~ClinicFixture();

  db::Connection& Db() { return withoutSavepoints_ ? *withoutSavepoints_ : *db_; }
  Backend GetBackend() const { return backend_; }
  // The program folder: the error list is saved here.
  const std::filesystem::path& Folder() const { return folder_; }
  // A workbook of the test data folder.
  static std::filesystem::path Workbook(const std::string& name);

  // The first field of the first row of `sql` as text ("" when no row).
  std::string Scalar(const std::string& sql);
  // Number of rows of `table`.
  int Count(const std::string& table);
  // The saved error list, decoded from GBK; "<missing>" when there is none.
  std::string ErrorListFile() const;

 private:
  Backend backend_;
  std::filesystem::path folder_;
  std::unique_ptr<db::Connection> db_;
  std::unique_ptr<db::Connection> withoutSavepoints_;
};

// The four tables as the charging program's own databases hold them, not
// made by our scripts: other declared types, widths, extra columns, no
// indexes, fixed-width codes, and no keys on hd and hdmx.lsh. For
// ClinicFixture's `foreignSchema`.
std::string ForeignSchema(ClinicFixture::Backend backend);

// The backend a test program runs the backend suites on (their instance):
// SQLCipher in stockimport_import_tests (test_backend_sqlite.cpp), the test
// PostgreSQL in stockimport_import_services_tests
// (test_backend_postgresql.cpp), so that every case that needs the services
// sits in the program that is labelled as needing them.
ClinicFixture::Backend ProgramFixtureBackend();

}  // namespace stockimport
