#include "stockimport/core/db/lock_refusal.h"

namespace stockimport::db {
namespace {

struct Entry {
  const char* sqlState;  // nullptr: any
  long nativeError;      // 0: any
  LockRefusal refusal;
};

constexpr Entry kRefusals[] = {
    {"55P03", 0, LockRefusal::kGiveUp},              // PostgreSQL: lock_not_available
    {"40P01", 0, LockRefusal::kTransactionLost},     // PostgreSQL: deadlock_detected
    {"40001", 0, LockRefusal::kTransactionLost},     // serialization failure (SQL Server's deadlock too)
    {nullptr, 1222, LockRefusal::kGiveUp},           // SQL Server: lock request time-out
    {nullptr, 1205, LockRefusal::kTransactionLost},  // SQL Server: deadlock victim
    {nullptr, -1102, LockRefusal::kRetryStatement},  // Jet: write conflict
    {nullptr, -1207, LockRefusal::kRetryStatement},  // Jet: database locked
    {nullptr, -1302, LockRefusal::kRetryStatement},  // Jet: table locked
};

}  // namespace

LockRefusal OdbcLockRefusal(std::string_view sqlState, long nativeError) {
  for (const Entry& entry : kRefusals) {
    if (entry.sqlState ? sqlState == entry.sqlState : nativeError == entry.nativeError) return entry.refusal;
  }
  return LockRefusal::kNone;
}

}  // namespace stockimport::db
