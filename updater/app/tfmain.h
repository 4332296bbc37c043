// TFmain: the updater's one window, `Fmain`. It shows the installed release
// beside the latest one on the maker's server, the welcome text, the two
// progress bars and the buttons "升级", "运行软件", "升级说明" and "退出".
// The layout lives in Fmain.ui; this class turns the window's events into
// calls of the updater core and shows what the core reports.
//
// Life of the window:
//   - construction runs FormCreate: branding from "Setup.ini", installed
//     version ("Zuzorivu.dll") and date ("ZAdede.exe"), UpdateUrl; "升级" and
//     "升级说明" start hidden; Timer1 ticks every second from here on;
//   - the first show runs FormShow, the server check, before the window
//     appears; a failed check tells the user and closes the way to the update
//     for the rest of the window's life;
//   - each tick of Timer1 reveals "升级" and "升级说明" while the update is
//     open;
//   - "升级" asks for confirmation, runs the update and closes the window;
//     "退出" and the close box close it. Closing ends the modal run (exec).
//
// Phases. The window is in one phase at a time, entered through Enter():
//   created   FormCreate has run; the server check has not begun;
//   checking  the server check (FormShow, inside the first showEvent, with
//             its message box) is under way;
//   open      the check succeeded: the update may run;
//   updating  the update run (RzBitBtn1Click, with its closing message box)
//             is under way; when it ends the window closes;
//   closed    the check failed: the update stays closed for the rest of
//             the window's life.
// The check runs once, whatever showEvent comes again.
//
// Re-entrancy. Every download lets the window handle its pending events (so
// it repaints and its buttons work while the check or the run is under
// way), and so does a message box; a handler can therefore run inside
// another one. What each handler does in each phase (the window's test
// holds the same table):
//
//   handler           created  checking  open     updating  closed
//   tick of Timer1    reveals  -         reveals  reveals   -
//   "升级"            -        -         runs     -         -
//   "运行软件"        starts   starts    starts   -         starts
//   "升级说明"        opens    opens     opens    opens     opens
//   "退出", close box -        later     closes   goes on   closes
//
//   - created: the window is not on the screen yet, so there is nothing to
//     close; no event loop runs before the first show, so in practice no
//     handler comes in at all;
//   - reveals: shows and enables "升级" and "升级说明" (UpdateEnabled is set
//     from creation on); never during the check, so that an update run
//     never starts on a manifest that has not been checked;
//   - runs: asks for confirmation, runs the update and closes the window;
//     refused in every other phase, so a second run never starts inside the
//     first;
//   - "运行软件" is refused during the run: the run has stopped ZAdede.exe
//     and is about to replace it (a program started from it would hold the
//     file), and it starts it itself at its end when "升级后自动启动软件"
//     is ticked;
//   - later: the close request is kept and takes effect once the check has
//     ended and said what it had to say;
//   - goes on: the window stays open, with its progress, and adds a line to
//     the memo (once) saying that the update goes on; the run closes the
//     window when it ends;
//   - the site links and the check box work in every phase (the run reads
//     the box when ZAdede.exe's turn comes).
//
// Message boxes and the browser go through `Desktop`; stopping and starting
// programs and opening files go through `ProgramControl`. Both must outlive
// the window.
#pragma once

#include <QDialog>
#include <QString>
#include <filesystem>
#include <memory>
#include <string>

#include "updater/core/install/program_control.h"
#include "updater/core/transfer/progress.h"
#include "updater/core/check/update_source.h"
#include "widgets/desktop.h"

class QTimer;
namespace Ui {
class TFmain;
}

namespace updater {

struct WindowConfig {
  std::filesystem::path appDir;  // the installation folder
  std::string supportSite;       // the maker's site, "http://host" without path
  PublicKey publicKey;           // the maker's minisign public key
  HttpOptions http;
};

class TFmain : public QDialog, private ProgressObserver {
  Q_OBJECT

 public:
  TFmain(WindowConfig config, ProgramControl& programs, widgets::Desktop& desktop, QWidget* parent = nullptr);
  ~TFmain() override;

  const std::filesystem::path& AppDir() const { return AppDir_; }
  const std::string& UpdateUrl() const { return UpdateUrl_; }
  bool UpdateEnabled() const { return phase_ != Phase::kClosed; }

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FormCreate();
  void FormShow();
  void Timer1Timer();
  void RzBitBtn1Click();  // "升级": the update run
  void RzBitBtn2Click();  // "运行软件"
  void RzBitBtn3Click();  // "升级说明"
  void RzBitBtn4Click();  // "退出"

  // ProgressObserver: the core's accounting of the HTTP client's transfer
  // events (IdHTTP1WorkBegin, IdHTTP1Work, IdHTTP1WorkEnd) moves the bars.
  void FileBarChanged(std::int64_t maximum, std::int64_t position) override;
  void OverallBarChanged(int position) override;
  void ProcessPendingEvents() override;

  enum class Phase { kCreated, kChecking, kOpen, kUpdating, kClosed };
  // Moves the window to `phase`, and does what the window does on entering
  // it: a close requested during the check takes effect once it has ended.
  void Enter(Phase phase);

  UpdateSource Source() const;
  void Terminate();
  void ApplyLook();
  void PaintBackdrop(QWidget* panel);

  std::unique_ptr<Ui::TFmain> ui_;
  QTimer* Timer1;
  WindowConfig config_;
  ProgramControl& programs_;
  widgets::Desktop& desktop_;
  ProgressAccounting progress_;

  std::filesystem::path AppDir_;
  std::string UpdateUrl_;
  Phase phase_ = Phase::kCreated;
  // A close came in a phase that keeps the window open (checking, updating).
  bool closeRequested_ = false;
};

}  // namespace updater
