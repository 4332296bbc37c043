#include <windows.h>
#include <winioctl.h>

#include <stdexcept>

#include "common/testing/sparse_file.h"

namespace common::test_support {

// Windows writes zeros up to a new end unless the file is marked sparse first.
void ResizeSparse(const std::filesystem::path& file, std::uintmax_t bytes) {
  const HANDLE handle =
      CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  bool resized = false;
  if (handle != INVALID_HANDLE_VALUE) {
    DWORD returned = 0;
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(bytes);
    resized = DeviceIoControl(handle, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr) &&
              SetFilePointerEx(handle, end, nullptr, FILE_BEGIN) && SetEndOfFile(handle);
    CloseHandle(handle);
  }
  if (!resized) throw std::runtime_error("cannot make " + file.string() + " " + std::to_string(bytes) + " bytes long");
}

}  // namespace common::test_support
