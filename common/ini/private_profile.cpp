#include "common/ini/private_profile.h"

#include <fstream>
#include <iterator>

#include "common/text/ascii.h"
#include "common/text/gbk.h"

namespace common {
namespace {

constexpr size_t kMaxValueBytes = 2047;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string DropEnclosingQuotes(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
  return std::string(v);
}

// Cuts a GBK byte string to at most kMaxValueBytes without splitting a character.
std::string CutGbk(const std::string& gbk) {
  if (gbk.size() <= kMaxValueBytes) return gbk;
  size_t end = 0;
  while (end < gbk.size()) {
    size_t width = static_cast<unsigned char>(gbk[end]) >= 0x81 ? 2 : 1;
    if (end + width > kMaxValueBytes) break;
    end += width;
  }
  return gbk.substr(0, end);
}

}  // namespace

PrivateProfile PrivateProfile::Load(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return Parse(bytes);
}

PrivateProfile PrivateProfile::Parse(std::string_view gbkText) {
  PrivateProfile profile;
  Section* current = nullptr;
  size_t pos = 0;
  while (pos <= gbkText.size()) {
    size_t eol = gbkText.find('\n', pos);
    if (eol == std::string_view::npos) eol = gbkText.size();
    std::string_view raw = gbkText.substr(pos, eol - pos);
    pos = eol + 1;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    // Bytes of a GBK trail may look like '[' or ']', so lines are split only
    // after they have been decoded.
    std::string line;
    std::string_view text;
    try {
      line = GbkToUtf8(raw);
      text = Trim(line);
    } catch (const EncodingError&) {
      continue;
    }
    if (text.empty()) continue;
    if (text.front() == '[') {
      size_t close = text.find(']');
      std::string_view name = Trim(text.substr(1, close == std::string_view::npos ? text.size() - 1 : close - 1));
      profile.sections_.push_back(Section{std::string(name), {}});
      current = &profile.sections_.back();
      continue;
    }
    size_t eq = text.find('=');
    if (current == nullptr || eq == std::string_view::npos) continue;
    std::string value = DropEnclosingQuotes(Trim(text.substr(eq + 1)));
    if (value.size() > kMaxValueBytes) value = GbkToUtf8(CutGbk(Utf8ToGbk(value)));
    current->keys.emplace_back(std::string(Trim(text.substr(0, eq))), std::move(value));
  }
  return profile;
}

std::string PrivateProfile::ReadString(std::string_view section, std::string_view key,
                                       std::string_view defaultValue) const {
  for (const Section& s : sections_) {
    if (!EqualsIgnoringAsciiCase(s.name, section)) continue;
    for (const auto& [name, value] : s.keys)
      if (EqualsIgnoringAsciiCase(name, key)) return value;
    break;
  }
  return std::string(defaultValue);
}

}  // namespace common
