// RecordingObserver: the ImportObserver of the import-run tests. It records
// every status text in order, whether the run started, its rows ended and
// the run ended, the progress range, the number of steps, each question
// whether to import a worksheet again (answered with `importAgain`) and each
// question whether to book despite its dates (answered with
// `bookDespiteDates`: Yes unless a test says otherwise, since the fixtures'
// dates fall into the past of the day the tests run on sooner or later, and
// only the tests that set the clock judge them).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "stockimport/core/import/import_run.h"

namespace stockimport::test_support {

class RecordingObserver : public ImportObserver {
 public:
  void StatusChanged(const std::string& text) override { statuses.push_back(text); }
  void RunStarted() override { started = true; }
  void ProgressRangeSet(std::size_t maximum) override { range = maximum; }
  void ProgressStepped() override { ++steps; }
  void RowsEnded() override { rowsEnded = true; }
  bool ImportAgain(const ImportRecord& earlier) override {
    asked.push_back(earlier);
    return importAgain;
  }
  bool BookDespiteDates(const std::vector<DateFinding>& findings) override {
    askedAboutDates.push_back(findings);
    return bookDespiteDates;
  }
  void RunEnded() override { ended = true; }

  std::vector<std::string> statuses;
  bool started = false, rowsEnded = false, ended = false;
  std::size_t range = 0;
  int steps = 0;
  std::vector<ImportRecord> asked;                        // each ImportAgain question
  bool importAgain = false;                               // its answer
  std::vector<std::vector<DateFinding>> askedAboutDates;  // each BookDespiteDates question
  bool bookDespiteDates = true;                           // its answer
};

}  // namespace stockimport::test_support
