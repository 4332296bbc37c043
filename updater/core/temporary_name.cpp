#include "updater/core/temporary_name.h"

#include <cstdio>
#include <random>

#include "common/platform/utf8_path.h"

namespace updater {

namespace {

constexpr std::string_view kTemporarySuffix = ".qlupdate-part";
constexpr std::size_t kHexDigits = 8;

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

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
  std::error_code error;
  std::filesystem::directory_iterator items(folder, error);
  if (error) return;
  for (const auto end = std::filesystem::directory_iterator(); items != end; items.increment(error)) {
    if (error) return;
    const std::filesystem::path& item = items->path();
    std::error_code ignored;
    if (!items->is_regular_file(ignored) || !IsTemporaryName(common::PathToUtf8(item.filename()))) continue;
    files.Delete(item);
  }
}

}  // namespace updater
