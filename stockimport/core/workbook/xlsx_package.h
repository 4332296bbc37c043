// An .xlsx package as the readers of its parts use it: each part streamed
// from the zip container into an XmlHandler, its inflated size counted against
// the limits (each part, all parts together), and what the reader keeps of the
// package in memory counted against what the file's size allows.
#pragma once

#include <cstdint>
#include <string_view>

#include "stockimport/core/workbook/xml_stream.h"
#include "stockimport/core/workbook/zip_archive.h"

namespace stockimport::workbook {

struct XlsxLimits {
  uint64_t partBytes = uint64_t{256} << 20;
  uint64_t totalBytes = uint64_t{1} << 30;
  // What the reader keeps: keptBytesPerFileByte × the file's size + keptAllowance.
  uint64_t keptBytesPerFileByte = 16;
  uint64_t keptAllowance = uint64_t{64} << 20;
};

class XlsxPackage {
 public:
  // The zip container `file`, which must outlive the package. Throws
  // FileFormatError (kDamaged) when its directory is broken.
  XlsxPackage(std::string_view file, XlsxLimits limits);

  bool Has(std::string_view part) const;

  // Streams part `part` into `handler`; false when the package has no such
  // part. Throws FileFormatError (kDamaged) when the part is damaged, beyond
  // the limits or no well-formed XML; whatever `handler` throws goes through.
  bool Parse(std::string_view part, XmlHandler& handler);

 private:
  ZipArchive zip_;
  XlsxLimits limits_;
  uint64_t budget_;  // of inflated bytes, left across all parts
};

// What the reader keeps of the package in memory (texts, cells), counted
// against what the file's size allows.
class KeptBytes {
 public:
  // The room that `limits` give a file of `fileBytes` bytes.
  KeptBytes(XlsxLimits limits, uint64_t fileBytes);

  // Counts `bytes` more. Throws FileFormatError (kDamaged) past the room.
  void Add(uint64_t bytes);
  // Counts a text of `size` bytes kept in a TextTable.
  void AddText(size_t size) { Add(size + sizeof(uint32_t)); }

 private:
  uint64_t left_;
};

}  // namespace stockimport::workbook
