// Checked reads of the little-endian numbers of the workbook file formats
// (compound file, BIFF records): a read past the end of the bytes is damage
// (FileFormatError, kDamaged), never a read outside them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "stockimport/core/workbook/file_format_error.h"

namespace stockimport::workbook {

// Little-endian numbers at byte `at` of `bytes`; a read past the end throws
// FileFormatError (damaged).
inline uint8_t U8(std::string_view bytes, size_t at) {
  if (at >= bytes.size()) Damaged("record too short");
  return static_cast<uint8_t>(bytes[at]);
}

inline uint16_t U16(std::string_view bytes, size_t at) {
  if (at > bytes.size() || bytes.size() - at < 2) Damaged("record too short");
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
}

inline uint32_t U32(std::string_view bytes, size_t at) {
  return static_cast<uint32_t>(U16(bytes, at)) | static_cast<uint32_t>(U16(bytes, at + 2)) << 16;
}

inline double F64(std::string_view bytes, size_t at) {
  if (at > bytes.size() || bytes.size() - at < 8) Damaged("record too short");
  uint64_t bits = uint64_t{U32(bytes, at)} | uint64_t{U32(bytes, at + 4)} << 32;
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace stockimport::workbook
