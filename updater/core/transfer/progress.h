// Progress accounting of downloads, behind the window's two bars:
//   - the per-file bar: range 0..expected size of the transfer in progress,
//     position = bytes received so far in it;
//   - the overall bar: range 0..100, position = `WorkDone` + the credit of
//     the transfer in progress.
// Every finished transfer of known size credits 15 units, so the overall bar
// fills after seven transfers and then stays at 100. A transfer without a
// known size shows no per-file progress and credits nothing.
//
// The downloader raises the three transfer events; ProgressAccounting turns
// them into bar positions and tells its observer. Nothing here throws, except
// what the observer throws.
#pragma once

#include <cstdint>

namespace updater {

// The transfer events of a download, raised for every answer body read
// (error answers included): begin with the announced size (0 when none is
// announced), progress after each block with the count received so far, end
// when the body is complete or its reading breaks off. A body sent in chunks
// is a transfer per chunk, each begun with the chunk's size. An empty body
// raises none.
class TransferEvents {
 public:
  virtual ~TransferEvents() = default;
  virtual void TransferBegun(std::int64_t expected) = 0;
  virtual void TransferProgressed(std::int64_t countSoFar) = 0;
  virtual void TransferEnded() = 0;
  // Raised at short intervals while a request waits for its connection, its
  // answer or more bytes, and while a body that raises no transfer events
  // (a signature) arrives.
  virtual void Waiting() = 0;
};

// What the window implements to show the accounting.
class ProgressObserver {
 public:
  virtual ~ProgressObserver() = default;
  // The per-file bar has a new range 0..maximum or a new position.
  virtual void FileBarChanged(std::int64_t maximum, std::int64_t position) = 0;
  // The overall bar (range 0..100) has a new position.
  virtual void OverallBarChanged(int position) = 0;
  // Called after each progress step: let the window handle its pending
  // events (repaint, timer, clicks) before the download goes on.
  virtual void ProcessPendingEvents() = 0;
};

class ProgressAccounting : public TransferEvents {
 public:
  static constexpr int kOverallMaximum = 100;
  static constexpr int kUnitsPerTransfer = 15;

  // `observer` may be null; otherwise it must outlive this object.
  explicit ProgressAccounting(ProgressObserver* observer = nullptr) : observer_(observer) {}

  void TransferBegun(std::int64_t expected) override;
  void TransferProgressed(std::int64_t countSoFar) override;
  void TransferEnded() override;
  // Lets the observer handle its pending events; the bars stay as they are.
  void Waiting() override;

  // Sets WorkScale, WorkDone and the credit of the transfer in progress to
  // zero (the update run does this before its downloads). The bars keep their
  // positions.
  void Reset();
  // Puts the overall bar at `position`, clamped to 0..100, without touching
  // WorkDone.
  void SetOverallPosition(int position);

  double WorkScale() const { return workScale_; }
  std::int64_t WorkDone() const { return workDone_; }
  std::int64_t FileBarPosition() const { return filePosition_; }
  int OverallBarPosition() const { return overallPosition_; }

 private:
  std::int64_t CreditOfFilePosition() const;

  ProgressObserver* observer_;
  double workScale_ = 0;
  std::int64_t workDone_ = 0;
  std::int64_t fileMaximum_ = 0;
  std::int64_t filePosition_ = 0;
  int overallPosition_ = 0;
};

}  // namespace updater
