// What a window asks of the user and the desktop besides its own widgets:
// message boxes, questions and the browser. Windows take a Desktop so that
// their tests record the boxes (RecordingDesktop) instead of answering real
// ones.
//
// Every box is modal to `owner` (nullptr: no owner) and the call returns once
// the user has closed it.
#pragma once

#include <QString>

class QWidget;

namespace widgets {

class Desktop {
 public:
  virtual ~Desktop() = default;
  // Shows `text` under `title` with the information icon and an OK button.
  virtual void Tell(QWidget* owner, const QString& title, const QString& text) = 0;
  // Shows `text` under `title` with the critical icon and an OK button: a
  // failure the program did not expect.
  virtual void ReportFailure(QWidget* owner, const QString& title, const QString& text) = 0;
  // Asks `text` under `title` with the information icon and the buttons Yes
  // and No. Returns true only for Yes.
  virtual bool Ask(QWidget* owner, const QString& title, const QString& text) = 0;
  // As Ask, with No as the default button (Enter and Escape answer No): for
  // a question whose Yes does what the user may regret.
  virtual bool AskDefaultNo(QWidget* owner, const QString& title, const QString& text) = 0;
  // Opens `url` in the user's browser; a failure is not reported.
  virtual void OpenLink(const QString& url) = 0;
};

// The real thing: QMessageBox and QDesktopServices.
class SystemDesktop final : public Desktop {
 public:
  void Tell(QWidget* owner, const QString& title, const QString& text) override;
  void ReportFailure(QWidget* owner, const QString& title, const QString& text) override;
  bool Ask(QWidget* owner, const QString& title, const QString& text) override;
  bool AskDefaultNo(QWidget* owner, const QString& title, const QString& text) override;
  void OpenLink(const QString& url) override;
};

}  // namespace widgets
