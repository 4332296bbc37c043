#include "stockimport/core/db/database.h"

#include <optional>

#include "common/text/ascii.h"
#include "common/text/number_text.h"
#include "stockimport/core/errors.h"

namespace stockimport::db {

std::string Field::AsText() const {
  if (const double* number = std::get_if<double>(&value_)) return common::ShortestDecimalText(*number);
  if (const std::string* text = std::get_if<std::string>(&value_)) return *text;
  return std::string();
}

double Field::AsFloat() const {
  if (IsNull()) return 0.0;
  if (const double* number = std::get_if<double>(&value_)) return *number;
  const std::string& text = std::get<std::string>(value_);
  std::optional<double> value = common::ParseDecimal(text);
  if (!value) throw ConversionError("'" + text + "' is not a valid floating point value");
  return *value;
}

const Field& Result::At(size_t row, std::string_view column) const {
  for (size_t i = 0; i < columns_.size(); ++i)
    if (common::EqualsIgnoringAsciiCase(columns_[i], column)) return rows_.at(row).at(i);
  throw DatabaseError("Field '" + std::string(column) + "' not found");
}

}  // namespace stockimport::db
