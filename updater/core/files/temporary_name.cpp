#include "updater/core/files/temporary_name.h"

#include <cstdio>
#include <random>
#include <utility>
#include <vector>

#include "common/platform/utf8_path.h"

namespace updater {

namespace {

constexpr std::string_view kTemporarySuffix = ".qlupdate-part";
constexpr std::string_view kPartialSuffix = ".qlupdate-resume";
constexpr std::size_t kHexDigits = 8;

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

int HexValue(char c) { return c <= '9' ? c - '0' : c - 'a' + 10; }

// The target's file name and validator that the partial name `fileName`
// stands for; nullopt for any other name.
std::optional<std::pair<std::string, std::string>> SplitPartialName(std::string_view fileName) {
  if (!fileName.ends_with(kPartialSuffix)) return std::nullopt;
  fileName.remove_suffix(kPartialSuffix.size());
  const std::size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string_view hex = fileName.substr(dot + 1);
  if (hex.empty() || hex.size() % 2 != 0 || hex.size() > 2 * kMaxValidatorBytes) return std::nullopt;
  std::string validator;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    if (!IsHex(hex[i]) || !IsHex(hex[i + 1])) return std::nullopt;
    validator += static_cast<char>(HexValue(hex[i]) * 16 + HexValue(hex[i + 1]));
  }
  return std::make_pair(std::string(fileName.substr(0, dot)), validator);
}

// Calls `visit` with each regular file directly in `folder`.
template <typename Visit>
void ForEachFile(const std::filesystem::path& folder, Visit visit) {
  std::error_code error;
  std::filesystem::directory_iterator items(folder, error);
  if (error) return;
  for (const auto end = std::filesystem::directory_iterator(); items != end; items.increment(error)) {
    if (error) return;
    std::error_code ignored;
    if (items->is_regular_file(ignored)) visit(items->path());
  }
}

// Calls `visit` with everything directly in `folder` (links and folders too).
template <typename Visit>
void ForEachEntry(const std::filesystem::path& folder, Visit visit) {
  std::error_code error;
  std::filesystem::directory_iterator items(folder, error);
  if (error) return;
  for (const auto end = std::filesystem::directory_iterator(); items != end; items.increment(error)) {
    if (error) return;
    visit(items->path());
  }
}

}  // namespace

std::filesystem::path TemporaryNameFor(const std::filesystem::path& target) {
  std::random_device random;
  char text[16];
  std::snprintf(text, sizeof text, ".%08x", static_cast<unsigned>(random()));
  std::filesystem::path temporary = target;
  temporary += text;
  temporary += kTemporarySuffix;
  return temporary;
}

OwnedFile CreateTemporaryFor(const std::filesystem::path& target) {
  constexpr int kTries = 8;
  OwnedFile file;
  for (int tries = 0; tries < kTries; ++tries) {
    file = OwnedFile::CreateNew(TemporaryNameFor(target));
    if (file.IsOpen()) break;
  }
  return file;
}

bool IsTemporaryName(std::string_view fileName) {
  if (!fileName.ends_with(kTemporarySuffix)) return false;
  fileName.remove_suffix(kTemporarySuffix.size());
  // At least one character of the target's name before ".<hex>".
  if (fileName.size() < kHexDigits + 2) return false;
  const std::string_view digits = fileName.substr(fileName.size() - kHexDigits);
  for (const char c : digits) {
    if (!IsHex(c)) return false;
  }
  return fileName[fileName.size() - kHexDigits - 1] == '.';
}

void RemoveTemporaryFiles(const std::filesystem::path& folder, FileOperations& files) {
  std::vector<std::filesystem::path> found;
  ForEachFile(folder, [&](const std::filesystem::path& item) {
    if (IsTemporaryName(common::PathToUtf8(item.filename()))) found.push_back(item);
  });
  for (const auto& item : found) files.Delete(item);
}

std::filesystem::path PartialNameFor(const std::filesystem::path& target, std::string_view validator) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string name = ".";
  for (const char c : validator) {
    const auto byte = static_cast<unsigned char>(c);
    name += kDigits[byte >> 4];
    name += kDigits[byte & 0xF];
  }
  std::filesystem::path partial = target;
  partial += name;
  partial += kPartialSuffix;
  return partial;
}

std::optional<PartialFile> FindPartial(const std::filesystem::path& target, FileOperations& files) {
  const std::string targetName = common::PathToUtf8(target.filename());
  std::vector<PartialFile> found;
  ForEachFile(target.parent_path(), [&](const std::filesystem::path& item) {
    const auto split = SplitPartialName(common::PathToUtf8(item.filename()));
    if (split && split->first == targetName) found.push_back({item, split->second, OwnedFile()});
  });
  std::optional<PartialFile> kept;
  for (PartialFile& part : found) {
    if (!kept) part.file = OwnedFile::OpenOwn(part.path);
    if (part.file.IsOpen()) {
      kept = std::move(part);
    } else {
      // A further part, or one someone else may have put or may change.
      files.Delete(part.path);
    }
  }
  return kept;
}

std::vector<ForeignPart> RemoveForeignPartialFiles(const std::filesystem::path& folder, FileOperations& files) {
  std::vector<ForeignPart> found;
  ForEachEntry(folder, [&](const std::filesystem::path& item) {
    const auto split = SplitPartialName(common::PathToUtf8(item.filename()));
    if (!split) return;
    const OwnedFile part = OwnedFile::OpenOwn(item, false);
    if (part.IsOpen() || part.Problem().empty()) return;
    found.push_back({item, item.parent_path() / common::PathFromUtf8(split->first), part.Problem()});
  });
  for (ForeignPart& part : found) part.removed = files.Delete(part.path) == FileStep::kDone;
  return found;
}

void RemovePartialFiles(const std::filesystem::path& folder, const std::set<std::filesystem::path>& targets,
                        FileOperations& files) {
  std::set<std::filesystem::path> needed;
  for (const auto& target : targets) needed.insert(target.lexically_normal());
  std::vector<std::filesystem::path> found;
  ForEachFile(folder, [&](const std::filesystem::path& item) {
    const auto split = SplitPartialName(common::PathToUtf8(item.filename()));
    if (!split) return;
    const auto target = (item.parent_path() / common::PathFromUtf8(split->first)).lexically_normal();
    if (!needed.contains(target)) found.push_back(item);
  });
  for (const auto& item : found) files.Delete(item);
}

}  // namespace updater
