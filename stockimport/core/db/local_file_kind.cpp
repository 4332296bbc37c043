#include "stockimport/core/db/local_file_kind.h"

#include <fstream>
#include <string_view>

namespace stockimport::db {
namespace {

constexpr size_t kSignatureAt = 4;
constexpr std::string_view kJetSignature = "Standard Jet DB";
constexpr std::string_view kAceSignature = "Standard ACE DB";

}  // namespace

LocalFileKind DetectLocalFileKind(const std::filesystem::path& file) {
  char header[kSignatureAt + kJetSignature.size()] = {};
  std::ifstream in(file, std::ios::binary);
  if (!in.read(header, sizeof header)) return LocalFileKind::kSqlCipher;
  const std::string_view signature(header + kSignatureAt, kJetSignature.size());
  if (signature == kJetSignature) return LocalFileKind::kJet;
  if (signature == kAceSignature) return LocalFileKind::kAce;
  return LocalFileKind::kSqlCipher;
}

}  // namespace stockimport::db
