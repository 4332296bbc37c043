// stockimport-window-bench FOLDER WORKBOOK: one import through StockImport's
// window, for the benchmark of the window against stockimport-cli (run.sh).
// It opens the window on the clinic database of FOLDER, shows it, types the
// workbook's path, clicks "确定" and ends when the run has ended. Message
// boxes are printed instead of shown, with the status line and the time the
// click took. Exit 0 when the run committed, 1 otherwise.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "common/platform/shell.h"
#include "stockimport/app/tfpldr.h"
#include "stockimport/core/db/clinic_connection.h"
#include "stockimport/core/import/import_run.h"

namespace {

// Prints each box instead of waiting for the user to close it.
class PrintingDesktop final : public widgets::Desktop {
 public:
  void Tell(QWidget*, const QString& title, const QString& text) override { Print(title, text); }
  void ReportFailure(QWidget*, const QString& title, const QString& text) override { Print(title, text); }
  bool Ask(QWidget*, const QString& title, const QString& text) override {
    Print(title, text);
    return false;
  }
  bool AskDefaultNo(QWidget* owner, const QString& title, const QString& text) override {
    return Ask(owner, title, text);
  }
  void OpenLink(const QString&) override {}
  bool committed = false;

 private:
  void Print(const QString& title, const QString& text) {
    std::printf("box %s|%s\n", title.toUtf8().constData(), text.toUtf8().constData());
    committed = committed || text == QString::fromUtf8(stockimport::kMessageCommitted);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: stockimport-window-bench FOLDER WORKBOOK\n");
    return 64;
  }
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  PrintingDesktop desktop;
  const std::filesystem::path folder(argv[1]);
  stockimport::TFpldr window(
      folder, [](const std::filesystem::path& f) { return stockimport::db::ConnectClinicDatabase(f); },
      common::ShellOpen, desktop);
  if (!window.IsConnected()) return 1;
  window.show();
  QApplication::processEvents();
  window.findChild<QLineEdit*>("excel")->setText(QString::fromLocal8Bit(argv[2]));
  const auto start = std::chrono::steady_clock::now();
  window.findChild<QPushButton*>("RzBitBtn1")->click();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("status %s\nclick %.2f s\n", window.findChild<QLabel*>("RzURLLabel1")->text().toUtf8().constData(),
              took.count());
  return desktop.committed ? 0 : 1;
}
