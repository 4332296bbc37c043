// The texts a workbook reader keeps (shared strings, a worksheet's own texts):
// one buffer of UTF-8 bytes and the end of each text in it, so a text costs
// its bytes and four more, never a string object of its own. A short text in
// the file (three bytes of an empty shared string) stays small in memory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "stockimport/core/workbook/file_format_error.h"

namespace stockimport::workbook {

class TextTable {
 public:
  // Adds `text` and returns its index. Throws FileFormatError (kDamaged) past
  // 4 GiB of text, which no workbook file holds.
  uint32_t Add(std::string_view text) {
    if (text.size() > UINT32_MAX - bytes_.size()) Damaged("more text than a workbook holds");
    bytes_.append(text);
    ends_.push_back(static_cast<uint32_t>(bytes_.size()));
    return static_cast<uint32_t>(ends_.size() - 1);
  }

  // Text `index` (< Size()).
  std::string_view At(uint32_t index) const {
    uint32_t begin = index == 0 ? 0 : ends_[index - 1];
    return std::string_view(bytes_).substr(begin, ends_[index] - begin);
  }

  size_t Size() const { return ends_.size(); }

  // The bytes this table holds, for the readers that keep within a budget.
  size_t MemoryBytes() const { return bytes_.capacity() + ends_.capacity() * sizeof(uint32_t); }

 private:
  std::string bytes_;
  std::vector<uint32_t> ends_;
};

}  // namespace stockimport::workbook
