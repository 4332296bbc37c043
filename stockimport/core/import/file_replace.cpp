#include "stockimport/core/import/file_replace.h"

#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

namespace stockimport {
namespace {

// Removes what is at `temporary` unless it is a folder (not one of ours).
// Removing a link removes the link alone.
void RemoveLeftover(const std::filesystem::path& temporary) {
  std::error_code error;
  const std::filesystem::file_type type = std::filesystem::symlink_status(temporary, error).type();
  if (error || type == std::filesystem::file_type::not_found || type == std::filesystem::file_type::directory) return;
  std::filesystem::remove(temporary, error);
}

}  // namespace

bool ReplaceFile(const std::filesystem::path& target, const std::function<bool(common::NewFile& temporary)>& write) {
  std::filesystem::path temporary = target;
  temporary += ".tmp";
  RemoveLeftover(temporary);
  std::error_code error;
  std::optional<common::NewFile> file = common::NewFile::Create(temporary, error);
  if (!file) return false;  // taken (by a folder, or again) or not to be made: never written through
  // Closed, and removed unless renamed, on every way out, a failure that
  // `write` throws included.
  struct Cleanup {
    common::NewFile& file;
    const std::filesystem::path& temporary;
    bool renamed = false;
    ~Cleanup() {
      file.Close();
      if (!renamed) RemoveLeftover(temporary);
    }
  } cleanup{*file, temporary};
  const bool written = write(*file);
  if (!file->Close() || !written) return false;
  std::filesystem::rename(temporary, target, error);
  cleanup.renamed = !error;
  return cleanup.renamed;
}

bool CopyInto(std::istream& in, common::NewFile& out) {
  std::vector<char> buffer(size_t{1} << 16);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const std::streamsize read = in.gcount();
    if (read > 0 && !out.Write(std::string_view(buffer.data(), static_cast<size_t>(read)))) return false;
  }
  return !in.bad();
}

bool RemoveEarlierFile(const std::filesystem::path& target) {
  std::error_code error;
  std::filesystem::remove(target, error);
  return std::filesystem::symlink_status(target, error).type() == std::filesystem::file_type::not_found;
}

bool ReplaceFileContents(const std::filesystem::path& target, const std::string& bytes) {
  return ReplaceFile(target, [&](common::NewFile& temporary) { return temporary.Write(bytes); });
}

}  // namespace stockimport
