// A property a fuzz target checks beyond "no crash": when it does not hold,
// the program aborts, and libFuzzer (or the replay) keeps the input as a
// finding, just as for a crash.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace fuzz {

[[noreturn]] inline void CheckFailed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: property does not hold: %s\n", file, line, condition);
  std::abort();
}

}  // namespace fuzz

#define FUZZ_CHECK(condition) ((condition) ? void(0) : ::fuzz::CheckFailed(#condition, __FILE__, __LINE__))
