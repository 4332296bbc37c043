// The order both readers keep their stored cells in, so a cell is found by
// binary search: by row, then column. A workbook may write a cell twice; the
// last value written is the cell's value, as Excel shows it.
#pragma once

#include <algorithm>
#include <utility>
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
  std::vector<Cell> unique;
  for (const Cell& cell : cells) {
    if (!unique.empty() && same(unique.back(), cell))
      unique.back() = cell;
    else
      unique.push_back(cell);
  }
  cells = std::move(unique);
}

}  // namespace stockimport::workbook
