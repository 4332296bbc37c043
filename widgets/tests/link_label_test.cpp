// LinkLabel: which mouse actions count as a click on the link.
#include <QSignalSpy>
#include <QTest>

#include "widgets/link_label.h"

namespace widgets {

class LinkLabelTest : public QObject {
  Q_OBJECT

 private slots:
  void Clicks_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<QPoint>("releasedAt");  // the press is at the label's centre
    QTest::addColumn<int>("clicks");
    QTest::newRow("left click") << int(Qt::LeftButton) << QPoint(50, 10) << 1;
    QTest::newRow("right click") << int(Qt::RightButton) << QPoint(50, 10) << 0;
    QTest::newRow("left press dragged off the label") << int(Qt::LeftButton) << QPoint(150, 10) << 0;
  }

  void Clicks() {
    QFETCH(int, button);
    QFETCH(QPoint, releasedAt);
    QFETCH(int, clicks);
    LinkLabel link;
    link.setText(QStringLiteral("点此查看错误的信息"));
    link.setGeometry(0, 0, 100, 20);
    link.show();
    QVERIFY(QTest::qWaitForWindowExposed(&link));
    QSignalSpy clicked(&link, &LinkLabel::Clicked);
    QTest::mousePress(&link, Qt::MouseButton(button), {}, link.rect().center());
    QTest::mouseRelease(&link, Qt::MouseButton(button), {}, releasedAt);
    QCOMPARE(clicked.size(), clicks);
  }
};

}  // namespace widgets

QTEST_MAIN(widgets::LinkLabelTest)
#include "link_label_test.moc"
