// The record of committed imports, "StockImport.history" beside the program,
// by which a run notices a worksheet whose content was booked before.
//
// One line per committed import, UTF-8, four fields separated by a tab, LF:
//   <content digest: 64 hex digits> <commit time yyyy-mm-dd hh:mm:ss>
//   <document number> <worksheet name as typed (tabs and line breaks as blanks)>
// The content digest (ContentDigest) is the SHA-256 of the six import
// columns' cells of every data row as read, so a re-saved, renamed or
// converted copy of the same data has the same digest. A line is added by
// writing the whole file anew to a temporary file that then replaces it, so
// the file is never half written; the earlier lines are copied a piece at a
// time, whatever their size.
//
// The file is read a line at a time, and never more than its newest
// kHistoryReadLimit bytes (some 35,000 imports): a larger file is checked
// against those and reported, so its size costs neither memory nor time.
//
// Damage never stops an import: a line that is not of this form is passed
// over and reported; a file that cannot be read is reported and the run goes
// on as if nothing had been recorded.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "stockimport/core/import/row_posting.h"
#include "stockimport/core/workbook/workbook.h"

namespace stockimport {

inline constexpr const char* kHistoryFileName = "StockImport.history";
inline constexpr size_t kHistoryReadLimit = size_t{4} << 20;

struct ImportRecord {
  std::string digest;          // ContentDigest of the worksheet
  std::string time;            // commit time, "yyyy-mm-dd hh:mm:ss" (local)
  std::string documentNumber;  // the run's document number, "JH..."
  std::string sheet;           // the worksheet name as typed
};

// The SHA-256 (lower-case hex) of the texts (Sheet::ReadText) of the six
// `columns` of every data row of `sheet` that holds any of them, in row
// order. Rows whose six cells are all blank, wherever they stand, do not
// count; "" when no row counts (a worksheet without data books nothing twice).
// Throws what reading a cell throws.
std::string ContentDigest(const workbook::Sheet& sheet, const WorkbookColumns& columns);

struct ImportHistory {
  std::vector<ImportRecord> records;  // in the file's order
  // Empty when the file was read whole or is missing; else what was wrong
  // (the file cannot be read, lines are damaged, it is larger than the
  // limit), for the user.
  std::string problem;

  // The latest record of `digest`, if any.
  std::optional<ImportRecord> Find(const std::string& digest) const;
};

// The history of `programFolder`: its lines within the last `readLimit`
// bytes of the file, the problem saying so when there are more.
ImportHistory ReadImportHistory(const std::filesystem::path& programFolder, size_t readLimit = kHistoryReadLimit);

// Adds `record` as the file's last line, keeping every earlier line as it
// was. Returns "" when done, else why not (the file could not be read, so it
// is not rewritten; the folder cannot be written).
std::string AppendImportHistory(const std::filesystem::path& programFolder, const ImportRecord& record);

// Takes back `record` when it is the file's last line (its commit failed after
// AppendImportHistory), keeping every other line. Returns "" when done or
// when it is not the last line, else why not.
std::string WithdrawImportRecord(const std::filesystem::path& programFolder, const ImportRecord& record);

}  // namespace stockimport
