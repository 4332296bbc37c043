#include "widgets/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace widgets {

void InstallQtTranslations(QCoreApplication& app) { InstallQtTranslations(app, QLocale::system()); }

bool InstallQtTranslations(QCoreApplication& app, const QLocale& locale) {
  // Owned by the application, so it lives as long as the words are shown.
  auto* qtWords = new QTranslator(&app);
  for (const QString& folder :
       {QLibraryInfo::path(QLibraryInfo::TranslationsPath), QStringLiteral(":/qt-translations")}) {
    if (qtWords->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
      QCoreApplication::installTranslator(qtWords);
      return true;
    }
  }
  delete qtWords;
  return false;
}

}  // namespace widgets
