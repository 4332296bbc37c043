#include "updater/core/trust/signature.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <vector>

#include "common/platform/utf8_path.h"
#include "common/text/gbk.h"
#include "updater/tests/test_support.h"

namespace updater {
namespace {

// Checks the file at `file`, asked for as `asked`, against `signatureText`,
// reading it in pieces as a download does. Returns true when it verifies;
// otherwise sets *reason.
bool VerifyFileSignature(std::string_view publicKey, std::string_view signatureText, const std::filesystem::path& file,
                         std::string_view asked, std::string* reason) {
  const PublicKey key = PublicKey::Parse(publicKey);
  SignatureVerifier verifier(key, signatureText, asked);
  std::ifstream in(file, std::ios::binary);
  if (!in && !verifier.Failed()) {
    if (reason) *reason = "the file cannot be read";
    return false;
  }
  std::vector<char> buffer(64 * 1024);
  while (in && !verifier.Failed()) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    verifier.Update(std::string_view(buffer.data(), static_cast<std::size_t>(in.gcount())));
  }
  const bool verified = verifier.Finish();
  if (reason) *reason = verifier.Reason();
  return verified;
}

using test_support::MinisignKey;
using test_support::ReadFile;
using test_support::TempFolder;
using test_support::WriteFile;

class SignatureTest : public ::testing::Test {
 protected:
  std::filesystem::path Signed(const std::string& name, const std::string& content, bool legacy = false) {
    const auto file = dir_.Path() / common::PathFromUtf8(name);
    WriteFile(file, content);
    key_.Sign(file, legacy);
    return file;
  }
  static std::string SignatureOf(std::filesystem::path file) { return ReadFile(file += ".minisig"); }

  TempFolder dir_;
  MinisignKey key_;
};

TEST_F(SignatureTest, RealSignaturesVerify) {
  for (const bool legacy : {false, true}) {
    const auto file = Signed(legacy ? "legacy.bin" : "hashed.bin", std::string(200000, 'q') + "end", legacy);
    std::string reason = "unset";
    EXPECT_TRUE(VerifyFileSignature(key_.PublicKey(), SignatureOf(file), file, file.filename().string(), &reason))
        << legacy << reason;
    EXPECT_EQ(reason, "") << legacy;
  }
}

TEST_F(SignatureTest, StreamingInPiecesGivesTheSameVerdict) {
  const std::string content = "0123456789abcdefghij";
  const auto file = Signed("pieces.txt", content);
  const PublicKey key = PublicKey::Parse(key_.PublicKey());
  SignatureVerifier verifier(key, SignatureOf(file), "pieces.txt");
  for (char c : content) verifier.Update(std::string_view(&c, 1));
  EXPECT_TRUE(verifier.Finish()) << verifier.Reason();
}

TEST_F(SignatureTest, WhatFailsAndWhy) {
  const auto file = Signed("genuine.txt", "genuine content");
  const auto legacyFile = Signed("legacy.txt", "genuine content", true);
  const std::string signature = SignatureOf(file);
  MinisignKey otherKey;
  const auto foreign = dir_.Path() / "foreign.txt";
  WriteFile(foreign, "genuine content");
  otherKey.Sign(foreign);

  std::string tamperedComment = signature;
  tamperedComment.insert(tamperedComment.find("\ntrusted comment: ") + 18, "x");
  // Still in minisign's form, so only the signature over the comment can
  // tell: a later time (which would pass a replay check) or another name.
  std::string laterTime = signature;
  const std::size_t timeAt = laterTime.find("\ntrusted comment: timestamp:") + 28;
  laterTime.replace(timeAt, laterTime.find('\t', timeAt) - timeAt, "4000000000");
  std::string otherName = signature;
  otherName.replace(otherName.find("file:genuine.txt"), 16, "file:another.txt");
  const auto own = dir_.Path() / "own.txt";
  WriteFile(own, "genuine content");
  key_.SignWithComment(own, "release 6.2");
  const std::string ownComment = SignatureOf(own);
  key_.SignWithComment(own, "timestamp:1700000000");
  const std::string noFileName = SignatureOf(own);
  // Empty base64 lines: no bytes, so no signature.
  const std::string emptyGlobal =
      signature.substr(0, signature.find('\n', signature.find("\ntrusted comment: ") + 1) + 1) + "\n";

  struct Case {
    const char* name;
    std::string key;
    std::string signature;
    std::string content;
    const char* reason;
    const char* asked = "genuine.txt";  // the name the download asks for
  } cases[] = {
      {"tampered file", key_.PublicKey(), signature, "genuine content!", "does not match"},
      {"tampered legacy file", key_.PublicKey(), SignatureOf(legacyFile), "Genuine content", "does not match",
       "legacy.txt"},
      {"another key", key_.PublicKey(), SignatureOf(foreign), "genuine content", "another key", "foreign.txt"},
      {"the other key as ours", otherKey.PublicKey(), signature, "genuine content", "another key"},
      {"empty key", "", signature, "genuine content", "no update public key"},
      {"garbage key", "RWnot-a-key", signature, "genuine content", "not a minisign public key"},
      {"trusted comment changed", key_.PublicKey(), tamperedComment, "genuine content",
       "trusted comment of the signature does not verify"},
      {"a later time written into the comment", key_.PublicKey(), laterTime, "genuine content",
       "trusted comment of the signature does not verify"},
      {"another file name written into the comment", key_.PublicKey(), otherName, "genuine content",
       "trusted comment of the signature does not verify", "another.txt"},
      {"not a signature", key_.PublicKey(), "<html>404</html>", "genuine content", "not in minisign format"},
      {"empty signature", key_.PublicKey(), "", "genuine content", "not in minisign format"},
      {"empty signature line", key_.PublicKey(), "untrusted comment: x\n\ntrusted comment: a\nAAAA\n",
       "genuine content", "not in minisign format"},
      {"empty global signature line", key_.PublicKey(), emptyGlobal, "genuine content", "not in minisign format"},
      {"signed file served for another name", key_.PublicKey(), signature, "genuine content",
       "is for the file \"genuine.txt\"", "update.exe"},
      {"name differing only in case", key_.PublicKey(), signature, "genuine content", "is for the file", "Genuine.txt"},
      {"a comment of the maker's own", key_.PublicKey(), ownComment, "genuine content", "sign without -t", "own.txt"},
      {"a time but no file name", key_.PublicKey(), noFileName, "genuine content", "sign without -t", "own.txt"},
  };
  for (const Case& c : cases) {
    const auto target = dir_.Path() / "candidate";
    WriteFile(target, c.content);
    std::string reason;
    EXPECT_FALSE(VerifyFileSignature(c.key, c.signature, target, c.asked, &reason)) << c.name;
    EXPECT_NE(reason.find(c.reason), std::string::npos) << c.name << ": " << reason;
  }
}

// UpdatePublicKey as a CMake list of two keys: a file signed with either
// verifies, so the maker can move to a new key.
TEST_F(SignatureTest, OneOrTwoBuiltInKeys) {
  MinisignKey next;
  MinisignKey third;
  const auto current = Signed("current.txt", "content");
  const auto moved = dir_.Path() / "next.txt";
  WriteFile(moved, "content");
  next.Sign(moved);
  const std::string ours = key_.PublicKey();
  struct Case {
    const char* name;
    std::string keys;
    const char* currentVerdict;  // "" verified, else part of the reason
    const char* nextVerdict;
  } cases[] = {
      {"two keys", ours + ";" + next.PublicKey(), "", ""},
      {"two keys, blanks and the new one first", " " + next.PublicKey() + " ; " + ours + " ", "", ""},
      {"one key and an empty item", ours + ";", "", "another key"},
      {"two keys on lines of their own", ours + "\n" + next.PublicKey() + "\n", "", ""},
      {"three keys", ours + ";" + next.PublicKey() + ";" + third.PublicKey(), "more than two", "more than two"},
      {"a key and garbage", ours + ";RWnot-a-key", "not a minisign public key", "not a minisign public key"},
  };
  for (const Case& c : cases) {
    for (const auto& [file, verdict] : {std::pair{current, c.currentVerdict}, std::pair{moved, c.nextVerdict}}) {
      std::string reason;
      const bool verified =
          VerifyFileSignature(c.keys, SignatureOf(file), file, file.filename().string(), &reason);
      EXPECT_EQ(verified, *verdict == '\0') << c.name << ", " << file.filename() << ": " << reason;
      EXPECT_NE(reason.find(verdict), std::string::npos) << c.name << ": " << reason;
    }
  }
}

TEST_F(SignatureTest, TheWholePublicKeyFileIsTakenToo) {
  const auto file = Signed("f.txt", "content");
  const std::string keyFile = "untrusted comment: minisign public key\n" + key_.PublicKey() + "\n";
  EXPECT_TRUE(VerifyFileSignature(keyFile, SignatureOf(file), file, "f.txt", nullptr));
  EXPECT_TRUE(PublicKey::Parse(keyFile).Usable());
  EXPECT_FALSE(PublicKey::Parse("").Usable());
  EXPECT_NE(PublicKey::Parse("").Problem().find("no update public key"), std::string::npos);
}

TEST_F(SignatureTest, CrLfSignatureFilesVerify) {
  const auto file = Signed("crlf.txt", "content");
  std::string signature;
  for (char c : SignatureOf(file)) {
    if (c == '\n') signature += '\r';
    signature += c;
  }
  EXPECT_TRUE(VerifyFileSignature(key_.PublicKey(), signature, file, "crlf.txt", nullptr));
}

TEST_F(SignatureTest, TheSignedNameMayBeUtf8OrGbkAndTheTimeIsTheComments) {
  // minisign writes the name as the signer's system spells it: UTF-8 on
  // Linux, the GBK bytes on a Chinese Windows. The GBK-named file's signature
  // (-x) and its bytes are read under ASCII names, which a Windows program
  // under Wine can open too.
  const auto utf8Named = Signed("升级说明.txt", "notes");
  const std::string gbkName = common::Utf8ToGbk("帮助.tx_");
  test_support::WriteRawNamed(dir_.Path(), gbkName, "help");
  const auto gbkSignature = dir_.Path() / "gbk-named.minisig";
  key_.SignRawNamed(dir_.Path(), gbkName, {"-x", common::PathToUtf8(gbkSignature)});
  const auto gbkNamedBytes = dir_.Path() / "gbk-named";
  WriteFile(gbkNamedBytes, "help");
  std::string reason;
  EXPECT_TRUE(VerifyFileSignature(key_.PublicKey(), SignatureOf(utf8Named), utf8Named, "升级说明.txt", &reason))
      << reason;
  EXPECT_TRUE(VerifyFileSignature(key_.PublicKey(), ReadFile(gbkSignature), gbkNamedBytes, "帮助.tx_", &reason))
      << reason;

  const auto dated = dir_.Path() / "dated.txt";
  WriteFile(dated, "dated");
  key_.SignWithComment(dated, "timestamp:1234567890\tfile:dated.txt\thashed");
  const PublicKey key = PublicKey::Parse(key_.PublicKey());
  SignatureVerifier verifier(key, SignatureOf(dated), "dated.txt");
  EXPECT_EQ(verifier.Timestamp(), 1234567890u) << verifier.Reason();
  verifier.Update("dated");
  EXPECT_TRUE(verifier.Finish()) << verifier.Reason();
}

TEST(TrustedCommentTest, OnlyMinisignsDefaultFormCounts) {
  struct Case {
    const char* comment;
    std::optional<SignedFor> expected;
  } cases[] = {
      {"timestamp:1700000000\tfile:a.dl_\thashed", SignedFor{1700000000, "a.dl_"}},
      {"timestamp:1700000000\tfile:a.dl_", SignedFor{1700000000, "a.dl_"}},
      {"timestamp:4294967295\tfile:a b.dl_", SignedFor{4294967295u, "a b.dl_"}},
      {"timestamp:4294967296\tfile:a.dl_", std::nullopt},
      {"timestamp:\tfile:a.dl_", std::nullopt},
      {"timestamp:17e8\tfile:a.dl_", std::nullopt},
      {"timestamp:1700000000\tfile:", std::nullopt},
      {"timestamp:1700000000\tfile:\thashed", std::nullopt},
      {"file:a.dl_\ttimestamp:1700000000", std::nullopt},
      {"release 6.2", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<SignedFor> parsed = ParseTrustedComment(c.comment);
    ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.comment;
    if (!parsed) continue;
    EXPECT_EQ(parsed->timestamp, c.expected->timestamp) << c.comment;
    EXPECT_EQ(parsed->fileName, c.expected->fileName) << c.comment;
  }
}

}  // namespace
}  // namespace updater
