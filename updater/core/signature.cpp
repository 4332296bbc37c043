#include "updater/core/signature.h"

#include <sodium.h>

#include <array>
#include <mutex>
#include <optional>
#include <vector>

#include "common/text/ascii.h"

namespace updater {

namespace {

constexpr std::size_t kKeyIdBytes = 8;
constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

struct PublicKey {
  std::array<unsigned char, kKeyIdBytes> keyId{};
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key{};
};

void InitSodium() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (sodium_init() < 0) std::abort();  // no usable random source: nothing can be trusted
  });
}

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::optional<std::vector<unsigned char>> Base64Decode(std::string_view text) {
  std::vector<unsigned char> bytes(text.size());
  std::size_t length = 0;
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

std::optional<PublicKey> ParsePublicKey(std::string_view text, std::string* reason) {
  std::string_view line;
  for (std::string_view candidate : Lines(text)) {
    candidate = common::TrimBlanks(candidate);
    if (candidate.empty() || candidate.substr(0, kUntrustedPrefix.size()) == kUntrustedPrefix) continue;
    line = candidate;
    break;
  }
  if (line.empty()) {
    *reason = "no update public key is built into this program, so no update can be verified";
    return std::nullopt;
  }
  const auto bytes = Base64Decode(line);
  if (!bytes || bytes->size() != 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES || (*bytes)[0] != 'E' ||
      (*bytes)[1] != 'd') {
    *reason = "the update public key is not a minisign public key";
    return std::nullopt;
  }
  PublicKey key;
  std::copy(bytes->begin() + 2, bytes->begin() + 2 + kKeyIdBytes, key.keyId.begin());
  std::copy(bytes->begin() + 2 + kKeyIdBytes, bytes->end(), key.key.begin());
  return key;
}

}  // namespace

struct SignatureVerifier::State {
  PublicKey key;
  bool prehashed = false;
  std::array<unsigned char, crypto_sign_BYTES> signature{};
  crypto_generichash_state hash;
  std::string legacyMessage;  // the whole file, for legacy signatures only
};

SignatureVerifier::SignatureVerifier(std::string_view publicKey, std::string_view signatureText) {
  InitSodium();
  const auto key = ParsePublicKey(publicKey, &reason_);
  if (!key) return;

  const auto lines = Lines(signatureText);
  if (lines.size() < 4 || lines[0].substr(0, kUntrustedPrefix.size()) != kUntrustedPrefix ||
      lines[2].substr(0, kTrustedPrefix.size()) != kTrustedPrefix) {
    reason_ = "the signature file is not in minisign format";
    return;
  }
  const auto signature = Base64Decode(common::TrimBlanks(lines[1]));
  const auto global = Base64Decode(common::TrimBlanks(lines[3]));
  if (!signature || signature->size() != 2 + kKeyIdBytes + crypto_sign_BYTES || !global ||
      global->size() != crypto_sign_BYTES) {
    reason_ = "the signature file is not in minisign format";
    return;
  }
  const std::string_view algorithm(reinterpret_cast<const char*>(signature->data()), 2);
  if (algorithm != "Ed" && algorithm != "ED") {
    reason_ = "the signature uses an unknown algorithm";
    return;
  }
  if (!std::equal(key->keyId.begin(), key->keyId.end(), signature->begin() + 2)) {
    reason_ = "the file is signed with another key than the maker's";
    return;
  }

  auto state = std::make_unique<State>();
  state->key = *key;
  state->prehashed = algorithm == "ED";
  std::copy(signature->begin() + 2 + kKeyIdBytes, signature->end(), state->signature.begin());

  // The trusted comment is signed together with the signature itself.
  const std::string_view trusted = lines[2].substr(kTrustedPrefix.size());
  std::string globalMessage(reinterpret_cast<const char*>(state->signature.data()), state->signature.size());
  globalMessage += trusted;
  if (crypto_sign_verify_detached(global->data(), reinterpret_cast<const unsigned char*>(globalMessage.data()),
                                  globalMessage.size(), state->key.key.data()) != 0) {
    reason_ = "the trusted comment of the signature does not verify";
    return;
  }
  if (state->prehashed) crypto_generichash_init(&state->hash, nullptr, 0, crypto_generichash_BYTES_MAX);
  state_ = std::move(state);
}

SignatureVerifier::~SignatureVerifier() = default;

void SignatureVerifier::Update(std::string_view bytes) {
  if (failed()) return;
  if (state_->prehashed) {
    crypto_generichash_update(&state_->hash, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  } else if (state_->legacyMessage.size() + bytes.size() > kMaxLegacySignedSize) {
    reason_ = "the file is too big for a legacy signature; sign it without -l";
    state_->legacyMessage = std::string();
  } else {
    state_->legacyMessage += bytes;
  }
}

bool SignatureVerifier::Finish() {
  if (failed()) return false;
  int verdict;
  if (state_->prehashed) {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash_final(&state_->hash, digest.data(), digest.size());
    verdict = crypto_sign_verify_detached(state_->signature.data(), digest.data(), digest.size(),
                                          state_->key.key.data());
  } else {
    verdict = crypto_sign_verify_detached(state_->signature.data(),
                                          reinterpret_cast<const unsigned char*>(state_->legacyMessage.data()),
                                          state_->legacyMessage.size(), state_->key.key.data());
    state_->legacyMessage = std::string();
  }
  if (verdict != 0) reason_ = "the file does not match its signature";
  return verdict == 0;
}

bool IsUsablePublicKey(std::string_view publicKey, std::string* reason) {
  std::string why;
  const bool usable = ParsePublicKey(publicKey, &why).has_value();
  if (reason) *reason = why;
  return usable;
}

}  // namespace updater
