#include "updater/core/transfer/progress.h"

#include <algorithm>
#include <cmath>

namespace updater {

namespace {

// Nearest integer, an exact half to the even neighbour (2.5 -> 2, 7.5 -> 8).
std::int64_t RoundHalfEven(double value) {
  const double floor = std::floor(value);
  const double fraction = value - floor;
  auto result = static_cast<std::int64_t>(floor);
  if (fraction > 0.5 || (fraction == 0.5 && result % 2 != 0)) ++result;
  return result;
}

}  // namespace

std::int64_t ProgressAccounting::CreditOfFilePosition() const {
  return RoundHalfEven(static_cast<double>(filePosition_) * workScale_);
}

void ProgressAccounting::TransferBegun(std::int64_t expected) {
  if (expected > 0) {
    fileMaximum_ = expected;
    workScale_ = static_cast<double>(kUnitsPerTransfer) / static_cast<double>(expected);
  } else {
    // No announced size: the bar's range is empty, so its position clamps to
    // 0 and the transfer credits nothing; WorkScale is left as it was.
    fileMaximum_ = 0;
  }
  filePosition_ = std::clamp<std::int64_t>(filePosition_, 0, fileMaximum_);
  if (observer_) observer_->FileBarChanged(fileMaximum_, filePosition_);
}

void ProgressAccounting::TransferProgressed(std::int64_t countSoFar) {
  filePosition_ = std::clamp<std::int64_t>(countSoFar, 0, fileMaximum_);
  if (observer_) observer_->FileBarChanged(fileMaximum_, filePosition_);
  const std::int64_t overall = std::clamp<std::int64_t>(workDone_ + CreditOfFilePosition(), 0, kOverallMaximum);
  SetOverallPosition(static_cast<int>(overall));
  if (observer_) observer_->ProcessPendingEvents();
}

void ProgressAccounting::TransferEnded() {
  workDone_ += CreditOfFilePosition();
  filePosition_ = 0;
  if (observer_) observer_->FileBarChanged(fileMaximum_, filePosition_);
}

void ProgressAccounting::Reset() {
  // With WorkScale at 0 the transfer in progress, if any, credits nothing more.
  workScale_ = 0;
  workDone_ = 0;
}

void ProgressAccounting::SetOverallPosition(int position) {
  overallPosition_ = std::clamp(position, 0, kOverallMaximum);
  if (observer_) observer_->OverallBarChanged(overallPosition_);
}

void ProgressAccounting::Waiting() {
  if (observer_) observer_->ProcessPendingEvents();
}

}  // namespace updater
