// Named statement parameters for both backends. A statement is written with
// ":name" placeholders; the database drivers take positional '?' markers.
//
// ToPositional() turns each ":name" (name = letters, digits, '_') into '?' and
// lists the names in order of appearance, so a name used twice is bound twice.
// Text inside single-quoted literals ('000') and double-quoted identifiers is
// left alone, and so is "::" (a PostgreSQL cast).
//
// BindOrder() picks, for each marker, the value of its name from Params
// (names compared without regard to ASCII case). A missing name throws
// DatabaseError naming it; values of names the statement does not use are
// ignored.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "stockimport/core/db/database.h"

namespace stockimport::db {

struct PositionalSql {
  std::string sql;                 // the statement with '?' markers
  std::vector<std::string> names;  // the name of each marker, in order
};

PositionalSql ToPositional(std::string_view sql);

// Returns `name` when it is a plain identifier (letters, digits, '_'), for
// names our own code puts into a statement (savepoints). Throws DatabaseError
// for anything else: such a name is a programming error and never reaches the
// database.
std::string PlainIdentifier(std::string_view name);

// Returns one pointer into `params` per name of `names` (a statement's
// PositionalSql::names). Throws DatabaseError when a name has no value.
std::vector<const Value*> BindOrder(const std::vector<std::string>& names, const Params& params);

}  // namespace stockimport::db
