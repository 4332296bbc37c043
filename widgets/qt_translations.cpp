#include "widgets/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace widgets {

void InstallQtTranslations(QCoreApplication& app) {
  // Owned by the application, so it lives as long as the words are shown.
  auto* qtWords = new QTranslator(&app);
  if (qtWords->load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(qtWords);
  else
    delete qtWords;
}

}  // namespace widgets
