#include "updater/core/signature.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "updater/tests/test_support.h"

namespace updater {
namespace {

// Checks the file at `file` against `signatureText`, reading it in pieces as
// a download does. Returns true when it verifies; otherwise sets *reason.
bool VerifyFileSignature(std::string_view publicKey, std::string_view signatureText,
                         const std::filesystem::path& file, std::string* reason) {
  SignatureVerifier verifier(publicKey, signatureText);
  std::ifstream in(file, std::ios::binary);
  if (!in && !verifier.failed()) {
    if (reason) *reason = "the file cannot be read";
    return false;
  }
  std::vector<char> buffer(64 * 1024);
  while (in && !verifier.failed()) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    verifier.Update(std::string_view(buffer.data(), static_cast<std::size_t>(in.gcount())));
  }
  const bool verified = verifier.Finish();
  if (reason) *reason = verifier.reason();
  return verified;
}

using testing::MinisignKey;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

class SignatureTest : public ::testing::Test {
 protected:
  std::filesystem::path Signed(const std::string& name, const std::string& content, bool legacy = false) {
    const auto file = dir_.path() / name;
    WriteFile(file, content);
    key_.Sign(file, legacy);
    return file;
  }
  static std::string SignatureOf(const std::filesystem::path& file) { return ReadFile(file.string() + ".minisig"); }

  TempDir dir_;
  MinisignKey key_;
};

TEST_F(SignatureTest, RealSignaturesVerify) {
  for (const bool legacy : {false, true}) {
    const auto file = Signed(legacy ? "legacy.bin" : "hashed.bin", std::string(200000, 'q') + "end", legacy);
    std::string reason = "unset";
    EXPECT_TRUE(VerifyFileSignature(key_.publicKey(), SignatureOf(file), file, &reason)) << legacy << reason;
    EXPECT_EQ(reason, "") << legacy;
  }
}

TEST_F(SignatureTest, StreamingInPiecesGivesTheSameVerdict) {
  const std::string content = "0123456789abcdefghij";
  const auto file = Signed("pieces.txt", content);
  SignatureVerifier verifier(key_.publicKey(), SignatureOf(file));
  for (char c : content) verifier.Update(std::string_view(&c, 1));
  EXPECT_TRUE(verifier.Finish()) << verifier.reason();
}

TEST_F(SignatureTest, WhatFailsAndWhy) {
  const auto file = Signed("genuine.txt", "genuine content");
  const auto legacyFile = Signed("legacy.txt", "genuine content", true);
  const std::string signature = SignatureOf(file);
  MinisignKey otherKey;
  const auto foreign = dir_.path() / "foreign.txt";
  WriteFile(foreign, "genuine content");
  otherKey.Sign(foreign);

  std::string tamperedComment = signature;
  tamperedComment.insert(tamperedComment.find("\ntrusted comment: ") + 18, "x");

  struct Case {
    const char* name;
    std::string key;
    std::string signature;
    std::string content;
    const char* reason;
  } cases[] = {
      {"tampered file", key_.publicKey(), signature, "genuine content!", "does not match"},
      {"tampered legacy file", key_.publicKey(), SignatureOf(legacyFile), "Genuine content", "does not match"},
      {"another key", key_.publicKey(), SignatureOf(foreign), "genuine content", "another key"},
      {"the other key as ours", otherKey.publicKey(), signature, "genuine content", "another key"},
      {"empty key", "", signature, "genuine content", "no update public key"},
      {"garbage key", "RWnot-a-key", signature, "genuine content", "not a minisign public key"},
      {"trusted comment changed", key_.publicKey(), tamperedComment, "genuine content", "trusted comment"},
      {"not a signature", key_.publicKey(), "<html>404</html>", "genuine content", "not in minisign format"},
      {"empty signature", key_.publicKey(), "", "genuine content", "not in minisign format"},
  };
  for (const Case& c : cases) {
    const auto target = dir_.path() / "candidate";
    WriteFile(target, c.content);
    std::string reason;
    EXPECT_FALSE(VerifyFileSignature(c.key, c.signature, target, &reason)) << c.name;
    EXPECT_NE(reason.find(c.reason), std::string::npos) << c.name << ": " << reason;
  }
}

TEST_F(SignatureTest, TheWholePublicKeyFileIsTakenToo) {
  const auto file = Signed("f.txt", "content");
  const std::string keyFile = "untrusted comment: minisign public key\n" + key_.publicKey() + "\n";
  EXPECT_TRUE(VerifyFileSignature(keyFile, SignatureOf(file), file, nullptr));
  EXPECT_TRUE(IsUsablePublicKey(keyFile, nullptr));
  std::string reason;
  EXPECT_FALSE(IsUsablePublicKey("", &reason));
  EXPECT_NE(reason.find("no update public key"), std::string::npos);
}

TEST_F(SignatureTest, CrLfSignatureFilesVerify) {
  const auto file = Signed("crlf.txt", "content");
  std::string signature;
  for (char c : SignatureOf(file)) {
    if (c == '\n') signature += '\r';
    signature += c;
  }
  EXPECT_TRUE(VerifyFileSignature(key_.publicKey(), signature, file, nullptr));
}

}  // namespace
}  // namespace updater
