#include "stockimport/core/db/named_params.h"

#include "common/text/ascii.h"
#include "stockimport/core/errors.h"

namespace stockimport::db {
namespace {

bool IsNameChar(char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_';
}

}  // namespace

PositionalSql ToPositional(std::string_view sql) {
  PositionalSql out;
  out.sql.reserve(sql.size());
  char quote = 0;  // the quote character we are inside of, or 0
  for (size_t i = 0; i < sql.size(); ++i) {
    char ch = sql[i];
    if (quote != 0) {
      // A doubled quote inside a literal closes and reopens it, which this
      // toggling handles without a special case.
      if (ch == quote) quote = 0;
      out.sql += ch;
    } else if (ch == '\'' || ch == '"') {
      quote = ch;
      out.sql += ch;
    } else if (ch == ':' && i + 1 < sql.size() && sql[i + 1] == ':') {
      out.sql += "::";
      ++i;
    } else if (ch == ':' && i + 1 < sql.size() && IsNameChar(sql[i + 1])) {
      size_t end = i + 1;
      while (end < sql.size() && IsNameChar(sql[end])) ++end;
      out.names.emplace_back(sql.substr(i + 1, end - i - 1));
      out.sql += '?';
      i = end - 1;
    } else {
      out.sql += ch;
    }
  }
  return out;
}

std::string PlainIdentifier(std::string_view name) {
  bool plain = !name.empty();
  for (char ch : name) plain = plain && IsNameChar(ch);
  if (!plain) throw DatabaseError("invalid identifier '" + std::string(name) + "'");
  return std::string(name);
}

std::vector<const Value*> BindOrder(const std::vector<std::string>& names, const Params& params) {
  std::vector<const Value*> values;
  values.reserve(names.size());
  for (const std::string& name : names) {
    const Value* found = nullptr;
    for (const auto& [key, value] : params) {
      if (common::EqualsIgnoringAsciiCase(key, name)) {
        found = &value;
        break;
      }
    }
    if (found == nullptr) throw DatabaseError("Parameter '" + name + "' not found");
    values.push_back(found);
  }
  return values;
}

}  // namespace stockimport::db
