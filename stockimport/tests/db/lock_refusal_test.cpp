#include "stockimport/core/db/lock_refusal.h"

#include <gtest/gtest.h>

namespace stockimport::db {
namespace {

// Each database's lock refusals, and failures of theirs that are no lock.
TEST(LockRefusal, TellsLocksFromOtherFailures) {
  struct Case {
    const char* database;
    const char* sqlState;
    long nativeError;
    LockRefusal refusal;
  } cases[] = {
      {"PostgreSQL lock_not_available", "55P03", 7, LockRefusal::kGiveUp},
      {"PostgreSQL deadlock_detected", "40P01", 7, LockRefusal::kTransactionLost},
      {"PostgreSQL serialization_failure", "40001", 7, LockRefusal::kTransactionLost},
      {"PostgreSQL unique_violation", "23505", 7, LockRefusal::kNone},
      {"SQL Server lock request time-out", "HY000", 1222, LockRefusal::kGiveUp},
      {"SQL Server deadlock victim", "40001", 1205, LockRefusal::kTransactionLost},
      {"SQL Server duplicate key", "23000", 2627, LockRefusal::kNone},
      {"Jet write conflict", "HY000", -1102, LockRefusal::kRetryStatement},
      {"Jet database locked", "HY000", -1207, LockRefusal::kRetryStatement},
      {"Jet table locked", "HY000", -1302, LockRefusal::kRetryStatement},
      {"Jet duplicate key", "23000", -1605, LockRefusal::kNone},
      {"Jet read-only", "HY000", -1809, LockRefusal::kNone},
      {"driver's own failure", "HY000", 0, LockRefusal::kNone},
  };
  for (const Case& c : cases) EXPECT_EQ(OdbcLockRefusal(c.sqlState, c.nativeError), c.refusal) << c.database;
}

}  // namespace
}  // namespace stockimport::db
