// RecordingDesktop: the Desktop of window tests. It shows nothing, answers
// every question with `answer`, and records each call in order with what
// the user would have seen.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "widgets/desktop.h"

namespace widgets {

class RecordingDesktop : public Desktop {
 public:
  struct Call {
    // "tell <title>|<text>", "fail <title>|<text>", "ask <title>|<text>",
    // "ask-no <title>|<text>" (AskDefaultNo) or "link <url>": the kind of
    // call stands for its icon and buttons.
    QString line;
    const QWidget* owner;  // the box's owner; nullptr for none and for links
    bool waitCursor;       // the wait cursor was up during the call
  };

  // Records into its own log only.
  RecordingDesktop();
  // Also appends each call's line to `log`, which other recorders of the
  // test may share, so that one log holds everything in order.
  explicit RecordingDesktop(QStringList& log);
  RecordingDesktop(const RecordingDesktop&) = delete;
  RecordingDesktop& operator=(const RecordingDesktop&) = delete;

  void Tell(QWidget* owner, const QString& title, const QString& text) override;
  void ReportFailure(QWidget* owner, const QString& title, const QString& text) override;
  bool Ask(QWidget* owner, const QString& title, const QString& text) override;
  bool AskDefaultNo(QWidget* owner, const QString& title, const QString& text) override;
  void OpenLink(const QString& url) override;

  // The lines of all calls so far.
  QStringList Lines() const;

  std::vector<Call> calls;
  bool answer = true;  // what Ask and AskDefaultNo return

 private:
  void Record(const QWidget* owner, const QString& line);

  QStringList* sharedLog_;
};

}  // namespace widgets
