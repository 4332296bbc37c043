#include "stockimport/core/import/file_replace.h"

#include <fstream>
#include <system_error>

namespace stockimport {

bool ReplaceFileContents(const std::filesystem::path& target, const std::string& bytes) {
  std::filesystem::path temporary = target;
  temporary += ".tmp";
  std::error_code error;
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) error = std::make_error_code(std::errc::io_error);
  }
  if (!error) std::filesystem::rename(temporary, target, error);
  if (!error) return true;
  std::error_code ignored;
  if (std::filesystem::is_regular_file(temporary, ignored)) std::filesystem::remove(temporary, ignored);
  return false;
}

}  // namespace stockimport
