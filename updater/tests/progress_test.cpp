#include "updater/core/transfer/progress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace updater {
namespace {

class RecordingObserver : public ProgressObserver {
 public:
  void FileBarChanged(std::int64_t maximum, std::int64_t position) override {
    calls.push_back("file " + std::to_string(maximum) + " " + std::to_string(position));
  }
  void OverallBarChanged(int position) override { calls.push_back("overall " + std::to_string(position)); }
  void ProcessPendingEvents() override { calls.push_back("pump"); }
  std::vector<std::string> calls;
};

void CompleteTransfer(ProgressAccounting& progress, std::int64_t size) {
  progress.TransferBegun(size);
  progress.TransferProgressed(size);
  progress.TransferEnded();
}

TEST(ProgressTest, CreditRoundsHalfToEven) {
  ProgressAccounting progress;
  progress.TransferBegun(30);
  EXPECT_DOUBLE_EQ(progress.WorkScale(), 0.5);
  struct Step {
    std::int64_t count;
    int overall;
  } steps[] = {{5, 2}, {15, 8}, {21, 10}, {30, 15}};
  for (const Step& step : steps) {
    progress.TransferProgressed(step.count);
    EXPECT_EQ(progress.FileBarPosition(), step.count) << step.count;
    EXPECT_EQ(progress.OverallBarPosition(), step.overall) << step.count;
  }
  progress.TransferEnded();
  EXPECT_EQ(progress.WorkDone(), 15);
  EXPECT_EQ(progress.FileBarPosition(), 0);
}

TEST(ProgressTest, PositionsAreClampedToTheBars) {
  ProgressAccounting progress;
  progress.TransferBegun(100);
  progress.TransferProgressed(250);  // more than announced: the bar stops at its end
  EXPECT_EQ(progress.FileBarPosition(), 100);
  EXPECT_EQ(progress.OverallBarPosition(), 15);
  progress.TransferEnded();
  EXPECT_EQ(progress.WorkDone(), 15);
}

TEST(ProgressTest, SevenTransfersFillTheOverallBarForGood) {
  ProgressAccounting progress;
  for (int i = 0; i < 7; ++i) CompleteTransfer(progress, 1000 + i);
  EXPECT_EQ(progress.WorkDone(), 105);
  EXPECT_EQ(progress.OverallBarPosition(), 100);
  progress.TransferBegun(10);
  progress.TransferProgressed(5);
  EXPECT_EQ(progress.OverallBarPosition(), 100);
}

TEST(ProgressTest, ABodyWithoutLengthCreditsNothing) {
  RecordingObserver observer;
  ProgressAccounting progress(&observer);
  CompleteTransfer(progress, 40);  // leaves WorkScale at 15/40
  progress.TransferBegun(0);
  EXPECT_DOUBLE_EQ(progress.WorkScale(), 15.0 / 40);
  EXPECT_EQ(observer.calls.back(), "file 0 0");
  progress.TransferProgressed(5000);
  EXPECT_EQ(progress.FileBarPosition(), 0);
  EXPECT_EQ(progress.OverallBarPosition(), 15);
  progress.TransferEnded();
  EXPECT_EQ(progress.WorkDone(), 15);
}

TEST(ProgressTest, ABrokenTransferKeepsItsPartialCredit) {
  ProgressAccounting progress;
  progress.TransferBegun(30);
  progress.TransferProgressed(15);
  progress.TransferEnded();
  EXPECT_EQ(progress.WorkDone(), 8);
}

TEST(ProgressTest, ResetZeroesTheAccountingButNotTheBars) {
  ProgressAccounting progress;
  CompleteTransfer(progress, 10);
  CompleteTransfer(progress, 10);
  EXPECT_EQ(progress.WorkDone(), 30);
  progress.SetOverallPosition(0);
  EXPECT_EQ(progress.WorkDone(), 30);
  progress.Reset();
  EXPECT_EQ(progress.WorkDone(), 0);
  EXPECT_EQ(progress.WorkScale(), 0);
  progress.SetOverallPosition(250);
  EXPECT_EQ(progress.OverallBarPosition(), 100);
}

TEST(ProgressTest, TheObserverSeesEveryStepAndPumpsAfterEachProgress) {
  RecordingObserver observer;
  ProgressAccounting progress(&observer);
  progress.TransferBegun(30);
  progress.TransferProgressed(15);
  progress.TransferEnded();
  EXPECT_EQ(observer.calls, (std::vector<std::string>{"file 30 0", "file 30 15", "overall 8", "pump", "file 30 0"}));
}

}  // namespace
}  // namespace updater
