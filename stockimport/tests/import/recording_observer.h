// RecordingObserver: the ImportObserver of the import-run tests. It records
// every status text in order, whether the run started, its rows ended and
// the run ended, the progress range, the number of steps and each question
// whether to import a worksheet again (answered with `importAgain`).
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
  void RunEnded() override { ended = true; }

  std::vector<std::string> statuses;
  bool started = false, rowsEnded = false, ended = false;
  std::size_t range = 0;
  int steps = 0;
  std::vector<ImportRecord> asked;  // each ImportAgain question
  bool importAgain = false;         // its answer
};

}  // namespace stockimport::test_support
