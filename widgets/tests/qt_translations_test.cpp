// InstallQtTranslations: Qt's own button words in Chinese, from the installed
// translations on Linux and from the ones carried inside on Windows.
#include <QCoreApplication>
#include <QLocale>
#include <QTest>

#include "widgets/qt_translations.h"

namespace widgets {

class QtTranslationsTest : public QObject {
  Q_OBJECT

 private slots:
  void ChineseButtonWords() {
    QVERIFY(InstallQtTranslations(*QCoreApplication::instance(), QLocale(QLocale::Chinese, QLocale::China)));
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "OK"), QStringLiteral("确定"));
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
  }
};

}  // namespace widgets

QTEST_MAIN(widgets::QtTranslationsTest)
#include "qt_translations_test.moc"
