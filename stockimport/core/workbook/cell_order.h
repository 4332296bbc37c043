// The order both readers keep their stored cells in, so a cell is found by
// binary search: by row, then column. A workbook may write a cell twice; the
// last value written is the cell's value, as Excel shows it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace stockimport::workbook {

// Sorts `cells` (anything with `row` and `column`) by row, then column,
// keeping the order of writes among equal positions, and keeps only the last
// write of each position.
template <typename Cell>
void PutInReadingOrder(std::vector<Cell>& cells) {
  auto before = [](const Cell& a, const Cell& b) { return a.row != b.row ? a.row < b.row : a.column < b.column; };
  if (!std::is_sorted(cells.begin(), cells.end(), before)) std::stable_sort(cells.begin(), cells.end(), before);
  auto same = [](const Cell& a, const Cell& b) { return a.row == b.row && a.column == b.column; };
  if (std::adjacent_find(cells.begin(), cells.end(), same) == cells.end()) return;
  // In place, so that the cells never take twice their room.
  size_t kept = 0;
  for (size_t i = 0; i < cells.size(); ++i) {
    if (kept > 0 && same(cells[kept - 1], cells[i]))
      cells[kept - 1] = cells[i];
    else
      cells[kept++] = cells[i];
  }
  cells.resize(kept);
}

}  // namespace stockimport::workbook
