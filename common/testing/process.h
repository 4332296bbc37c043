// Running programs from the tests and the test process's own memory, on
// every system. Each throws std::runtime_error when the system cannot do it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace common::test_support {

// Runs `argv[0]` (a path, or a name looked up in PATH) with the arguments that
// follow (UTF-8), its standard input and output on the null device, waits,
// and returns its exit code (-1 when a signal ended it). Under Wine it may
// also be a program of the host (minisign).
int RunProgram(const std::vector<std::string>& argv);

// Whether this program runs under Wine (a Windows program on a Linux host,
// whose file names and programs are the host's).
bool UnderWine();

// Peak resident memory of this process so far, in kB.
std::int64_t PeakResidentKb();

}  // namespace common::test_support
