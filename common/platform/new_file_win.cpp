// NewFile on Windows: CreateFileW(CREATE_NEW) on the name itself.
#include "common/platform/new_file.h"

#include <windows.h>

namespace common {
namespace {

HANDLE Handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

std::optional<NewFile> NewFile::Create(const std::filesystem::path& path, std::error_code& error) {
  // FILE_FLAG_OPEN_REPARSE_POINT: a link at the name is the name, so
  // CREATE_NEW finds it taken instead of making the file it points to.
  // Readers may share; writers and deleters may not while it is open.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    error = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS
                ? std::make_error_code(std::errc::file_exists)
                : std::error_code(static_cast<int>(code), std::system_category());
    return std::nullopt;
  }
  error.clear();
  return NewFile(reinterpret_cast<std::intptr_t>(file));
}

NewFile::NewFile(NewFile&& other) noexcept : handle_(other.handle_), failed_(other.failed_) { other.handle_ = kClosed; }

NewFile::~NewFile() { Close(); }

bool NewFile::Write(std::string_view bytes) {
  while (!failed_ && !bytes.empty()) {
    const DWORD chunk = bytes.size() > DWORD{1} << 30 ? DWORD{1} << 30 : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(Handle(handle_), bytes.data(), chunk, &written, nullptr) || written == 0) {
      failed_ = true;
      break;
    }
    bytes.remove_prefix(written);
  }
  return !failed_;
}

bool NewFile::Close() {
  if (handle_ == kClosed) return !failed_;
  if (!CloseHandle(Handle(handle_))) failed_ = true;
  handle_ = kClosed;
  return !failed_;
}

}  // namespace common
