// The real message boxes: icon, buttons, title, text and owner of each kind
// of box, and the answer that Ask returns. Each box is answered from a timer
// while it is open.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "widgets/desktop.h"

namespace widgets {

namespace {

struct SeenBox {
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  QString title;
  QString text;
  QWidget* owner = nullptr;
  QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;  // as set
};

// Once the box is open, notes what it shows and presses `answer`.
void AnswerNextBox(SeenBox& seen, QMessageBox::StandardButton answer) {
  QTimer::singleShot(0, [&seen, answer] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    seen = {box->icon(),          box->standardButtons(), box->windowTitle(),
            box->text(),          box->parentWidget(),
            box->defaultButton() ? box->standardButton(box->defaultButton()) : QMessageBox::NoButton};
    box->button(answer)->click();
  });
}

const QString kTitle = QStringLiteral("提示信息");
const QString kText = QStringLiteral("程序已经运行,请稍后！");

// Calls `method` of `desktop`; returns what Ask returned, true for the others.
bool Call(Desktop& desktop, const QString& method, QWidget* owner) {
  if (method == "Ask") return desktop.Ask(owner, kTitle, kText);
  if (method == "AskDefaultNo") return desktop.AskDefaultNo(owner, kTitle, kText);
  if (method == "ReportFailure")
    desktop.ReportFailure(owner, kTitle, kText);
  else
    desktop.Tell(owner, kTitle, kText);
  return true;
}

}  // namespace

class DesktopTest : public QObject {
  Q_OBJECT

 private slots:
  void Boxes_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<int>("answer");  // the button pressed
    QTest::addColumn<bool>("owned");
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("buttons");
    QTest::addColumn<bool>("result");
    const QString tell = "Tell", failure = "ReportFailure", ask = "Ask";
    const int ok = QMessageBox::Ok;
    const int yesNo = QMessageBox::Yes | QMessageBox::No;
    QTest::newRow("Tell without owner") << tell << ok << false << int(QMessageBox::Information) << ok << true;
    QTest::newRow("Tell owned") << tell << ok << true << int(QMessageBox::Information) << ok << true;
    QTest::newRow("ReportFailure owned") << failure << ok << true << int(QMessageBox::Critical) << ok << true;
    QTest::newRow("Ask answered Yes") << ask << int(QMessageBox::Yes) << true << int(QMessageBox::Information) << yesNo
                                      << true;
    QTest::newRow("Ask answered No") << ask << int(QMessageBox::No) << false << int(QMessageBox::Information) << yesNo
                                     << false;
    QTest::newRow("AskDefaultNo answered Yes") << "AskDefaultNo" << int(QMessageBox::Yes) << true
                                               << int(QMessageBox::Information) << yesNo << true;
    QTest::newRow("AskDefaultNo answered No") << "AskDefaultNo" << int(QMessageBox::No) << true
                                              << int(QMessageBox::Information) << yesNo << false;
  }

  void Boxes() {
    QFETCH(QString, method);
    QFETCH(int, answer);
    QFETCH(bool, owned);
    QFETCH(int, icon);
    QFETCH(int, buttons);
    QFETCH(bool, result);
    QWidget window;
    QWidget* owner = owned ? &window : nullptr;
    SystemDesktop desktop;
    SeenBox seen;
    AnswerNextBox(seen, QMessageBox::StandardButton(answer));
    QCOMPARE(Call(desktop, method, owner), result);
    QCOMPARE(int(seen.icon), icon);
    QCOMPARE(int(seen.buttons), buttons);
    QCOMPARE(seen.title, kTitle);
    QCOMPARE(seen.text, kText);
    QCOMPARE(seen.owner, owner);
    if (method == "AskDefaultNo") QCOMPARE(seen.defaultButton, QMessageBox::No);
  }
};

}  // namespace widgets

QTEST_MAIN(widgets::DesktopTest)
#include "desktop_test.moc"
