// StockImport: the clinic's batch import of stock information. Opens the one
// window on the clinic database found next to this program and runs it until
// the window closes. No command line is read.
#include <QApplication>
#include <exception>
#include <filesystem>

#include "common/platform/shell.h"
#include "common/platform/system.h"
#include "stockimport/app/tfpldr.h"
#include "stockimport/core/db/clinic_connection.h"
#include "widgets/desktop.h"
#include "widgets/qt_translations.h"

int main(int argc, char** argv) {
  // Only the program's own name goes to Qt: the tool takes no arguments.
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  widgets::InstallQtTranslations(app);
  widgets::SystemDesktop desktop;

  std::filesystem::path folder;
  try {
    folder = common::ProgramFolder();
  } catch (const std::exception& e) {
    desktop.ReportFailure(nullptr, QApplication::applicationName(), QString::fromStdString(e.what()));
    return 1;
  }
  stockimport::TFpldr Fpldr(
      folder, [](const std::filesystem::path& f) { return stockimport::db::ConnectClinicDatabase(f); },
      common::ShellOpen, desktop);
  // Without its database the window has nothing to offer; it has told the user.
  if (!Fpldr.IsConnected()) return 1;
  Fpldr.show();
  return app.exec();
}
