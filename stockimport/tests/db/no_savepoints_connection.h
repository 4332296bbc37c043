// A connection as one to a database without savepoints (Jet) looks to the
// import: it forwards every statement and transaction to a real connection,
// says HasSavepoints() false, and throws std::logic_error when a savepoint is
// used anyway, so that the run using it fails.
#pragma once

#include <stdexcept>
#include <string_view>

#include "stockimport/core/db/database.h"

namespace stockimport::db::test_support {

class NoSavepointsConnection : public Connection {
 public:
  explicit NoSavepointsConnection(Connection& real) : real_(real) {}

  Result Select(std::string_view sql, const Params& params) override { return real_.Select(sql, params); }
  long long Execute(std::string_view sql, const Params& params) override { return real_.Execute(sql, params); }
  void Begin() override { real_.Begin(); }
  void Commit() override { real_.Commit(); }
  void Rollback() override { real_.Rollback(); }
  void Savepoint(std::string_view) override { Refuse(); }
  void ReleaseSavepoint(std::string_view) override { Refuse(); }
  void RollbackToSavepoint(std::string_view) override { Refuse(); }
  bool HasSavepoints() const override { return false; }
  bool HasDerivedUnions() const override { return real_.HasDerivedUnions(); }
  void LockTable(std::string_view table) override { real_.LockTable(table); }

 protected:
  Connection& Real() { return real_; }

 private:
  [[noreturn]] static void Refuse() { throw std::logic_error("a savepoint was used on a connection without them"); }
  Connection& real_;
};

}  // namespace stockimport::db::test_support
