// The ODBC API (sql.h, sqlext.h). Windows' ODBC headers use the types of
// windows.h without including it, so there it comes first.
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>
