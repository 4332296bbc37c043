#include "stockimport/core/workbook/xlsx_text.h"

#include <cmath>
#include <stdexcept>
#include <vector>

#include "common/text/unicode.h"
#include "common/time/day_date.h"
#include "stockimport/core/workbook/zip_archive.h"

namespace stockimport::workbook {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `count` digits at `at` of `text` as a number; none when they are not all digits.
std::optional<int> Digits(std::string_view text, size_t at, size_t count) {
  if (at > text.size() || text.size() - at < count) return std::nullopt;
  int value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (!IsDigit(text[i])) return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// "hh:mm:ss" with an optional fraction of a second at the start of `text`, as
// a fraction of a day; `rest` gets what follows.
std::optional<double> TimeOfDay(std::string_view text, std::string_view& rest) {
  auto hour = Digits(text, 0, 2);
  auto minute = Digits(text, 3, 2);
  auto second = Digits(text, 6, 2);
  if (!hour || !minute || !second || text[2] != ':' || text[5] != ':' || *hour > 24 || *minute > 59 || *second > 60)
    return std::nullopt;
  double seconds = *hour * 3600.0 + *minute * 60.0 + *second;
  size_t at = 8;
  if (at < text.size() && text[at] == '.') {
    double scale = 0.1;
    for (++at; at < text.size() && IsDigit(text[at]); ++at, scale /= 10) seconds += (text[at] - '0') * scale;
  }
  if (seconds > 86400) return std::nullopt;
  rest = text.substr(at);
  return seconds / 86400;
}

// A time zone designator: "Z", "+hh:mm", "-hh:mm" or nothing.
bool IsZoneOrNothing(std::string_view text) {
  if (text.empty() || text == "Z") return true;
  return text.size() == 6 && (text[0] == '+' || text[0] == '-') && Digits(text, 1, 2) && text[3] == ':' &&
         Digits(text, 4, 2);
}

}  // namespace

std::optional<std::string> ResolvePartTarget(std::string_view source, std::string_view target) {
  std::string normalTarget(target);
  for (char& c : normalTarget)
    if (c == '\\') c = '/';
  std::string joined;
  if (!normalTarget.empty() && normalTarget[0] == '/') {
    joined = normalTarget;
  } else {
    std::string normalSource = NormalPartName(source);
    size_t slash = normalSource.rfind('/');
    joined = (slash == std::string::npos ? std::string() : normalSource.substr(0, slash + 1)) + normalTarget;
  }
  std::vector<std::string> segments;
  size_t start = 0;
  while (start <= joined.size()) {
    size_t end = joined.find('/', start);
    if (end == std::string::npos) end = joined.size();
    std::string segment = joined.substr(start, end - start);
    if (segment == "..") {
      if (segments.empty()) return std::nullopt;
      segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(std::move(segment));
    }
    start = end + 1;
  }
  std::string part;
  for (const std::string& segment : segments) part += (part.empty() ? "" : "/") + segment;
  return part;
}

std::string RelationshipsPartOf(std::string_view part) {
  std::string normal = NormalPartName(part);
  size_t slash = normal.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : normal.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? normal : normal.substr(slash + 1);
  return folder + "_rels/" + name + ".rels";
}

std::optional<CellPosition> ParseCellReference(std::string_view reference) {
  size_t at = 0;
  uint32_t column = 0;
  while (at < reference.size() && at < 3) {
    char c = reference[at];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c < 'A' || c > 'Z') break;
    column = column * 26 + static_cast<uint32_t>(c - 'A' + 1);
    ++at;
  }
  if (at == 0 || column > kXlsxMaxColumns) return std::nullopt;
  auto row = ParseRowNumber(reference.substr(at));
  if (!row) return std::nullopt;
  return CellPosition{*row, column - 1};
}

std::optional<uint32_t> ParseRowNumber(std::string_view number) {
  if (number.empty() || number.size() > 7 || number[0] == '0') return std::nullopt;
  uint32_t row = 0;
  for (char c : number) {
    if (!IsDigit(c)) return std::nullopt;
    row = row * 10 + static_cast<uint32_t>(c - '0');
  }
  if (row > kXlsxMaxRows) return std::nullopt;
  return row - 1;
}

std::string DecodeEscapes(std::string_view text) {
  if (text.find("_x") == std::string_view::npos) return std::string(text);
  std::string decoded;
  std::u16string units;  // escaped units waiting to be joined into characters
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '_' && i + 7 <= text.size() && text[i + 1] == 'x' && text[i + 6] == '_') {
      int value = 0;
      bool hex = true;
      for (size_t k = i + 2; k < i + 6; ++k) {
        int digit = HexValue(text[k]);
        hex = hex && digit >= 0;
        value = value * 16 + digit;
      }
      if (hex) {
        units.push_back(static_cast<char16_t>(value));
        i += 7;
        continue;
      }
    }
    if (!units.empty()) {
      decoded += common::Utf16ToUtf8(units);
      units.clear();
    }
    decoded.push_back(text[i++]);
  }
  if (!units.empty()) decoded += common::Utf16ToUtf8(units);
  return decoded;
}

size_t Utf16Length(std::string_view text) {
  size_t units = 0;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) ++units;  // a character starts here
    if (byte >= 0xF0) ++units;           // four-byte characters take a surrogate pair
  }
  return units;
}

std::optional<CellValue> ParseIsoDateValue(std::string_view text) {
  CellValue value;
  std::string_view rest;
  if (!text.empty() && text[0] == 'T') text.remove_prefix(1);
  if (text.size() >= 8 && text[2] == ':') {
    auto time = TimeOfDay(text, rest);
    if (!time || !IsZoneOrNothing(rest)) return std::nullopt;
    value.kind = CellKind::kTime;
    value.number = *time;
    return value;
  }
  auto year = Digits(text, 0, 4);
  auto month = Digits(text, 5, 2);
  auto day = Digits(text, 8, 2);
  if (!year || !month || !day || text[4] != '-' || text[7] != '-' ||
      !common::IsValidDate(*year, *month, *day))
    return std::nullopt;
  try {
    value.number = common::ToDayDateTime({*year, *month, *day});
  } catch (const std::out_of_range&) {
    return std::nullopt;
  }
  value.kind = CellKind::kDate;
  if (text.size() == 10) return value;
  if (text[10] != 'T') return std::nullopt;
  auto time = TimeOfDay(text.substr(11), rest);
  if (!time || !IsZoneOrNothing(rest)) return std::nullopt;
  value.kind = CellKind::kDateTime;
  value.number += *time;
  return value;
}

}  // namespace stockimport::workbook
