// The one failure of the workbook file readers (compound_file, biff8_book):
// the bytes are no workbook at all, or a damaged one. Workbook::Open turns it
// into a WorkbookOpenError naming the file. Also the readers' checked reads of
// the file's little-endian numbers.
#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

namespace stockimport::workbook {

class FileFormatError : public std::runtime_error {
 public:
  enum class Kind { kNotWorkbook, kDamaged };

  FileFormatError(Kind kind, const std::string& detail) : std::runtime_error(detail), kind_(kind) {}

  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

[[noreturn]] inline void Damaged(const char* what) { throw FileFormatError(FileFormatError::Kind::kDamaged, what); }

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
