#include "updater/core/trust/signature.h"

#include <sodium.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "common/text/ascii.h"
#include "common/text/gbk.h"

namespace updater {

namespace {

static_assert(PublicKey::kKeyBytes == crypto_sign_PUBLICKEYBYTES);

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::string_view kTimestampField = "timestamp:";
constexpr std::string_view kFileField = "\tfile:";
constexpr std::string_view kHashedField = "\thashed";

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

// The bytes of base64 `text`; nullopt when it is not base64. Empty text is no
// bytes (libsodium is never handed the null buffer of an empty vector).
std::optional<std::vector<unsigned char>> Base64Decode(std::string_view text) {
  if (text.empty()) return std::vector<unsigned char>();
  std::vector<unsigned char> bytes(text.size());
  std::size_t length = 0;
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

// True when the name in a trusted comment is `fileName` in UTF-8 or in GBK.
bool NamesFile(std::string_view signedName, std::string_view fileName) {
  if (signedName == fileName) return true;
  try {
    return signedName == common::Utf8ToGbk(fileName);
  } catch (const common::EncodingError&) {
    return false;  // a name GBK cannot write is signed in UTF-8 or not at all
  }
}

}  // namespace

PublicKey PublicKey::Parse(std::string_view text) {
  PublicKey parsed;
  std::vector<std::string_view> items;
  for (const std::string_view line : Lines(text)) {
    if (common::TrimBlanks(line).starts_with(kUntrustedPrefix)) continue;
    for (std::string_view rest = line; !rest.empty();) {
      const auto end = rest.find(';');
      const std::string_view item = common::TrimBlanks(rest.substr(0, end));
      if (!item.empty()) items.push_back(item);
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
  }
  if (items.empty()) return parsed;  // the default problem: no key at all
  if (items.size() > kMaxKeys) {
    parsed.problem_ = "more than two update public keys are built in";
    return parsed;
  }
  for (const std::string_view item : items) {
    const auto bytes = Base64Decode(item);
    if (!bytes || bytes->size() != 2 + kKeyIdBytes + kKeyBytes || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
      parsed.problem_ = "the update public key is not a minisign public key";
      return parsed;
    }
    Entry& entry = parsed.keys_.emplace_back();
    std::copy(bytes->begin() + 2, bytes->begin() + 2 + kKeyIdBytes, entry.keyId.begin());
    std::copy(bytes->begin() + 2 + kKeyIdBytes, bytes->end(), entry.key.begin());
  }
  parsed.problem_.clear();
  return parsed;
}

const PublicKey::Entry* PublicKey::Find(const unsigned char* keyId) const {
  for (const Entry& entry : keys_) {
    if (std::equal(entry.keyId.begin(), entry.keyId.end(), keyId)) return &entry;
  }
  return nullptr;
}

void InitSodium() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (sodium_init() < 0) std::abort();
  });
}

std::optional<std::uint32_t> ParseSignatureSeconds(std::string_view digits) {
  if (digits.empty() || digits.size() > 10) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

std::optional<SignedFor> ParseTrustedComment(std::string_view comment) {
  if (comment.substr(0, kTimestampField.size()) != kTimestampField) return std::nullopt;
  comment.remove_prefix(kTimestampField.size());
  const std::size_t digits = comment.find(kFileField);
  if (digits == std::string_view::npos) return std::nullopt;
  const std::optional<std::uint32_t> seconds = ParseSignatureSeconds(comment.substr(0, digits));
  if (!seconds) return std::nullopt;
  std::string_view name = comment.substr(digits + kFileField.size());
  if (name.ends_with(kHashedField)) name.remove_suffix(kHashedField.size());
  if (name.empty()) return std::nullopt;
  return SignedFor{*seconds, std::string(name)};
}

struct SignatureVerifier::State {
  const PublicKey::Entry* key = nullptr;
  bool prehashed = false;
  std::array<unsigned char, crypto_sign_BYTES> signature{};
  crypto_generichash_state hash;
  std::string legacyMessage;  // the whole file, for legacy signatures only
};

SignatureVerifier::SignatureVerifier(const PublicKey& key, std::string_view signatureText, std::string_view fileName) {
  InitSodium();
  if (!key.Usable()) {
    reason_ = key.Problem();
    return;
  }

  const auto lines = Lines(signatureText);
  if (lines.size() < 4 || lines[0].substr(0, kUntrustedPrefix.size()) != kUntrustedPrefix ||
      lines[2].substr(0, kTrustedPrefix.size()) != kTrustedPrefix) {
    reason_ = "the signature file is not in minisign format";
    return;
  }
  const auto signature = Base64Decode(common::TrimBlanks(lines[1]));
  const auto global = Base64Decode(common::TrimBlanks(lines[3]));
  if (!signature || signature->size() != 2 + PublicKey::kKeyIdBytes + crypto_sign_BYTES || !global ||
      global->size() != crypto_sign_BYTES) {
    reason_ = "the signature file is not in minisign format";
    return;
  }
  const std::string_view algorithm(reinterpret_cast<const char*>(signature->data()), 2);
  if (algorithm != "Ed" && algorithm != "ED") {
    reason_ = "the signature uses an unknown algorithm";
    return;
  }
  const PublicKey::Entry* signer = key.Find(signature->data() + 2);
  if (signer == nullptr) {
    reason_ = "the file is signed with another key than the maker's";
    return;
  }

  auto state = std::make_unique<State>();
  state->key = signer;
  state->prehashed = algorithm == "ED";
  std::copy(signature->begin() + 2 + PublicKey::kKeyIdBytes, signature->end(), state->signature.begin());

  // The trusted comment is signed together with the signature itself.
  const std::string_view trusted = lines[2].substr(kTrustedPrefix.size());
  std::string globalMessage(reinterpret_cast<const char*>(state->signature.data()), state->signature.size());
  globalMessage += trusted;
  if (crypto_sign_verify_detached(global->data(), reinterpret_cast<const unsigned char*>(globalMessage.data()),
                                  globalMessage.size(), signer->key.data()) != 0) {
    reason_ = "the trusted comment of the signature does not verify";
    return;
  }
  const std::optional<SignedFor> signedFor = ParseTrustedComment(trusted);
  if (!signedFor) {
    reason_ = "the signature's trusted comment is not minisign's \"timestamp:...\\tfile:...\"; sign without -t";
    return;
  }
  if (!NamesFile(signedFor->fileName, fileName)) {
    reason_ = "the signature is for the file \"" + signedFor->fileName + "\", not this one";
    return;
  }
  timestamp_ = signedFor->timestamp;
  if (state->prehashed) crypto_generichash_init(&state->hash, nullptr, 0, crypto_generichash_BYTES_MAX);
  state_ = std::move(state);
}

SignatureVerifier::~SignatureVerifier() = default;

void SignatureVerifier::Update(std::string_view bytes) {
  if (Failed()) return;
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
  if (Failed()) return false;
  const unsigned char* key = state_->key->key.data();
  int verdict;
  if (state_->prehashed) {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash_final(&state_->hash, digest.data(), digest.size());
    verdict = crypto_sign_verify_detached(state_->signature.data(), digest.data(), digest.size(), key);
  } else {
    verdict = crypto_sign_verify_detached(state_->signature.data(),
                                          reinterpret_cast<const unsigned char*>(state_->legacyMessage.data()),
                                          state_->legacyMessage.size(), key);
    state_->legacyMessage = std::string();
  }
  if (verdict != 0) reason_ = "the file does not match its signature";
  return verdict == 0;
}

}  // namespace updater
