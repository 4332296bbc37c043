// PrivateFolder on Windows: a new folder whose protected access list grants
// the current user alone (the owner of the process's token), inherited by
// every file and folder made inside it.
#include "common/platform/private_folder.h"

#include <windows.h>

#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace common {
namespace {

[[noreturn]] void Fail(DWORD code) {
  throw std::system_error(static_cast<int>(code), std::system_category(), "cannot make a private temporary folder");
}

// The SID of the user the process runs as, in `buffer`.
PSID CurrentUser(std::vector<unsigned char>& buffer) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) Fail(GetLastError());
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  buffer.resize(size);
  const BOOL got = size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
  const DWORD code = GetLastError();
  CloseHandle(token);
  if (!got) Fail(code);
  return reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
}

}  // namespace

PrivateFolder::PrivateFolder(std::string_view stem) {
  std::vector<unsigned char> userBuffer;
  PSID user = CurrentUser(userBuffer);
  const DWORD aclSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(user);
  std::vector<unsigned char> aclBuffer(aclSize);
  auto* acl = reinterpret_cast<ACL*>(aclBuffer.data());
  SECURITY_DESCRIPTOR descriptor;
  if (!InitializeAcl(acl, aclSize, ACL_REVISION) ||
      !AddAccessAllowedAceEx(acl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, FILE_ALL_ACCESS, user) ||
      !InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) ||
      !SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
    Fail(GetLastError());
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), &descriptor, FALSE};

  const std::filesystem::path parent = std::filesystem::temp_directory_path();
  std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path folder = parent / (std::string(stem) + "-" + std::to_string(random() % 1000000000));
    if (CreateDirectoryW(folder.c_str(), &attributes)) {
      path_ = std::move(folder);
      return;
    }
    const DWORD code = GetLastError();
    if (code != ERROR_ALREADY_EXISTS) Fail(code);  // a taken name draws another
  }
  Fail(ERROR_ALREADY_EXISTS);
}

PrivateFolder::~PrivateFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace common
