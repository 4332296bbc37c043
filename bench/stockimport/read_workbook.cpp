// bench-read-workbook PATH [SHEET]: opens the workbook at PATH as the import
// does, chooses worksheet SHEET (first asked for "Sheet1") and reads every
// cell of its used range as text. Prints the rows read; exit 0 when read, 2
// when the workbook cannot be opened or read (the reason on standard error).
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

#include "common/platform/utf8_path.h"
#include "stockimport/core/errors.h"
#include "stockimport/core/workbook/workbook.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: bench-read-workbook PATH [SHEET]\n");
    return 64;
  }
  try {
    stockimport::workbook::Workbook book = stockimport::workbook::Workbook::Open(common::PathFromUtf8(argv[1]));
    stockimport::workbook::Sheet sheet = book.GetSheet(argc == 3 ? argv[2] : "Sheet1");
    size_t characters = 0;
    for (size_t row = 0; row < sheet.RowCount(); ++row) {
      for (size_t column = 0;; ++column) {
        try {
          characters += sheet.ReadText(row, column).size();
        } catch (const std::out_of_range&) {
          break;
        }
      }
    }
    std::printf("%zu rows, %zu characters\n", sheet.RowCount(), characters);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  }
}
