// The failures of StockImport's core. Every message is safe to show: none ever
// carries a password or a connection string.
#pragma once

#include <stdexcept>

namespace stockimport {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The clinic database cannot be opened (any cause: missing server, refused
// login, wrong key, damaged file). The window turns it into "数据连接失败！".
class ConnectionError : public Error {
 public:
  using Error::Error;
};

// A statement failed; the message is the database's own text.
class DatabaseError : public Error {
 public:
  using Error::Error;
};

// The workbook cannot be opened: missing, not an .xls file, damaged.
class WorkbookOpenError : public Error {
 public:
  using Error::Error;
};

// The workbook is open but lacks what the import needs (the worksheet, a column).
class WorkbookLayoutError : public Error {
 public:
  using Error::Error;
};

// A cell, or a stored code, cannot be read as the kind required.
class ConversionError : public Error {
 public:
  using Error::Error;
};

// A prefix has no code left ("0000" to "9999" are used).
class NumberingError : public Error {
 public:
  using Error::Error;
};

}  // namespace stockimport
