// The failures of StockImport's core. Every message is safe to show: none ever
// carries a password or a connection string.
//
// The workbook readers' own failure, workbook::FileFormatError, is not one of
// them on purpose: it never leaves the readers (Workbook turns it into a
// WorkbookOpenError naming the file), so a FileFormatError that reaches a
// caller is a fault of the readers, and the damage tests catch it as such
// because it is no Error.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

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

// A statement was refused because another program holds a lock it needs, and
// the lock was still held after the connection had waited for it (a few
// seconds: lock_refusal.h). Nothing of the statement was done; the run rolls
// back and says that the database is in use.
class DatabaseBusyError : public DatabaseError {
 public:
  explicit DatabaseBusyError(const std::string& message, bool tryAgain = false)
      : DatabaseError(message), tryAgain_(tryAgain) {}
  // A deadlock or a serialization failure: the database gave the transaction
  // up at once, without the wait, and it may be run again from its start.
  bool TryAgain() const { return tryAgain_; }

 private:
  bool tryAgain_;
};

// The workbook cannot be opened: missing, not an .xls file, damaged. The
// message names the file; Reason() says only why ("文件不存在或无法读取",
// "不是Excel工作簿(.xls或.xlsx)：是网页或XML文本，没有复合文档文件头", ...).
class WorkbookOpenError : public Error {
 public:
  WorkbookOpenError(const std::string& message, std::string reason) : Error(message), reason_(std::move(reason)) {}
  const std::string& Reason() const { return reason_; }

 private:
  std::string reason_;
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
