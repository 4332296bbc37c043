#include "stockimport/core/workbook/zip_archive.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

#include "common/text/ascii.h"
#include "stockimport/core/workbook/little_endian.h"

namespace stockimport::workbook {
namespace {

constexpr uint32_t kEndOfDirectory = 0x06054b50;
constexpr uint32_t kZip64EndOfDirectory = 0x06064b50;
constexpr uint32_t kZip64Locator = 0x07064b50;
constexpr uint32_t kDirectoryEntry = 0x02014b50;
constexpr uint32_t kLocalHeader = 0x04034b50;
constexpr size_t kEndOfDirectorySize = 22;
constexpr size_t kZip64LocatorSize = 20;
constexpr size_t kDirectoryEntrySize = 46;
constexpr size_t kLocalHeaderSize = 30;
constexpr size_t kMaxComment = 0xFFFF;
constexpr uint16_t kZip64Extra = 0x0001;
constexpr uint16_t kEncrypted = 0x0001;
constexpr uint16_t kStored = 0;
constexpr uint16_t kDeflated = 8;
constexpr size_t kChunk = 64 * 1024;

uint64_t U64(std::string_view bytes, size_t at) { return uint64_t{U32(bytes, at)} | uint64_t{U32(bytes, at + 4)} << 32; }

std::string_view Slice(std::string_view bytes, uint64_t at, uint64_t length) {
  if (at > bytes.size() || bytes.size() - at < length) Damaged("zip structure outside the file");
  return bytes.substr(static_cast<size_t>(at), static_cast<size_t>(length));
}

// Ends zlib's inflate however the reading ends.
class Inflater {
 public:
  Inflater() {
    if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
  }
  ~Inflater() { inflateEnd(&stream_); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  z_stream* operator->() { return &stream_; }
  z_stream* Get() { return &stream_; }

 private:
  z_stream stream_{};
};

}  // namespace

std::string NormalPartName(std::string_view name) {
  std::string normal(name);
  std::replace(normal.begin(), normal.end(), '\\', '/');
  size_t slashes = normal.find_first_not_of('/');
  normal.erase(0, slashes == std::string::npos ? normal.size() : slashes);
  return normal;
}

ZipArchive::ZipArchive(std::string_view file) : file_(file) {
  if (file_.size() < kEndOfDirectorySize) Damaged("zip container cut short");
  // The record sits at the end, followed only by its comment.
  size_t lowest = file_.size() - kEndOfDirectorySize - std::min(kMaxComment, file_.size() - kEndOfDirectorySize);
  size_t at = file_.size() - kEndOfDirectorySize;
  while (U32(file_, at) != kEndOfDirectory) {
    if (at == lowest) Damaged("zip container without its central directory (cut short?)");
    --at;
  }
  uint64_t count = U16(file_, at + 10);
  uint64_t size = U32(file_, at + 12);
  uint64_t offset = U32(file_, at + 16);
  if (count == 0xFFFF || size == 0xFFFFFFFF || offset == 0xFFFFFFFF) {
    if (at < kZip64LocatorSize || U32(file_, at - kZip64LocatorSize) != kZip64Locator)
      Damaged("zip64 directory locator missing");
    uint64_t record = U64(file_, at - kZip64LocatorSize + 8);
    std::string_view zip64 = Slice(file_, record, 56);
    if (U32(zip64, 0) != kZip64EndOfDirectory) Damaged("zip64 end of directory missing");
    count = U64(zip64, 32);
    size = U64(zip64, 40);
    offset = U64(zip64, 48);
  }
  ReadDirectory(offset, size, count);
}

void ZipArchive::ReadDirectory(uint64_t offset, uint64_t size, uint64_t count) {
  std::string_view directory = Slice(file_, offset, size);
  if (count > directory.size() / kDirectoryEntrySize) Damaged("zip directory shorter than its entry count");
  entries_.reserve(static_cast<size_t>(count));
  size_t at = 0;
  for (uint64_t i = 0; i < count; ++i) {
    if (U32(directory, at) != kDirectoryEntry) Damaged("zip directory entry broken");
    Entry entry;
    entry.flags = U16(directory, at + 8);
    entry.method = U16(directory, at + 10);
    entry.crc = U32(directory, at + 16);
    entry.compressedSize = U32(directory, at + 20);
    entry.size = U32(directory, at + 24);
    size_t nameLength = U16(directory, at + 28);
    size_t extraLength = U16(directory, at + 30);
    size_t commentLength = U16(directory, at + 32);
    entry.localHeader = U32(directory, at + 42);
    std::string_view name = Slice(directory, at + kDirectoryEntrySize, nameLength);
    std::string_view extra = Slice(directory, at + kDirectoryEntrySize + nameLength, extraLength);
    // Zip64: the fields set to all ones follow in this order in the extra field.
    for (size_t e = 0; e + 4 <= extra.size();) {
      uint16_t id = U16(extra, e);
      size_t length = U16(extra, e + 2);
      std::string_view data = Slice(extra, e + 4, length);
      if (id == kZip64Extra) {
        size_t next = 0;
        auto wide = [&](uint64_t& field) {
          if (field != 0xFFFFFFFF) return;
          field = U64(data, next);
          next += 8;
        };
        wide(entry.size);
        wide(entry.compressedSize);
        wide(entry.localHeader);
      }
      e += 4 + length;
    }
    entry.name = NormalPartName(name);
    entries_.push_back(std::move(entry));
    at += kDirectoryEntrySize + nameLength + extraLength + commentLength;
  }
}

int ZipArchive::Find(std::string_view name) const {
  std::string wanted = NormalPartName(name);
  for (size_t i = 0; i < entries_.size(); ++i)
    if (common::EqualsIgnoringAsciiCase(entries_[i].name, wanted)) return static_cast<int>(i);
  return -1;
}

std::string_view ZipArchive::CompressedData(const Entry& entry) const {
  std::string_view header = Slice(file_, entry.localHeader, kLocalHeaderSize);
  if (U32(header, 0) != kLocalHeader) Damaged("zip local header broken");
  uint64_t data = entry.localHeader + kLocalHeaderSize + U16(header, 26) + U16(header, 28);
  return Slice(file_, data, entry.compressedSize);
}

void ZipArchive::Inflate(int index, uint64_t limit, uint64_t& budget,
                         const std::function<void(std::string_view)>& sink) const {
  const Entry& entry = entries_.at(static_cast<size_t>(index));
  if (entry.flags & kEncrypted) Damaged("encrypted zip entry");
  if (entry.size > limit || entry.size > budget) Damaged("part larger than allowed");
  std::string_view data = CompressedData(entry);
  uint64_t produced = 0;
  uLong crc = crc32(0, nullptr, 0);
  // Counts, checks and hands on one chunk of inflated bytes.
  auto take = [&](std::string_view chunk) {
    produced += chunk.size();
    if (produced > entry.size) Damaged("part longer than its zip entry declares");
    crc = crc32(crc, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(chunk.size()));
    sink(chunk);
  };
  if (entry.method == kStored) {
    if (entry.compressedSize != entry.size) Damaged("stored zip entry with two sizes");
    for (size_t at = 0; at < data.size(); at += kChunk) take(data.substr(at, kChunk));
  } else if (entry.method == kDeflated) {
    Inflater z;
    std::string out(kChunk, '\0');
    size_t consumed = 0;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
      if (z->avail_in == 0 && consumed < data.size()) {
        size_t step = std::min<size_t>(data.size() - consumed, UINT_MAX);
        z->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + consumed));
        z->avail_in = static_cast<uInt>(step);
        consumed += step;
      }
      z->next_out = reinterpret_cast<Bytef*>(out.data());
      z->avail_out = static_cast<uInt>(out.size());
      status = inflate(z.Get(), Z_NO_FLUSH);
      if (status == Z_NEED_DICT || status == Z_DATA_ERROR || status == Z_MEM_ERROR) Damaged("deflated data broken");
      size_t have = out.size() - z->avail_out;
      // No progress with all input given: the deflated data stops short.
      if (status == Z_BUF_ERROR || (have == 0 && z->avail_in == 0 && consumed == data.size() && status != Z_STREAM_END))
        Damaged("deflated data cut short");
      if (have > 0) take(std::string_view(out.data(), have));
    }
  } else {
    Damaged("zip compression method not supported");
  }
  budget -= produced;
  if (produced != entry.size) Damaged("part shorter than its zip entry declares");
  if (crc != entry.crc) Damaged("part fails its CRC check");
}

std::string ZipArchive::ReadAll(int index, uint64_t limit, uint64_t& budget) const {
  std::string bytes;
  Inflate(index, limit, budget, [&](std::string_view chunk) { bytes.append(chunk); });
  return bytes;
}

}  // namespace stockimport::workbook
