// Fuzz target "signature": a minisign signature file and the file it signs,
// as a signed download reads them, and the texts inside (a public key, a
// trusted comment, a signature time). The input is the signature text, then
// a NUL byte and the signed file's bytes. The signature is checked for the
// files "Update.txt" and "升级说明.txt" with the key below (a throwaway key
// pair made for the seeds; fuzz/corpus/signature holds signatures made with
// it, so mutations reach the checks behind the key id and the comment).
// Every byte string must give a result: a key or its problem, a verdict and
// its reason, a comment or nullopt.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "updater/core/trust/signature.h"

namespace {

constexpr std::string_view kPublicKey = "RWQictJZi6mNGa/SI62BGS33w89kQfqkWoSdf7WcXAkvfTQiGckKv2pm";

void Verify(const updater::PublicKey& key, std::string_view signature, std::string_view file,
            std::string_view fileName) {
  updater::SignatureVerifier verifier(key, signature, fileName);
  FUZZ_CHECK(verifier.Failed() != verifier.Reason().empty());
  // A download feeds the body in pieces of any size.
  verifier.Update(file.substr(0, file.size() / 2));
  verifier.Update(file.substr(file.size() / 2));
  const bool verified = verifier.Finish();
  FUZZ_CHECK(verified == verifier.Reason().empty());
  FUZZ_CHECK(verified || verifier.Timestamp() == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const updater::PublicKey kKey = updater::PublicKey::Parse(kPublicKey);
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string_view signature = input.substr(0, nul);
  const std::string_view file = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);

  const updater::PublicKey parsed = updater::PublicKey::Parse(signature);
  FUZZ_CHECK(parsed.Usable() == parsed.Problem().empty());
  if (const auto comment = updater::ParseTrustedComment(signature)) FUZZ_CHECK(!comment->fileName.empty());
  updater::ParseSignatureSeconds(signature);

  Verify(kKey, signature, file, "Update.txt");
  Verify(kKey, signature, file, "升级说明.txt");
  return 0;
}
