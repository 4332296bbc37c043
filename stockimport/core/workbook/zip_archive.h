// Reading parts out of a zip container (the package of .xlsx workbooks): the
// end-of-central-directory record, the central directory and each entry's
// local header, every offset and length checked against the file's bytes.
// Entries are stored or deflated (zlib's raw inflate); each is inflated in
// chunks handed to a sink, so a part never has to sit in memory whole. While
// inflating, the bytes are counted against the size the central directory
// declares and against the caller's limits, and the CRC-32 is checked at the
// end: a bomb, a lie about sizes or flipped bytes are damage, found in bounded
// memory and time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace stockimport::workbook {

class ZipArchive {
 public:
  // The container `file`, which must outlive the archive. Throws
  // FileFormatError (kDamaged) when it holds no end-of-central-directory record
  // (a cut file) or its directory is broken. Zip64 records are read.
  explicit ZipArchive(std::string_view file);

  // The entry named `name` ('/'-separated, no leading '/'), compared without
  // regard to ASCII case and with '\' read as '/'; -1 when there is none.
  int Find(std::string_view name) const;

  // Inflates entry `index`, handing its bytes to `sink` in chunks of at most
  // 64 KiB. Throws FileFormatError (kDamaged) when the entry is encrypted,
  // compressed otherwise than stored or deflated, longer than
  // it declares, cut short, or fails its CRC, and when it declares more than
  // `limit` or than `budget` (what the caller still allows across parts, less
  // the bytes inflated here on return); whatever `sink` throws goes through.
  void Inflate(int index, uint64_t limit, uint64_t& budget, const std::function<void(std::string_view)>& sink) const;

  // The whole entry `index`, read as Inflate reads it.
  std::string ReadAll(int index, uint64_t limit, uint64_t& budget) const;

 private:
  struct Entry {
    std::string name;  // as compared: '\' made '/', leading '/' dropped
    uint16_t flags = 0;
    uint16_t method = 0;
    uint32_t crc = 0;
    uint64_t compressedSize = 0;
    uint64_t size = 0;
    uint64_t localHeader = 0;
  };

  void ReadDirectory(uint64_t offset, uint64_t size, uint64_t count);
  std::string_view CompressedData(const Entry& entry) const;

  std::string_view file_;
  std::vector<Entry> entries_;
};

// `name` as ZipArchive compares part names: '\' made '/', leading '/' dropped.
std::string NormalPartName(std::string_view name);

}  // namespace stockimport::workbook
