#include "stockimport/core/import/cents.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace stockimport {

double RoundToCents(double value) {
  if (!std::isfinite(value)) return value;
  // 15 significant digits in scientific form: "d.dddddddddddddde±x".
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.14e", std::fabs(value));
  std::string digits;
  digits += buf[0];
  digits.append(buf + 2, 14);
  int exponent = std::atoi(buf + 17);
  // Position in `digits` of the first digit after the cents.
  int cut = exponent + 1 + 2;
  if (cut < 0) return 0.0;
  if (cut >= static_cast<int>(digits.size())) return value;
  std::string kept = digits.substr(0, static_cast<size_t>(cut));
  bool roundUp = digits[static_cast<size_t>(cut)] >= '5';
  // kept holds the value in units of 0.01 (when cut == 0 it is empty: 0.00x).
  double cents = kept.empty() ? 0.0 : std::strtod(kept.c_str(), nullptr);
  if (roundUp) cents += 1.0;
  double rounded = cents / 100.0;
  // Read back through text, as "0.00" formatting and parsing would.
  std::snprintf(buf, sizeof buf, "%.2f", rounded);
  double result = std::strtod(buf, nullptr);
  return value < 0 ? -result : result;
}

}  // namespace stockimport
