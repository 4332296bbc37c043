// The settings of the test services (PostgreSQL, nginx), which
// `scripts/services start DIR` writes to DIR/env for the tests to read from
// their environment.
#pragma once

#include <string>

namespace common::test_support {

// Returns the value of the environment variable `name`. Throws
// std::runtime_error, naming the variable, when it is unset or empty: a test
// whose service is missing fails instead of skipping, as the test environment
// always sets them.
std::string ServiceVariable(const char* name);

}  // namespace common::test_support
