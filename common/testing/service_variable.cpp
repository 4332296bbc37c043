#include "common/testing/service_variable.h"

#include <cstdlib>
#include <stdexcept>

namespace common::test_support {

std::string ServiceVariable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0')
    throw std::runtime_error(std::string(name) +
                             " is not set: start the test services (scripts/services) and source their env file");
  return value;
}

}  // namespace common::test_support
