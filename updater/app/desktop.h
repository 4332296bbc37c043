// What the updater's window asks of the user and the desktop besides its own
// widgets: message boxes and the browser. Behind an interface so that window
// tests answer the boxes themselves instead of blocking on them.
#pragma once

#include <QString>

class QWidget;

namespace updater {

class Desktop {
 public:
  virtual ~Desktop() = default;
  // Shows `text` under `title` with the information icon and an OK button,
  // modal to `owner` (nullptr: no owner), and returns once it is closed.
  virtual void Tell(QWidget* owner, const QString& title, const QString& text) = 0;
  // Asks `text` under `title` with the information icon and the buttons Yes
  // and No. Returns true only for Yes.
  virtual bool Ask(QWidget* owner, const QString& title, const QString& text) = 0;
  // Opens `url` in the user's browser; a failure is not reported.
  virtual void OpenLink(const QString& url) = 0;
};

// The real thing: QMessageBox and QDesktopServices.
class SystemDesktop : public Desktop {
 public:
  void Tell(QWidget* owner, const QString& title, const QString& text) override;
  bool Ask(QWidget* owner, const QString& title, const QString& text) override;
  void OpenLink(const QString& url) override;
};

}  // namespace updater
