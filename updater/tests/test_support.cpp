#include "updater/tests/test_support.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "common/platform/utf8_path.h"
#include "common/text/gbk.h"

namespace updater::test_support {

namespace fs = std::filesystem;

std::string RequireEnv(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) throw std::runtime_error(std::string(name) + " is not set; start the test services");
  return value;
}

NginxFolder::NginxFolder() {
  const fs::path root = RequireEnv("CLINIC_TEST_HTTP_ROOT");
  path_ = common::test_support::MakeUniqueFolder(root, "updater");
  fs::permissions(path_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
  url_ = RequireEnv("CLINIC_TEST_HTTP_URL") + path_.filename().string() + "/";
}

NginxFolder::~NginxFolder() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

MinisignKey::MinisignKey() {
  const std::string pub = common::PathToUtf8(dir_.path() / "key.pub");
  const std::string sec = common::PathToUtf8(dir_.path() / "key.sec");
  if (RunProgram({"minisign", "-G", "-W", "-p", pub, "-s", sec}) != 0) {
    throw std::runtime_error("minisign -G failed");
  }
  std::istringstream lines(ReadFile(pub));
  std::getline(lines, public_key_);  // untrusted comment
  std::getline(lines, public_key_);
}

void MinisignKey::Sign(const fs::path& file, bool legacy) const {
  std::vector<std::string> argv{
      "minisign", "-S", "-s", common::PathToUtf8(dir_.path() / "key.sec"), "-m", common::PathToUtf8(file)};
  if (legacy) argv.push_back("-l");
  if (RunProgram(argv) != 0) throw std::runtime_error("minisign -S failed for " + file.string());
}

void MinisignKey::SignWithComment(const fs::path& file, std::string_view comment) const {
  if (RunProgram({"minisign", "-S", "-s", common::PathToUtf8(dir_.path() / "key.sec"), "-m", common::PathToUtf8(file),
                  "-t", std::string(comment)}) != 0) {
    throw std::runtime_error("minisign -S -t failed for " + file.string());
  }
}

void MinisignKey::SignAt(const fs::path& file, std::uint32_t timestamp) const {
  SignWithComment(file, "timestamp:" + std::to_string(timestamp) + "\tfile:" + file.filename().string() + "\thashed");
}

fs::path SignedFolder::Place(std::string_view name, std::string_view content) {
  const fs::path file = folder_.path() / fs::path(common::Utf8ToGbk(name));
  fs::create_directories(file.parent_path());
  WriteFile(file, content);
  return file;
}

void SignedFolder::Publish(std::string_view name, std::string_view content, bool legacy) {
  key_.Sign(Place(name, content), legacy);
}

void SignedFolder::PublishAt(std::string_view name, std::string_view content, std::uint32_t timestamp) {
  key_.SignAt(Place(name, content), timestamp);
}

void SignedFolder::PublishUnsigned(std::string_view name, std::string_view content) { Place(name, content); }

void SignedFolder::PublishTampered(std::string_view name, std::string_view content) {
  const fs::path file = Place(name, content);
  key_.Sign(file);
  WriteFile(file, std::string(content) + "+");
}

void SignedFolder::PublishForeign(std::string_view name, std::string_view content) {
  foreign_.Sign(Place(name, content));
}

void WriteFile(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

fs::path GbkNamed(const fs::path& folder, std::string_view utf8Name) {
  return folder / fs::path(common::Utf8ToGbk(utf8Name));
}

std::vector<std::string> FileNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(folder)) names.push_back(item.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace updater::test_support
