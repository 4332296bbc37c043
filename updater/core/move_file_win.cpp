#include <windows.h>

#include <exception>
#include <vector>

#include "updater/core/move_file.h"

namespace updater {

namespace {

// Closes the handle it holds when it goes.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (Valid()) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE Get() const { return handle_; }
  bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  // Closes now; false when the system reports a failure.
  bool Close() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return CloseHandle(handle) != 0;
  }

 private:
  HANDLE handle_;
};

// Copies the open `in` into the open `out` and flushes it; true when `out`
// then has `in`'s size.
bool CopyOpen(HANDLE in, HANDLE out) {
  LARGE_INTEGER source{};
  if (!GetFileSizeEx(in, &source)) return false;
  std::vector<char> buffer(1 << 20);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(in, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) return false;
    if (got == 0) break;
    for (DWORD done = 0; done < got;) {
      DWORD written = 0;
      if (!WriteFile(out, buffer.data() + done, got - done, &written, nullptr) || written == 0) return false;
      done += written;
    }
  }
  if (!FlushFileBuffers(out)) return false;
  LARGE_INTEGER copy{};
  return GetFileSizeEx(out, &copy) && copy.QuadPart == source.QuadPart;
}

}  // namespace

bool MoveFileNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails when the target exists.
  return MoveFileW(from.c_str(), to.c_str()) != 0;
}

bool CopyToNewFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  try {
    Handle in(CreateFileW(from.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!in.Valid()) return false;
    Handle out(CreateFileW(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out.Valid()) return false;
    if (CopyOpen(in.Get(), out.Get()) && out.Close()) return true;
    if (out.Valid()) out.Close();
    DeleteFileW(to.c_str());
    return false;
  } catch (const std::exception&) {
    // Only the buffer's memory can run out; the handles are closed by now.
    DeleteFileW(to.c_str());
    return false;
  }
}

}  // namespace updater
