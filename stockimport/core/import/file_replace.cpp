#include "stockimport/core/import/file_replace.h"

#include <fstream>
#include <system_error>

namespace stockimport {

bool ReplaceFile(const std::filesystem::path& target,
                 const std::function<bool(const std::filesystem::path& temporary)>& write) {
  std::filesystem::path temporary = target;
  temporary += ".tmp";
  std::error_code error;
  if (!write(temporary)) error = std::make_error_code(std::errc::io_error);
  if (!error) std::filesystem::rename(temporary, target, error);
  if (!error) return true;
  std::error_code ignored;
  if (std::filesystem::is_regular_file(temporary, ignored)) std::filesystem::remove(temporary, ignored);
  return false;
}

bool RemoveEarlierFile(const std::filesystem::path& target) {
  std::error_code error;
  std::filesystem::remove(target, error);
  return std::filesystem::symlink_status(target, error).type() == std::filesystem::file_type::not_found;
}

bool ReplaceFileContents(const std::filesystem::path& target, const std::string& bytes) {
  return ReplaceFile(target, [&](const std::filesystem::path& temporary) {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    return static_cast<bool>(out);
  });
}

}  // namespace stockimport
