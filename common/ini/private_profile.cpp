#include "common/ini/private_profile.h"

#include <fstream>
#include <iterator>

#include "common/text/ascii.h"
#include "common/text/gbk.h"
#include "common/text/unicode.h"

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

constexpr std::string_view kUtf16LeMark = "\xFF\xFE";

// The UTF-8 form of UTF-16LE `bytes` (an odd last byte dropped).
std::string Utf16LeToUtf8(std::string_view bytes) {
  std::u16string units(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                     (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }
  return Utf16ToUtf8(units);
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

// Cuts UTF-8 `value` to at most kMaxValueBytes of its GBK form without
// splitting a character; a value GBK cannot write (from a UTF-16 file) to as
// many bytes of UTF-8.
std::string CutValue(const std::string& value) {
  try {
    return GbkToUtf8(CutGbk(Utf8ToGbk(value)));
  } catch (const EncodingError&) {
    size_t end = kMaxValueBytes;
    while (end > 0 && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80) --end;
    return value.substr(0, end);
  }
}

}  // namespace

PrivateProfile PrivateProfile::Load(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return Parse(bytes);
}

PrivateProfile PrivateProfile::Parse(std::string_view bytes) {
  const bool utf16 = bytes.starts_with(kUtf16LeMark);
  std::string decoded;
  if (utf16) decoded = Utf16LeToUtf8(bytes.substr(kUtf16LeMark.size()));
  const std::string_view gbkText = utf16 ? std::string_view(decoded) : bytes;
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
      line = utf16 ? std::string(raw) : GbkToUtf8(raw);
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
    if (value.size() > kMaxValueBytes) value = CutValue(value);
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
