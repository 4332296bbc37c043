// The real message boxes: icon, buttons, title and text, and the answer that
// Ask returns. Each box is answered from a timer while it is open.
#include <QAbstractButton>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include "updater/app/desktop.h"

namespace updater {

namespace {

struct SeenBox {
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  QString title;
  QString text;
};

// Once the box is open, notes what it shows and presses `answer`.
void AnswerNextBox(SeenBox& seen, QMessageBox::StandardButton answer) {
  QTimer::singleShot(0, [&seen, answer] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    seen = {box->icon(), box->standardButtons(), box->windowTitle(), box->text()};
    box->button(answer)->click();
  });
}

}  // namespace

class DesktopTest : public QObject {
  Q_OBJECT

 private slots:
  void tellShowsAnInformationBoxWithOk() {
    SystemDesktop desktop;
    SeenBox seen;
    AnswerNextBox(seen, QMessageBox::Ok);
    desktop.Tell(nullptr, QStringLiteral("提示信息"), QStringLiteral("程序已经运行,请稍后！"));
    QCOMPARE(seen.icon, QMessageBox::Information);
    QCOMPARE(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(seen.title, QStringLiteral("提示信息"));
    QCOMPARE(seen.text, QStringLiteral("程序已经运行,请稍后！"));
  }

  void askReturnsTrueOnlyForYes_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("result");
    QTest::newRow("Yes") << int(QMessageBox::Yes) << true;
    QTest::newRow("No") << int(QMessageBox::No) << false;
  }

  void askReturnsTrueOnlyForYes() {
    QFETCH(int, answer);
    QFETCH(bool, result);
    SystemDesktop desktop;
    SeenBox seen;
    AnswerNextBox(seen, QMessageBox::StandardButton(answer));
    QCOMPARE(desktop.Ask(nullptr, QStringLiteral("系统提示"), QStringLiteral("是否继续？")), result);
    QCOMPARE(seen.icon, QMessageBox::Information);
    QCOMPARE(seen.buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(seen.title, QStringLiteral("系统提示"));
  }
};

}  // namespace updater

QTEST_MAIN(updater::DesktopTest)
#include "desktop_test.moc"
