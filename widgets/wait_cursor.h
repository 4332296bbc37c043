// The hourglass over all of the program's windows while a WaitCursor lives.
// Close the scope before showing a box the user must be able to point at.
#pragma once

#include <QApplication>

namespace widgets {

class WaitCursor {
 public:
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace widgets
