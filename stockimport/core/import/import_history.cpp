#include "stockimport/core/import/import_history.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <ios>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "common/platform/utf8_path.h"
#include "stockimport/core/import/file_replace.h"

namespace stockimport {
namespace {

constexpr char kFieldSeparator = '\t';
constexpr size_t kDigestHexDigits = 64;

std::filesystem::path HistoryFile(const std::filesystem::path& folder) {
  return folder / common::PathFromUtf8(kHistoryFileName);
}

std::string Quoted(const std::filesystem::path& file) { return "\"" + common::PathToUtf8(file) + "\""; }

// A field as one line of the file: no separator, no line break.
std::string FieldText(std::string text) {
  for (char& c : text)
    if (c == kFieldSeparator || c == '\r' || c == '\n') c = ' ';
  return text;
}

// The record as the file's line, LF included.
std::string RecordLine(const ImportRecord& record) {
  return FieldText(record.digest) + kFieldSeparator + FieldText(record.time) + kFieldSeparator +
         FieldText(record.documentNumber) + kFieldSeparator + FieldText(record.sheet) + '\n';
}

bool IsDigestText(const std::string& text) {
  if (text.size() != kDigestHexDigits) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// "yyyy-mm-dd hh:mm:ss", digits where digits belong.
bool IsTimeText(const std::string& text) {
  static const std::string kShape = "dddd-dd-dd dd:dd:dd";
  if (text.size() != kShape.size()) return false;
  for (size_t i = 0; i < kShape.size(); ++i)
    if (kShape[i] == 'd' ? !(text[i] >= '0' && text[i] <= '9') : text[i] != kShape[i]) return false;
  return true;
}

std::optional<ImportRecord> ParseLine(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t tab; (tab = line.find(kFieldSeparator, start)) != std::string::npos; start = tab + 1)
    fields.push_back(line.substr(start, tab - start));
  fields.push_back(line.substr(start));
  if (fields.size() != 4 || !IsDigestText(fields[0]) || !IsTimeText(fields[1]) || fields[2].empty())
    return std::nullopt;
  return ImportRecord{fields[0], fields[1], fields[2], fields[3]};
}

// "4 MB", or the bytes of a limit that is no whole number of MiB.
std::string SizeText(size_t bytes) {
  constexpr size_t kMiB = size_t{1} << 20;
  return bytes % kMiB == 0 ? std::to_string(bytes / kMiB) + " MB" : std::to_string(bytes) + "字节";
}

// The history file opened for reading, or why not: missing is no history at
// all, anything but a plain file cannot be read (a folder, a pipe that would
// never end).
struct OpenedHistory {
  bool missing = false;
  std::ifstream in;
};

std::optional<OpenedHistory> OpenHistory(const std::filesystem::path& file) {
  OpenedHistory opened;
  std::error_code error;
  auto status = std::filesystem::status(file, error);
  if (status.type() == std::filesystem::file_type::not_found) {
    opened.missing = true;
    return opened;
  }
  if (error || status.type() != std::filesystem::file_type::regular) return std::nullopt;
  opened.in.open(file, std::ios::binary);
  if (!opened.in) return std::nullopt;
  return opened;
}

// Copies the first `count` bytes of `in` into `out`, a piece at a time.
bool CopyFirst(std::istream& in, std::streamoff count, common::NewFile& out) {
  std::vector<char> buffer(size_t{1} << 16);
  while (count > 0) {
    const auto piece = static_cast<std::streamsize>(std::min<std::streamoff>(count, buffer.size()));
    if (!in.read(buffer.data(), piece) || !out.Write(std::string_view(buffer.data(), static_cast<size_t>(piece))))
      return false;
    count -= piece;
  }
  return true;
}

}  // namespace

std::string ContentDigest(const workbook::Sheet& sheet, const WorkbookColumns& columns) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  const size_t picked[] = {columns.code, columns.quantity, columns.expiry,
                           columns.batch, columns.price, columns.production};
  std::string row;
  bool anyRow = false;
  for (size_t r = 0; r < sheet.RowCount(); ++r) {
    row.clear();
    bool anyValue = false;
    for (size_t column : picked) {
      std::string text = sheet.ReadText(r, column);
      anyValue = anyValue || !text.empty();
      row += text;
      row += '\x1F';  // unit separator: ends each cell
    }
    if (!anyValue) continue;
    anyRow = true;
    row += '\x1E';  // record separator: ends each row
    crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(row.data()), row.size());
  }
  if (!anyRow) return {};
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256_final(&state, digest.data());
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char byte : digest) {
    hex += kHex[byte >> 4];
    hex += kHex[byte & 0xF];
  }
  return hex;
}

std::optional<ImportRecord> ImportHistory::Find(const std::string& digest) const {
  for (auto it = records.rbegin(); it != records.rend(); ++it)
    if (it->digest == digest) return *it;
  return std::nullopt;
}

ImportHistory ReadImportHistory(const std::filesystem::path& programFolder, size_t readLimit) {
  ImportHistory history;
  const std::filesystem::path file = HistoryFile(programFolder);
  std::optional<OpenedHistory> opened = OpenHistory(file);
  if (!opened) {
    history.problem = "无法读取导入记录" + Quoted(file) + "，未能核对该工作表是否已导入过";
    return history;
  }
  if (opened->missing) return history;
  std::ifstream& in = opened->in;
  // Past the limit only the newest lines are read, from the first whole line
  // of the last `readLimit` bytes; their numbers then count from there.
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  const bool tailOnly = size > static_cast<std::streamoff>(readLimit);
  std::string line;
  if (tailOnly) {
    in.seekg(size - static_cast<std::streamoff>(readLimit) - 1);
    if (in.get() != '\n') std::getline(in, line);  // the rest of a line begun before
  } else {
    in.seekg(0);
  }
  std::vector<size_t> damaged;
  size_t lineNumber = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();  // edited with a Windows editor
    if (line.empty()) continue;
    if (std::optional<ImportRecord> record = ParseLine(line))
      history.records.push_back(*record);
    else
      damaged.push_back(lineNumber);
  }
  if (in.bad()) {
    history.records.clear();
    history.problem = "无法读取导入记录" + Quoted(file) + "，未能核对该工作表是否已导入过";
    return history;
  }
  std::string numbers;
  for (size_t number : damaged) numbers += (numbers.empty() ? "" : "、") + std::to_string(number);
  if (tailOnly) {
    history.problem = "导入记录" + Quoted(file) + "大于" + SizeText(readLimit) + "，只核对了其中最近的记录" +
                      (numbers.empty() ? "" : "；其后第" + numbers + "行已损坏，已略过");
  } else if (!damaged.empty()) {
    history.problem = "导入记录" + Quoted(file) + "第" + numbers + "行已损坏，已略过";
  }
  return history;
}

std::string AppendImportHistory(const std::filesystem::path& programFolder, const ImportRecord& record) {
  const std::filesystem::path file = HistoryFile(programFolder);
  std::optional<OpenedHistory> opened = OpenHistory(file);
  if (!opened) return "无法读取导入记录" + Quoted(file) + "，本次导入未能记入";
  // The earlier lines are copied as they are, a piece at a time; a last line
  // without its line break gets one.
  bool endsLine = true;
  if (!opened->missing && opened->in.seekg(-1, std::ios::end)) {
    endsLine = opened->in.get() == '\n';
    opened->in.seekg(0);
  }
  opened->in.clear();
  const std::string line = RecordLine(record);
  const bool written = ReplaceFile(file, [&](common::NewFile& temporary) {
    const bool copied = opened->missing || CopyInto(opened->in, temporary);
    opened->in.close();  // Windows renames nothing over a file still open
    return copied && temporary.Write(endsLine ? "" : "\n") && temporary.Write(line);
  });
  if (written) return {};
  return "无法写入导入记录" + Quoted(file) + "，本次导入未能记入";
}

std::string WithdrawImportRecord(const std::filesystem::path& programFolder, const ImportRecord& record) {
  const std::filesystem::path file = HistoryFile(programFolder);
  std::optional<OpenedHistory> opened = OpenHistory(file);
  if (!opened || opened->missing) return {};
  // The record is the last line when the file ends with it, after a line
  // break or as its only line.
  const std::string line = RecordLine(record);
  std::istream& in = opened->in;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  const std::streamoff keep = size - static_cast<std::streamoff>(line.size());
  if (size < 0 || keep < 0) return {};
  const std::string expected = (keep > 0 ? "\n" : "") + line;
  std::string tail(expected.size(), '\0');
  in.seekg(size - static_cast<std::streamoff>(tail.size()));
  if (!in.read(tail.data(), static_cast<std::streamsize>(tail.size())) || tail != expected) return {};
  in.seekg(0);
  const bool written = ReplaceFile(file, [&](common::NewFile& temporary) {
    const bool copied = CopyFirst(in, keep, temporary);
    opened->in.close();  // Windows renames nothing over a file still open
    return copied;
  });
  if (written) return {};
  return "无法改写导入记录" + Quoted(file) + "，其中仍有本次未提交的导入";
}

}  // namespace stockimport
