// The most memory the test program held through operator new while a meter
// ran, above what it held when the meter started: a reader's memory bounded
// in a test without timing anything. The program's operator new and delete
// are replaced (allocation_meter.cpp) to count it.
#pragma once

#include <cstddef>

namespace stockimport::workbook::test_support {

class AllocationMeter {
 public:
  AllocationMeter();
  // The peak of the bytes held, less those held when the meter started.
  size_t PeakBytes() const;

 private:
  size_t start_;
};

}  // namespace stockimport::workbook::test_support
