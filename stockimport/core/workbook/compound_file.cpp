#include "stockimport/core/workbook/compound_file.h"

#include <cstdint>
#include <string>
#include <vector>

#include "common/text/ascii.h"
#include "stockimport/core/workbook/little_endian.h"

namespace stockimport::workbook {
namespace {

constexpr std::string_view kSignature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
constexpr size_t kHeaderSize = 512;
constexpr size_t kHeaderDifatEntries = 109;
constexpr size_t kDirectoryEntrySize = 128;
constexpr size_t kMiniSectorSize = 64;
// Streams shorter than this live in the mini stream (fixed by the format).
constexpr uint64_t kMiniStreamCutoff = 4096;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFreeSector = 0xFFFFFFFF;
constexpr uint8_t kStreamEntry = 2;
constexpr uint8_t kRootEntry = 5;

// What a file without a compound file header is, as far as its first bytes
// tell, for the user who picked it: most often a workbook of the newer format
// or a web page saved under an .xls name.
std::string WhatTheFileIs(std::string_view file) {
  if (file.empty()) return "文件是空的";
  std::string_view text = file.substr(0, 1024);
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  size_t first = text.find_first_not_of(" \t\r\n");
  if (first != std::string_view::npos && text[first] == '<') return "是网页或XML文本，没有复合文档文件头";
  if (file.substr(0, kSignature.size()) == kSignature) return "复合文档文件头不完整";
  return "没有复合文档文件头";
}

struct DirectoryEntry {
  uint32_t start = 0;
  uint64_t size = 0;
};

class CompoundFile {
 public:
  explicit CompoundFile(std::string_view file) : file_(file) {
    if (file_.size() < kHeaderSize || file_.substr(0, kSignature.size()) != kSignature)
      throw FileFormatError(FileFormatError::Kind::kNotWorkbook, WhatTheFileIs(file_));
    uint16_t sectorShift = U16(file_, 0x1E);
    if (sectorShift != 9 && sectorShift != 12) Damaged("compound file sector size");
    if (U16(file_, 0x20) != 6) Damaged("compound file mini sector size");
    sectorSize_ = size_t{1} << sectorShift;
    ReadFat(U32(file_, 0x2C), U32(file_, 0x44), U32(file_, 0x48));
    ReadDirectory(U32(file_, 0x30));
    firstMiniFatSector_ = U32(file_, 0x3C);
  }

  std::optional<std::string> Stream(std::string_view name) const {
    for (size_t i = 0; i < names_.size(); ++i) {
      if (!common::EqualsIgnoringAsciiCase(names_[i], name)) continue;
      const DirectoryEntry& entry = streams_[i];
      if (entry.size >= kMiniStreamCutoff) return Chain(fat_, entry.start, entry.size, Sectors());
      return MiniStream(entry);
    }
    return std::nullopt;
  }

 private:
  // A reader over the sectors of the file, or of the mini stream.
  struct SectorSpace {
    std::string_view bytes;
    size_t sectorSize;
    size_t firstOffset;  // the file's sector 0 comes after the header sector
  };

  SectorSpace Sectors() const { return {file_, sectorSize_, sectorSize_}; }

  // Sector `id` of `space`, cut short where the bytes end (a last sector may be
  // unpadded); none when it starts past the end.
  static std::string_view Sector(const SectorSpace& space, uint32_t id) {
    uint64_t offset = space.firstOffset + uint64_t{id} * space.sectorSize;
    if (offset >= space.bytes.size()) Damaged("sector outside the file");
    return space.bytes.substr(static_cast<size_t>(offset), space.sectorSize);
  }

  // The sector ids of the chain starting at `start`, up to its end mark.
  static std::vector<uint32_t> ChainIds(const std::vector<uint32_t>& fat, uint32_t start) {
    std::vector<uint32_t> ids;
    std::vector<bool> seen(fat.size());
    for (uint32_t id = start; id != kEndOfChain;) {
      if (id >= fat.size() || seen[id]) Damaged("broken sector chain");
      seen[id] = true;
      ids.push_back(id);
      id = fat[id];
    }
    return ids;
  }

  // `size` bytes of the chain starting at `start`.
  static std::string Chain(const std::vector<uint32_t>& fat, uint32_t start, uint64_t size, const SectorSpace& space) {
    if (size > space.bytes.size()) Damaged("stream larger than the file");
    std::string bytes;
    bytes.reserve(static_cast<size_t>(size));
    std::vector<bool> seen(fat.size());
    uint32_t id = start;
    while (bytes.size() < size) {
      if (id >= fat.size() || seen[id]) Damaged("broken sector chain");
      seen[id] = true;
      std::string_view sector = Sector(space, id);
      size_t wanted = std::min<size_t>(space.sectorSize, static_cast<size_t>(size) - bytes.size());
      if (sector.size() < wanted) Damaged("stream cut short");
      bytes.append(sector.data(), wanted);
      id = fat[id];
    }
    return bytes;
  }

  void ReadFat(uint32_t fatSectors, uint32_t firstDifatSector, uint32_t difatSectors) {
    // Each FAT sector maps sectorSize/4 sectors; more FAT than the file holds is damage.
    if (uint64_t{fatSectors} * sectorSize_ > file_.size() + sectorSize_) Damaged("FAT larger than the file");
    std::vector<uint32_t> fatIds;
    for (size_t i = 0; i < kHeaderDifatEntries && fatIds.size() < fatSectors; ++i)
      fatIds.push_back(U32(file_, 0x4C + 4 * i));
    size_t perDifatSector = sectorSize_ / 4 - 1;
    uint32_t difat = firstDifatSector;
    for (uint32_t n = 0; n < difatSectors && fatIds.size() < fatSectors; ++n) {
      if (difat == kEndOfChain || difat == kFreeSector) break;
      std::string_view sector = Sector(Sectors(), difat);
      if (sector.size() < sectorSize_) Damaged("DIFAT sector cut short");
      for (size_t i = 0; i < perDifatSector && fatIds.size() < fatSectors; ++i) fatIds.push_back(U32(sector, 4 * i));
      difat = U32(sector, 4 * perDifatSector);
    }
    if (fatIds.size() < fatSectors) Damaged("DIFAT shorter than the FAT");
    fat_.reserve(fatIds.size() * (sectorSize_ / 4));
    for (uint32_t id : fatIds) {
      std::string_view sector = Sector(Sectors(), id);
      if (sector.size() < sectorSize_) Damaged("FAT sector cut short");
      for (size_t i = 0; i < sectorSize_; i += 4) fat_.push_back(U32(sector, i));
    }
  }

  void ReadDirectory(uint32_t firstSector) {
    for (uint32_t id : ChainIds(fat_, firstSector)) {
      std::string_view sector = Sector(Sectors(), id);
      for (size_t at = 0; at + kDirectoryEntrySize <= sector.size(); at += kDirectoryEntrySize) {
        std::string_view entry = sector.substr(at, kDirectoryEntrySize);
        uint8_t type = static_cast<uint8_t>(entry[0x42]);
        // Version 3 files (512-byte sectors) may leave garbage in the size's high half.
        uint64_t high = sectorSize_ == 512 ? 0 : U32(entry, 0x7C);
        DirectoryEntry parsed{U32(entry, 0x74), U32(entry, 0x78) | high << 32};
        if (type == kRootEntry && !root_) {
          root_ = parsed;
        } else if (type == kStreamEntry) {
          names_.push_back(EntryName(entry));
          streams_.push_back(parsed);
        }
      }
    }
    if (!root_) Damaged("no root directory entry");
  }

  // The entry's UTF-16 name with each code unit cut to 8 bits (names are
  // matched against ASCII names only; other characters never match).
  static std::string EntryName(std::string_view entry) {
    size_t bytes = U16(entry, 0x40);
    if (bytes > 64) bytes = 64;
    std::string name;
    for (size_t i = 0; i + 1 < bytes; i += 2) {
      uint16_t unit = U16(entry, i);
      if (unit == 0) break;
      name.push_back(unit < 0x80 ? static_cast<char>(unit) : '\x80');
    }
    return name;
  }

  std::string MiniStream(const DirectoryEntry& entry) const {
    if (entry.size == 0) return {};
    // The mini stream is the root entry's whole chain. Some writers leave the
    // root's size at 0 or at another figure than the chain holds; the chain
    // (checked like every other) is what the mini sectors are read from.
    // Its sectors are distinct sectors of the file, so it is never larger.
    std::string miniStream;
    for (uint32_t id : ChainIds(fat_, root_->start)) miniStream.append(Sector(Sectors(), id));
    std::vector<uint32_t> miniFat;
    for (uint32_t id : ChainIds(fat_, firstMiniFatSector_)) {
      std::string_view sector = Sector(Sectors(), id);
      if (sector.size() < sectorSize_) Damaged("mini FAT sector cut short");
      for (size_t i = 0; i < sectorSize_; i += 4) miniFat.push_back(U32(sector, i));
    }
    return Chain(miniFat, entry.start, entry.size, SectorSpace{miniStream, kMiniSectorSize, 0});
  }

  std::string_view file_;
  size_t sectorSize_ = 512;
  std::vector<uint32_t> fat_;
  std::optional<DirectoryEntry> root_;
  std::vector<std::string> names_;
  std::vector<DirectoryEntry> streams_;
  uint32_t firstMiniFatSector_ = kEndOfChain;
};

}  // namespace

std::optional<std::string> ReadCompoundStream(std::string_view file, std::string_view name) {
  return CompoundFile(file).Stream(name);
}

}  // namespace stockimport::workbook
