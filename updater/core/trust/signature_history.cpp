#include "updater/core/trust/signature_history.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>

#include "common/text/ascii.h"
#include "updater/core/files/app_path.h"
#include "updater/core/files/owned_file.h"
#include "updater/core/trust/signature.h"

namespace updater {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kHeader = "QlUpdate accepted signatures 1\n";
constexpr std::string_view kFloorTag = "floor ";
constexpr std::string_view kCheckTag = "check ";
constexpr std::string_view kSignatureTag = "signature ";
constexpr std::string_view kTemporarySuffix = ".new";
// A record of 200 entries is a few kilobytes; anything far larger is not one.
constexpr std::uintmax_t kMaxRecordBytes = 1 << 20;

// Names are kept as Windows compares them: one separator, ASCII case folded.
std::string KeyOf(std::string_view localName) { return common::AsciiUpper(CanonicalRelative(localName)); }

std::string CheckOf(std::string_view text) {
  InitSodium();
  unsigned char digest[16];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(text.data()), text.size(), nullptr,
                     0);
  char hex[2 * sizeof digest + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

std::optional<std::uint32_t> LastWriteSeconds(const fs::path& file) {
  std::error_code error;
  const auto written = fs::last_write_time(file, error);
  if (error) return std::nullopt;
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(written).time_since_epoch())
          .count();
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(seconds, 0, UINT32_MAX));
}

std::uint32_t Now() {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(seconds, 0, UINT32_MAX));
}

bool HasControl(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

}  // namespace

SignatureHistory SignatureHistory::Load(const fs::path& appDir) {
  SignatureHistory history(InAppDir(appDir, kHistoryName));
  std::string text;
  {
    // Missing, not a file, or unreadable: nothing accepted yet.
    std::error_code error;
    if (!fs::is_regular_file(history.file_, error)) return history;
    std::ifstream in(history.file_, std::ios::binary);
    if (!in) return history;
    // One byte past the largest record is enough to know a file is not one,
    // however far it has grown. Read in pieces, so a record of a few hundred
    // bytes takes no more memory than that.
    char piece[4096];
    while (text.size() <= kMaxRecordBytes && in) {
      in.read(piece,
              static_cast<std::streamsize>(std::min<std::uintmax_t>(sizeof piece, kMaxRecordBytes + 1 - text.size())));
      text.append(piece, static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) return history;
  }

  // Parses into `parsed`; false at the first thing that is not as Save writes it.
  SignatureHistory parsed(history.file_);
  const auto parse = [&]() -> bool {
    if (text.size() > kMaxRecordBytes || !text.starts_with(kHeader)) return false;
    const std::size_t checkAt = text.rfind(kCheckTag);
    if (checkAt == std::string::npos || (checkAt > 0 && text[checkAt - 1] != '\n')) return false;
    const std::string_view body = std::string_view(text).substr(0, checkAt);
    if (text.substr(checkAt) != std::string(kCheckTag) + CheckOf(body) + "\n") return false;
    std::string_view lines = body.substr(kHeader.size());
    while (!lines.empty()) {
      const std::size_t end = lines.find('\n');
      if (end == std::string_view::npos) return false;
      std::string_view line = lines.substr(0, end);
      lines.remove_prefix(end + 1);
      if (line.starts_with(kFloorTag)) {
        const auto floor = ParseSignatureSeconds(line.substr(kFloorTag.size()));
        if (!floor) return false;
        parsed.floor_ = *floor;
        continue;
      }
      const std::size_t space = line.find(' ');
      if (space == std::string_view::npos || space + 1 == line.size()) return false;
      if (line.starts_with(kSignatureTag)) {
        // "signature <hex of the text> <NAME>"
        line.remove_prefix(kSignatureTag.size());
        const std::size_t gap = line.find(' ');
        if (gap == std::string_view::npos || gap == 0 || gap + 1 == line.size()) return false;
        std::string signature((gap + 1) / 2, '\0');
        std::size_t length = 0;
        if (gap % 2 != 0 ||
            sodium_hex2bin(reinterpret_cast<unsigned char*>(signature.data()), signature.size(), line.data(), gap,
                           nullptr, &length, nullptr) != 0 ||
            length != signature.size())
          return false;
        parsed.signatures_[std::string(line.substr(gap + 1))] = std::move(signature);
        continue;
      }
      const auto seconds = ParseSignatureSeconds(line.substr(0, space));
      if (!seconds) return false;
      parsed.newest_[std::string(line.substr(space + 1))] = *seconds;
    }
    return true;
  };
  if (parse()) return parsed;

  history.damaged_ = true;
  history.floor_ = LastWriteSeconds(history.file_).value_or(Now());
  return history;
}

std::uint32_t SignatureHistory::Newest(std::string_view localName) const {
  const auto found = newest_.find(KeyOf(localName));
  return std::max(floor_, found == newest_.end() ? 0u : found->second);
}

bool SignatureHistory::Allows(std::string_view localName, std::uint32_t timestamp) const {
  return timestamp >= Newest(localName);
}

bool SignatureHistory::Accept(std::string_view localName, std::uint32_t timestamp) {
  const std::string key = KeyOf(localName);
  // Neither a name of no characters nor one holding a line break can be
  // written as a line that reads back: the whole record would read as damaged.
  if (key.empty() || HasControl(key)) return false;
  const auto found = newest_.find(key);
  if (!damaged_ && found != newest_.end() && found->second >= timestamp) return true;
  std::uint32_t& newest = newest_[key];
  newest = std::max(newest, timestamp);
  if (!Save()) return false;
  damaged_ = false;
  return true;
}

bool SignatureHistory::Remember(std::string_view localName, std::string_view signatureText) {
  const std::string key = KeyOf(localName);
  if (key.empty() || HasControl(key)) return false;
  const auto found = signatures_.find(key);
  const bool kept = found != signatures_.end();
  if (!damaged_ && (kept ? found->second == signatureText : signatureText.empty())) return true;
  // An empty text keeps nothing.
  if (signatureText.empty()) {
    signatures_.erase(key);
  } else {
    signatures_[key] = std::string(signatureText);
  }
  if (!Save()) return false;
  damaged_ = false;
  return true;
}

std::string SignatureHistory::Remembered(std::string_view localName) const {
  if (damaged_) return {};
  const auto found = signatures_.find(KeyOf(localName));
  return found == signatures_.end() ? std::string() : found->second;
}

bool SignatureHistory::Save() const {
  std::string body(kHeader);
  if (floor_ > 0) body += std::string(kFloorTag) + std::to_string(floor_) + "\n";
  std::uint32_t newestOfAll = floor_;
  for (const auto& [key, seconds] : newest_) {
    body += std::to_string(seconds) + " " + key + "\n";
    newestOfAll = std::max(newestOfAll, seconds);
  }
  for (const auto& [key, signature] : signatures_) {
    std::string hex(2 * signature.size() + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size());
    hex.pop_back();
    body += std::string(kSignatureTag) + hex + " " + key + "\n";
  }
  const std::string text = body + std::string(kCheckTag) + CheckOf(body) + "\n";

  fs::path temporary = file_;
  temporary += kTemporarySuffix;
  // The new copy is a file of our own making: a name left by a run cut
  // short, or a link someone put there, goes first (removing a link removes
  // only the link), and nothing is ever written through it.
  OwnedFile out = OwnedFile::CreateNew(temporary);
  if (!out.IsOpen()) {
    DeleteFileAt(temporary);
    out = OwnedFile::CreateNew(temporary);
  }
  if (!out.IsOpen()) return false;
  // The last-write time keeps the newest time even if the text is damaged later.
  if (!out.Append(text) || !out.Flush() || !out.SetLastWriteTime(newestOfAll) ||
      out.MoveTo(file_, true) != FileStep::kDone) {
    out.Close();
    DeleteFileAt(temporary);
    return false;
  }
  return true;
}

}  // namespace updater
