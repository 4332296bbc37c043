// QlUpdate: the outpatient-charging installation's online updater. Only one
// updater runs at a time; the window works in the folder of this program,
// against the update folder of the built-in SupportSite, trusting only the
// built-in UpdatePublicKey. No command line is read.
#include <QApplication>
#include <exception>

#include "build_settings.h"
#include "common/platform/system.h"
#include "updater/app/entry.h"
#include "updater/app/tfmain.h"
#include "updater/core/process/single_instance.h"
#include "widgets/desktop.h"
#include "widgets/qt_translations.h"

int main(int argc, char** argv) {
  // Only the program's own name goes to Qt: the updater takes no arguments.
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  widgets::InstallQtTranslations(app);
  app.setWindowIcon(QIcon(QStringLiteral(":/qlupdate/qlupdate.png")));

  widgets::SystemDesktop desktop;
  // Held until the process ends.
  const updater::SingleInstance instance(updater::kInstanceName);
  if (updater::RefusedAsSecondInstance(instance, desktop)) return 0;

  // The task-bar text. (The display name would be appended to every window
  // caption on some platforms, so the application's name carries it.)
  QApplication::setApplicationName(QStringLiteral("门诊收费系统升级"));

  updater::WindowConfig config;
  try {
    config.appDir = common::ProgramFolder();
  } catch (const std::exception& error) {
    desktop.ReportFailure(nullptr, QApplication::applicationName(), QString::fromStdString(error.what()));
    return 1;
  }
  config.supportSite = build_settings::kSupportSite;
  config.publicKey = updater::PublicKey::Parse(build_settings::kUpdatePublicKey);
  updater::SystemProgramControl programs;
  updater::TFmain Fmain(config, programs, desktop);
  Fmain.exec();
  return 0;
}
