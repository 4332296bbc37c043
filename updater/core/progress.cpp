#include "updater/core/progress.h"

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
  return RoundHalfEven(static_cast<double>(file_position_) * work_scale_);
}

void ProgressAccounting::TransferBegun(std::int64_t expected) {
  if (expected > 0) {
    file_maximum_ = expected;
    work_scale_ = static_cast<double>(kUnitsPerTransfer) / static_cast<double>(expected);
  } else {
    // No announced size: the bar's range is empty, so its position clamps to
    // 0 and the transfer credits nothing; WorkScale is left as it was.
    file_maximum_ = 0;
  }
  file_position_ = std::clamp<std::int64_t>(file_position_, 0, file_maximum_);
  if (observer_) observer_->FileBarChanged(file_maximum_, file_position_);
}

void ProgressAccounting::TransferProgressed(std::int64_t countSoFar) {
  file_position_ = std::clamp<std::int64_t>(countSoFar, 0, file_maximum_);
  if (observer_) observer_->FileBarChanged(file_maximum_, file_position_);
  const std::int64_t overall = std::clamp<std::int64_t>(work_done_ + CreditOfFilePosition(), 0, kOverallMaximum);
  SetOverallPosition(static_cast<int>(overall));
  if (observer_) observer_->ProcessPendingEvents();
}

void ProgressAccounting::TransferEnded() {
  work_done_ += CreditOfFilePosition();
  file_position_ = 0;
  if (observer_) observer_->FileBarChanged(file_maximum_, file_position_);
}

void ProgressAccounting::Reset() {
  // With WorkScale at 0 the transfer in progress, if any, credits nothing more.
  work_scale_ = 0;
  work_done_ = 0;
}

void ProgressAccounting::SetOverallPosition(int position) {
  overall_position_ = std::clamp(position, 0, kOverallMaximum);
  if (observer_) observer_->OverallBarChanged(overall_position_);
}

void ProgressAccounting::Waiting() {
  if (observer_) observer_->ProcessPendingEvents();
}

}  // namespace updater
