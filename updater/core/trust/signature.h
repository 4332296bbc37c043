// Checks of minisign signatures with libsodium.
//
// The public key is the base64 line of a minisign public key ("Ed", 8-byte key
// id, 32-byte Ed25519 key); the whole text of a minisign .pub file is taken
// too. One or two keys may be given, separated by ';' (a CMake list) or on
// lines of their own, so that the maker can move to a new key: a signature
// is checked with the given key whose id it names. A signature file (.minisig) holds four lines: an untrusted comment, the
// base64 signature ("Ed" legacy or "ED" prehashed, key id, 64-byte
// signature), the trusted comment, and the base64 global signature over the
// signature and the trusted comment. Both signatures must verify, and the key
// ids must agree.
//
// A signature vouches for one file of one moment: its trusted comment must be
// the one minisign writes by default, "timestamp:<seconds>\tfile:<name>"
// (followed by "\thashed" for prehashed signatures), and <name> must be the
// name of the file asked for. So a signed file served in place of another is
// refused, and the timestamp lets the caller refuse an older release.
//
// Prehashed signatures ("ED", minisign's default) sign the BLAKE2b-512 hash of
// the file, so the file is streamed through Update in pieces of any size.
// Legacy signatures ("Ed") sign the file itself; such a file is held in memory
// while it is checked and is refused above kMaxLegacySignedSize.
//
// The parsers take any bytes: a text that is no key, no signature or no
// trusted comment gives an unusable key, a failed verifier with its reason,
// or nullopt. Nothing here throws except std::bad_alloc.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace updater {

// The maker's public keys (one or two), parsed once where the program
// starts.
class PublicKey {
 public:
  static constexpr std::size_t kKeyIdBytes = 8;
  static constexpr std::size_t kKeyBytes = 32;
  static constexpr std::size_t kMaxKeys = 2;

  struct Entry {
    std::array<unsigned char, kKeyIdBytes> keyId{};
    std::array<unsigned char, kKeyBytes> key{};
  };

  // Parses `text`: one or two keys separated by ';' or line breaks, blanks,
  // empty items and untrusted-comment lines left out. A text that holds no
  // key, more than two, or one that is not a minisign public key gives a key
  // that is not Usable(), with the reason in Problem().
  static PublicKey Parse(std::string_view text);

  bool Usable() const { return problem_.empty(); }
  // Why the key cannot be used (English); empty when usable.
  const std::string& Problem() const { return problem_; }
  // The key whose id is the `kKeyIdBytes` at `keyId`; null when none is.
  const Entry* Find(const unsigned char* keyId) const;

 private:
  std::vector<Entry> keys_;
  std::string problem_ = "no update public key is built into this program, so no update can be verified";
};

// What a trusted comment in minisign's default form says.
struct SignedFor {
  std::uint32_t timestamp = 0;  // when it was signed, seconds since 1970 (UTC)
  std::string fileName;         // the signed file's name, in the signer's encoding
};

// Initialises libsodium once per process. Aborts when it cannot be (no usable
// random source: nothing could be trusted).
void InitSodium();

// Reads a signature time as minisign writes it: 1 to 10 decimal digits below
// 2^32. Returns nullopt for anything else.
std::optional<std::uint32_t> ParseSignatureSeconds(std::string_view digits);

// Reads "timestamp:<seconds>\tfile:<name>", optionally followed by "\thashed".
// Returns nullopt for any other text, for an empty name and for seconds that
// are not 1 to 10 decimal digits below 2^32.
std::optional<SignedFor> ParseTrustedComment(std::string_view comment);

class SignatureVerifier {
 public:
  static constexpr std::size_t kMaxLegacySignedSize = 16u << 20;

  // Reads the signature text for the file named `fileName` (UTF-8; the
  // comment may give it in UTF-8 or in GBK, the two systems a maker signs
  // on). When the key is unusable, the text is not a signature by one of its keys,
  // the trusted comment does not verify, is not in minisign's default form or
  // names another file, the verifier is Failed() from the start. `key` must
  // outlive the verifier.
  SignatureVerifier(const PublicKey& key, std::string_view signatureText, std::string_view fileName);
  ~SignatureVerifier();
  SignatureVerifier(const SignatureVerifier&) = delete;
  SignatureVerifier& operator=(const SignatureVerifier&) = delete;

  // When the file was signed, as its trusted comment says; 0 when Failed().
  std::uint32_t Timestamp() const { return Failed() ? 0 : timestamp_; }

  // Feeds the next bytes of the signed file.
  void Update(std::string_view bytes);
  // True when the bytes fed so far are exactly the signed file. Call once.
  bool Finish();

  bool Failed() const { return !reason_.empty(); }
  // Why the check failed (English, for the command line); empty while
  // nothing has failed.
  const std::string& Reason() const { return reason_; }

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::uint32_t timestamp_ = 0;
  std::string reason_;
};

}  // namespace updater
