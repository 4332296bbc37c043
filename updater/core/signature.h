// Checks of minisign signatures with libsodium.
//
// The public key is the base64 line of a minisign public key ("Ed", 8-byte key
// id, 32-byte Ed25519 key); the whole text of a minisign .pub file is taken
// too. A signature file (.minisig) holds four lines: an untrusted comment, the
// base64 signature ("Ed" legacy or "ED" prehashed, key id, 64-byte
// signature), the trusted comment, and the base64 global signature over the
// signature and the trusted comment. Both signatures must verify, and the key
// ids must agree.
//
// Prehashed signatures ("ED", minisign's default) sign the BLAKE2b-512 hash of
// the file, so the file is streamed through Update in pieces of any size.
// Legacy signatures ("Ed") sign the file itself; such a file is held in memory
// while it is checked and is refused above kMaxLegacySignedSize.
//
// Nothing here throws except std::bad_alloc.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace updater {

class SignatureVerifier {
 public:
  static constexpr std::size_t kMaxLegacySignedSize = 16u << 20;

  // Reads the key and the signature text. When either is unusable or the
  // trusted comment's signature fails, the verifier is failed() from the start.
  SignatureVerifier(std::string_view publicKey, std::string_view signatureText);
  ~SignatureVerifier();
  SignatureVerifier(const SignatureVerifier&) = delete;
  SignatureVerifier& operator=(const SignatureVerifier&) = delete;

  // Feeds the next bytes of the signed file.
  void Update(std::string_view bytes);
  // True when the bytes fed so far are exactly the signed file. Call once.
  bool Finish();

  bool failed() const { return !reason_.empty(); }
  // Why the check failed (English, for logs and the command line); empty
  // while nothing has failed.
  const std::string& reason() const { return reason_; }

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::string reason_;
};

// Checks a public key alone. Returns true when it is usable; otherwise sets
// *reason (when given).
bool IsUsablePublicKey(std::string_view publicKey, std::string* reason);

}  // namespace updater
