// The updater's start: a second updater is refused with its message while
// the first holds the lock, and let through once the lock is free.
#include <QTest>

#include "updater/app/entry.h"
#include "updater/tests/test_support.h"
#include "widgets/tests/recording_desktop.h"

namespace updater {

using widgets::RecordingDesktop;

class EntryTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // Locks of our own, apart from any updater running on this machine.
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(locks_.Path().string()));
  }

  void SecondStartIsRefusedWithItsMessage() {
    const SingleInstance first(kInstanceName);
    RecordingDesktop desktop;
    QVERIFY(!RefusedAsSecondInstance(first, desktop));
    QVERIFY(desktop.calls.empty());

    const SingleInstance second(kInstanceName);
    QVERIFY(RefusedAsSecondInstance(second, desktop));
    QCOMPARE(desktop.Lines(), QStringList{QStringLiteral("tell 提示信息|程序已经运行,请稍后！")});
    QVERIFY(desktop.calls[0].owner == nullptr);
  }

  void StartAfterTheFirstEndedIsLetThrough() {
    { const SingleInstance earlier(kInstanceName); }
    const SingleInstance later(kInstanceName);
    RecordingDesktop desktop;
    QVERIFY(!RefusedAsSecondInstance(later, desktop));
    QVERIFY(desktop.calls.empty());
  }

 private:
  test_support::TempFolder locks_;
};

}  // namespace updater

QTEST_MAIN(updater::EntryTest)
#include "entry_test.moc"
