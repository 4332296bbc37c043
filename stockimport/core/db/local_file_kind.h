// What kind of database the local file "database/Zuzorivu.dat" holds, told
// by its first bytes: the charging program's own Access file carries
// "Standard Jet DB" (Jet 3 and Jet 4, .mdb) or "Standard ACE DB" (.accdb) at
// byte 4; anything else is taken for our own SQLCipher file, whose first
// bytes are random.
#pragma once

#include <filesystem>

namespace stockimport::db {

enum class LocalFileKind { kSqlCipher, kJet, kAce };

// Returns the kind of the file at `file`. Never throws: a file that cannot
// be read, or is shorter than the header, is kSqlCipher, whose open then
// reports why it cannot be used.
LocalFileKind DetectLocalFileKind(const std::filesystem::path& file);

}  // namespace stockimport::db
