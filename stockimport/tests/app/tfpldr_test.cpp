// Window tests of TFpldr: the controls as the user finds them at start-up, what
// each button and the status-line link lead to, and whole imports through
// "确定" on a real SQLCipher clinic database. Message boxes go to a recording
// Desktop; the file chooser is answered from a timer, as a user would.
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QPointer>
#include <QTimer>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/platform/utf8_path.h"
#include "common/testing/settable_clock.h"
#include "common/testing/temp_folder.h"
#include "common/text/gbk.h"
#include "common/time/clock.h"
#include "common/time/day_date.h"
#include "stockimport/app/tfpldr.h"
#include "stockimport/core/db/clinic_connection.h"
#include "stockimport/core/db/clinic_schema.h"
#include "stockimport/core/db/sqlite_connection.h"
#include "stockimport/core/import/import_run.h"
#include "stockimport/tests/workbook/zip_writer.h"
#include "widgets/tests/recording_desktop.h"

namespace stockimport {
namespace {

namespace fs = std::filesystem;

constexpr const char* kKey = "tavimerlonbex";  // the shipped database password
constexpr const char* kAnyText = "*";          // at a box text's end: any non-empty rest

QString Utf8(const std::string& text) { return QString::fromStdString(text); }

// A fresh program folder, removed afterwards.
class TempFolder : public common::test_support::TempFolder {
 public:
  TempFolder() : common::test_support::TempFolder("window-test") {}
  fs::path ErrorListFile() const { return Path() / common::PathFromUtf8(kErrorListFileName); }
  // The saved error list decoded from GBK; "<missing>" when there is none.
  std::string ErrorList() const {
    std::ifstream in(ErrorListFile(), std::ios::binary);
    if (!in) return "<missing>";
    return common::GbkToUtf8(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  }
};

// The clinic database of `folder` (database/Zuzorivu.dat) with drugs 1001 to 1003.
void MakeClinicDatabase(const fs::path& folder) {
  fs::create_directories(folder / "database");
  auto db = db::CreateSqliteDatabase(db::LocalDatabaseFile(folder), kKey);
  db::CreateClinicTables(*db, db::Dialect::kSqlite);
  for (const char* code : {"1001", "1002", "1003"})
    db->Execute(
        "insert into product(Proid,name,degree,sccj,pzwh,jhj,cxj) "
        "values(:p,'试验药品','盒','试验药厂','国药准字H0',1,1)",
        {{"p", db::Value::Text(code)}});
}

int CountRows(const fs::path& folder, const std::string& table) {
  auto db = db::OpenSqliteDatabase(db::LocalDatabaseFile(folder), kKey);
  return static_cast<int>(db->Select("select count(*) from " + table).At(0, 0).AsFloat());
}

std::unique_ptr<db::Connection> ConnectAsTheProgramDoes(const fs::path& folder) {
  return db::ConnectClinicDatabase(folder);
}

// The objectName of the window that owned a message box; "<none>" for none.
QString OwnerName(const widgets::RecordingDesktop::Call& call) {
  return call.owner ? call.owner->objectName() : QString("<none>");
}

// Answers the file chooser while it lives: each showing goes to `onChooser`
// (cancelled if unset).
class ChooserAnswerer {
 public:
  ChooserAnswerer() {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Answer(); });
    timer_.start(5);
  }
  std::function<void(QFileDialog&)> onChooser;
  int choosers = 0;

 private:
  void Answer() {
    auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (chooser == nullptr) return;
    // The user works in an active chooser: its name field has the focus, so
    // typing there replaces the file selected in the list.
    if (!chooser->isActiveWindow() && ++waits_ < 400) return;
    waits_ = 0;
    // Each showing is answered once; a chooser that stays open after its
    // answer is cancelled rather than answered again.
    if (chooser == answered_) {
      chooser->reject();
      return;
    }
    answered_ = chooser;
    QObject::connect(
        chooser, &QDialog::finished, &timer_, [this] { answered_ = nullptr; }, Qt::SingleShotConnection);
    ++choosers;
    if (onChooser)
      onChooser(*chooser);
    else
      chooser->reject();
  }
  QTimer timer_;
  QPointer<QWidget> answered_;
  int waits_ = 0;
};

// A connected window on a fresh program folder with a clinic database, shown.
// The desktop's opener and its message boxes are replaced by recorders; its
// clock stands on a day when the fixtures' dates raise no finding.
class ConnectedWindow {
 public:
  ConnectedWindow() {
    MakeClinicDatabase(folder.Path());
    window = std::make_unique<TFpldr>(
        folder.Path(), ConnectAsTheProgramDoes,
        [this](const fs::path& file) {
          opened.push_back(file);
          openedUnderHourglass =
              QApplication::overrideCursor() != nullptr && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
          return true;
        },
        desktop, clock);
    window->show();
  }
  template <class T>
  T* Find(const char* name) const {
    return window->findChild<T*>(name);
  }
  void Import(const QString& path, const QString& sheet) {
    Find<QLineEdit>("excel")->setText(path);
    Find<QLineEdit>("RzEdit2")->setText(sheet);
    QTest::mouseClick(Find<QPushButton>("RzBitBtn1"), Qt::LeftButton);
  }

  TempFolder folder;
  std::vector<fs::path> opened;
  bool openedUnderHourglass = false;
  widgets::RecordingDesktop desktop;
  common::test_support::SettableClock clock{common::ToDayDateTime({2026, 6, 1, 12})};
  std::unique_ptr<TFpldr> window;
};

// Records what each paint of a widget showed, while the hourglass is up.
class PaintRecorder : public QObject {
 public:
  explicit PaintRecorder(std::function<QString()> describe) : describe_(std::move(describe)) {}
  QStringList painted;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint && QApplication::overrideCursor() != nullptr) painted << describe_();
    return false;
  }

 private:
  std::function<QString()> describe_;
};

// The status line's and the bar's paints in `w` from now on.
class StatusPaints {
 public:
  explicit StatusPaints(ConnectedWindow& w)
      : link(w.Find<QLabel>("RzURLLabel1")),
        bar(w.Find<QProgressBar>("ProgressBar1")),
        linkPaints([this] { return link->text(); }),
        barPaints([this] { return QString("%1/%2").arg(bar->value()).arg(bar->maximum()); }) {
    link->installEventFilter(&linkPaints);
    bar->installEventFilter(&barPaints);
  }
  QLabel* link;
  QProgressBar* bar;
  PaintRecorder linkPaints;  // the status line's text
  PaintRecorder barPaints;   // "value/maximum"
};

// What the user does in the chooser's name field.
void TypeFileName(QFileDialog& chooser, const QString& name) {
  chooser.findChild<QLineEdit*>("fileNameEdit")->setText(name);
}

QString Face(const QImage& image, int x, int y) { return QColor(image.pixel(x, y)).name(); }

}  // namespace

class TFpldrTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void ControlsAtStartUp_data();
  void ControlsAtStartUp();
  void WindowSettings();
  void FocusStartsOnOkAndTabsInOrder();
  void LooksAsDesigned();
  void FailedConnectionTellsAndLeavesTheWindowUnusable_data();
  void FailedConnectionTellsAndLeavesTheWindowUnusable();
  void CancellingTheChooserKeepsATypedPath();
  void ChooserOffersTheLastFileAndAddsTheSuffix();
  void ClosingEndsAtOnce_data();
  void ClosingEndsAtOnce();
  void ImportThroughOk_data();
  void ImportThroughOk();
  void ImportShowsProgressAsItRuns();
  void LargeImportEndsWithTheExactCountAndStep();
  void ImportsAWorkbookWhosePathIsChinese();
  void ASecondImportAnsweredNoBooksNothing();
  void DatesAreJudgedBeforeBooking_data();
  void DatesAreJudgedBeforeBooking();
  void AnImportWhileAnotherProgramHoldsTheDatabase();
  void LinkBeforeAnyErrorListOpensNothing();
  void LinkOpensTheSavedErrorList();
};

void TFpldrTest::initTestCase() {
  // The choosers are Qt's own, which the answerer can fill in. On Windows
  // (under Wine too) Qt would show the system's dialog, which has no widgets
  // to find; the program itself keeps the system's.
  QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
}

void TFpldrTest::ControlsAtStartUp_data() {
  QTest::addColumn<QString>("parent");
  QTest::addColumn<QRect>("place");   // in the client area; null: not laid out
  QTest::addColumn<QString>("text");  // null: the control has no text
  QTest::addColumn<bool>("shown");
  QTest::newRow("Image2") << "Fpldr" << QRect(0, 0, 416, 215) << QString() << true;
  QTest::newRow("RzPanel1") << "Fpldr" << QRect(0, 0, 416, 215) << QString() << true;
  QTest::newRow("RzLabel1") << "RzPanel1" << QRect(24, 40, 66, 12) << "Excel文件：" << true;
  QTest::newRow("RzLabel2") << "RzPanel1" << QRect(232, 40, 108, 12) << "薄名：（必须正确）" << true;
  QTest::newRow("excel") << "RzPanel1" << QRect(16, 55, 217, 20) << "" << true;
  QTest::newRow("RzEdit2") << "RzPanel1" << QRect(232, 55, 105, 20) << "Sheet1" << true;
  QTest::newRow("RzBitBtn3") << "RzPanel1" << QRect(337, 52, 46, 25) << "。。。" << true;
  QTest::newRow("RzBitBtn1") << "RzPanel1" << QRect(64, 128, 75, 25) << "确定" << true;
  QTest::newRow("RzBitBtn2") << "RzPanel1" << QRect(248, 128, 75, 25) << "关闭" << true;
  QTest::newRow("ProgressBar1") << "RzPanel1" << QRect(0, 199, 416, 16) << QString() << false;
  QTest::newRow("RzPanel2") << "RzPanel1" << QRect(0, 0, 416, 34) << QString() << true;
  QTest::newRow("RzURLLabel1") << "RzPanel2" << QRect(0, 22, 416, 12) << "点此查看错误的信息" << false;
  QTest::newRow("Memo1") << "RzPanel1" << QRect() << "" << false;
}

void TFpldrTest::ControlsAtStartUp() {
  QFETCH(QString, parent);
  QFETCH(QRect, place);
  QFETCH(QString, text);
  QFETCH(bool, shown);
  ConnectedWindow w;
  QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
  QWidget* control = w.Find<QWidget>(QTest::currentDataTag());
  QVERIFY(control != nullptr);
  QCOMPARE(control->parentWidget()->objectName(), parent);
  if (!place.isNull()) QCOMPARE(QRect(control->mapTo(w.window.get(), QPoint(0, 0)), control->size()), place);
  if (!text.isNull()) {
    QString actual = qobject_cast<QPlainTextEdit*>(control) ? qobject_cast<QPlainTextEdit*>(control)->toPlainText()
                                                            : control->property("text").toString();
    QCOMPARE(actual, text);
  }
  QCOMPARE(control->isVisible(), shown);
}

void TFpldrTest::WindowSettings() {
  ConnectedWindow w;
  TFpldr& window = *w.window;
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  QCOMPARE(window.objectName(), QString("Fpldr"));
  QCOMPARE(window.windowTitle(), QString("库存信息批量导入"));
  QCOMPARE(window.size(), QSize(416, 215));
  QCOMPARE(window.pos(), QPoint(316, 315));
  QVERIFY(window.windowFlags() & Qt::WindowMinimizeButtonHint);
  QVERIFY(window.windowFlags() & Qt::WindowSystemMenuHint);
  QVERIFY(!(window.windowFlags() & Qt::WindowMaximizeButtonHint));
  QVERIFY(window.minimumSize() != window.maximumSize());  // the frame stays sizeable

  QCOMPARE(window.font().families().value(0), QString("宋体"));
  QCOMPARE(window.font().pixelSize(), 12);
  for (const char* name : {"RzLabel1", "RzLabel2", "excel", "RzEdit2", "RzBitBtn1", "RzBitBtn2", "RzBitBtn3"}) {
    QCOMPARE(w.Find<QWidget>(name)->font().families().value(0), QString("宋体"));
    QCOMPARE(w.Find<QWidget>(name)->font().pixelSize(), 12);
    QVERIFY(!w.Find<QWidget>(name)->font().bold());
  }
  // Where 宋体 is missing, the face in use still writes Simplified Chinese.
  QString face = QFontInfo(w.Find<QLabel>("RzLabel2")->font()).family();
  QVERIFY2(QFontDatabase::writingSystems(face).contains(QFontDatabase::SimplifiedChinese), qPrintable(face));

  QList<QSize> sizes = window.windowIcon().availableSizes();
  for (int size : {16, 24, 32, 48, 64, 72, 96, 128})
    QVERIFY2(sizes.contains(QSize(size, size)), qPrintable(QString::number(size)));
  auto* picture = w.Find<QLabel>("Image2");
  QCOMPARE(picture->pixmap().size(), QSize(185, 90));
  QVERIFY(picture->hasScaledContents());

  auto* link = w.Find<QLabel>("RzURLLabel1");
  QVERIFY(link->font().bold());
  QVERIFY(link->font().underline());
  QCOMPARE(link->font().pixelSize(), 12);
  QCOMPARE(link->alignment(), Qt::AlignCenter);
  QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
  QCOMPARE(w.Find<QProgressBar>("ProgressBar1")->isTextVisible(), false);
}

void TFpldrTest::FocusStartsOnOkAndTabsInOrder() {
  ConnectedWindow w;
  w.window->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
  QStringList order;
  for (int i = 0; i < 6; ++i) {
    order << QApplication::focusWidget()->objectName();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  QCOMPARE(order, QStringList({"RzBitBtn1", "RzBitBtn2", "RzBitBtn3", "excel", "RzEdit2", "RzBitBtn1"}));
}

void TFpldrTest::LooksAsDesigned() {
  ConnectedWindow w;
  QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
  QImage window = w.window->grab().toImage();
  QImage picture = w.Find<QLabel>("Image2")->grab().toImage();
  // The panels let the background picture show through.
  for (QPoint at : {QPoint(200, 10), QPoint(5, 100), QPoint(400, 205)})
    QCOMPARE(Face(window, at.x(), at.y()), Face(picture, at.x(), at.y()));
  // The picture is pale pink and white.
  QColor tint(picture.pixel(200, 100));
  QVERIFY2(tint.red() == 255 && tint.green() >= 190 && tint.blue() >= 200, qPrintable(tint.name()));

  for (const char* name : {"RzBitBtn1", "RzBitBtn2", "RzBitBtn3"}) {
    QRect button = w.Find<QWidget>(name)->geometry();
    QCOMPARE(Face(window, button.left() + 4, button.top() + 4), QString("#ffe7ef"));
  }
  auto countColour = [&](QRect area, auto matches) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x) count += matches(QColor(window.pixel(x, y)));
    return count;
  };
  auto red = [](QColor c) { return c.red() > 200 && c.green() < 90 && c.blue() < 90; };
  QVERIFY(countColour(w.Find<QWidget>("RzLabel1")->geometry(), red) > 20);
  QVERIFY(countColour(w.Find<QWidget>("RzLabel2")->geometry(), red) > 20);
}

void TFpldrTest::FailedConnectionTellsAndLeavesTheWindowUnusable_data() {
  QTest::addColumn<bool>("damagedFile");
  QTest::newRow("damaged database file") << true;
  QTest::newRow("anything thrown") << false;
}

void TFpldrTest::FailedConnectionTellsAndLeavesTheWindowUnusable() {
  QFETCH(bool, damagedFile);
  TempFolder folder;
  fs::create_directories(folder.Path() / "database");
  std::ofstream(db::LocalDatabaseFile(folder.Path()), std::ios::binary) << std::string(8192, 'x');
  TFpldr::ConnectFunction connect = ConnectAsTheProgramDoes;
  if (!damagedFile) connect = [](const fs::path&) -> std::unique_ptr<db::Connection> { throw 42; };
  bool opened = false;
  widgets::RecordingDesktop desktop;
  TFpldr window(
      folder.Path(), connect, [&](const fs::path&) { return opened = true; }, desktop);
  QCOMPARE(desktop.Lines(), QStringList({"tell 系统提示|数据连接失败！"}));
  QCOMPARE(OwnerName(desktop.calls[0]), QString("Fpldr"));
  QVERIFY(!window.IsConnected());
  QVERIFY(!window.isVisible());
  // Even if shown by mistake, "确定" does nothing without a database.
  window.show();
  window.findChild<QLineEdit*>("excel")->setText(QString(IMPORT_TEST_DATA_DIR) + "/import_main.xls");
  QTest::mouseClick(window.findChild<QPushButton*>("RzBitBtn1"), Qt::LeftButton);
  QVERIFY(!window.findChild<QLabel*>("RzURLLabel1")->isVisible());
  QCOMPARE(desktop.calls.size(), size_t(1));
}

void TFpldrTest::CancellingTheChooserKeepsATypedPath() {
  ConnectedWindow w;
  ChooserAnswerer answerer;
  QStringList filters;
  QStringList listed;
  QString suffix;
  TempFolder books;
  for (const char* name : {"a.xls", "b.xlsx", "C.XLSX", "d.xlsm", "e.csv"}) std::ofstream(books.Path() / name) << "x";
  answerer.onChooser = [&](QFileDialog& chooser) {
    auto* types = chooser.findChild<QComboBox*>("fileTypeCombo");
    for (int i = 0; types != nullptr && i < types->count(); ++i) filters << types->itemText(i);
    suffix = chooser.defaultSuffix();
    chooser.setDirectory(Utf8(common::PathToUtf8(books.Path())));
    // The files the entry's patterns let through, once the folder is listed.
    auto* model = chooser.findChild<QFileSystemModel*>();
    auto list = [&] {
      QStringList names;
      QModelIndex folder = model->index(chooser.directory().absolutePath());
      for (int row = 0; row < model->rowCount(folder); ++row) names << model->index(row, 0, folder).data().toString();
      names.sort();
      return names;
    };
    QTRY_COMPARE(list(), QStringList({"C.XLSX", "a.xls", "b.xlsx", "d.xlsm"}));
    listed = list();
    chooser.reject();
  };
  auto* excel = w.Find<QLineEdit>("excel");
  excel->setText("/home/clinic/库存 表.xls");
  QTest::mouseClick(w.Find<QPushButton>("RzBitBtn3"), Qt::LeftButton);
  QCOMPARE(answerer.choosers, 1);
  QCOMPARE(excel->text(), QString("/home/clinic/库存 表.xls"));
  // The entry's text starts with a blank; Qt's chooser drops it.
  QCOMPARE(filters, QStringList({"microsoft excel 文件(*.xls;*.xlsx;*.xlsm)"}));
  QCOMPARE(listed, QStringList({"C.XLSX", "a.xls", "b.xlsx", "d.xlsm"}));  // .csv only by typing its name
  QCOMPARE(suffix, QString("xls"));
  QVERIFY(w.desktop.calls.empty());
}

void TFpldrTest::ChooserOffersTheLastFileAndAddsTheSuffix() {
  ConnectedWindow w;
  TempFolder books;
  const QString chosen = Utf8(common::PathToUtf8(books.Path() / common::PathFromUtf8("一月库存.xls")));
  std::ofstream(common::PathFromUtf8(chosen.toStdString())) << "x";
  ChooserAnswerer answerer;
  auto* excel = w.Find<QLineEdit>("excel");
  auto* chooserButton = w.Find<QPushButton>("RzBitBtn3");

  answerer.onChooser = [&](QFileDialog& chooser) {
    TypeFileName(chooser, chosen);
    static_cast<QDialog&>(chooser).accept();  // as the "Open" button does
  };
  QTest::mouseClick(chooserButton, Qt::LeftButton);
  QCOMPARE(excel->text(), chosen);

  QStringList offered;
  answerer.onChooser = [&](QFileDialog& chooser) {
    offered = chooser.selectedFiles();
    TypeFileName(chooser, "二月库存");        // without its extension
    static_cast<QDialog&>(chooser).accept();  // as the "Open" button does
  };
  QTest::mouseClick(chooserButton, Qt::LeftButton);
  QCOMPARE(offered, QStringList({QDir::fromNativeSeparators(chosen)}));  // the chooser writes '/'
  QCOMPARE(excel->text(), Utf8(common::PathToUtf8(books.Path() / common::PathFromUtf8("二月库存.xls"))));
}

// The path goes from the window to the reader as Unicode all the way (on
// Windows the system code page could not hold it).
void TFpldrTest::ImportsAWorkbookWhosePathIsChinese() {
  ConnectedWindow w;
  const fs::path books = w.folder.Path() / common::PathFromUtf8("库存表");
  fs::create_directory(books);
  for (const char* extension : {".xls", ".xlsx"}) {
    const fs::path workbook = books / common::PathFromUtf8(std::string("药品库存") + extension);
    fs::copy_file(fs::path(IMPORT_TEST_DATA_DIR) / (std::string("import_main") + extension), workbook);
    w.desktop.calls.clear();
    w.Import(Utf8(common::PathToUtf8(workbook)), "Sheet1");
    QCOMPARE(w.desktop.Lines().last(), QString("tell 系统提示|批量导入成功！"));
  }
  // The .xlsx twin holds the data the .xls run committed: the user was asked
  // (without the hourglass), said Yes, and it was booked again.
  const QStringList boxes = w.desktop.Lines();
  QCOMPARE(boxes.size(), 2);
  QVERIFY2(boxes[0].startsWith("ask-no 系统提示|该工作表已于 20"), qPrintable(boxes[0]));
  QVERIFY2(
      boxes[0].endsWith(" 导入（单号 JH" + Utf8(common::FormatYymmdd(w.clock.Today())) + "0000），确定再次导入吗？"),
      qPrintable(boxes[0]));
  QVERIFY(!w.desktop.calls[0].waitCursor);
  QCOMPARE(CountRows(w.folder.Path(), "hd"), 2);
}

void TFpldrTest::ClosingEndsAtOnce_data() {
  QTest::addColumn<bool>("byButton");
  QTest::newRow("关闭") << true;
  QTest::newRow("title bar") << false;
}

void TFpldrTest::ClosingEndsAtOnce() {
  QFETCH(bool, byButton);
  ConnectedWindow w;
  QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
  if (byButton)
    QTest::mouseClick(w.Find<QPushButton>("RzBitBtn2"), Qt::LeftButton);
  else
    QVERIFY(w.window->close());  // what the title bar's close asks for
  QVERIFY(!w.window->isVisible());
  QVERIFY(w.desktop.calls.empty());
}

void TFpldrTest::ImportThroughOk_data() {
  const QString data = IMPORT_TEST_DATA_DIR;
  const QString list = "以下是导入错误的信息！\r\n";
  QTest::addColumn<QString>("workbook");  // "{folder}" stands for the program folder
  QTest::addColumn<QString>("sheet");
  QTest::addColumn<QStringList>("boxes");
  QTest::addColumn<QString>("status");
  QTest::addColumn<QString>("errorListStart");
  QTest::addColumn<int>("documents");
  QTest::addColumn<bool>("listBlocked");  // a folder stands where the new list is written

  QTest::newRow("whole workbook") << data + "/import_main.xls"
                                  << "Sheet1" << QStringList({"tell 系统提示|批量导入成功！"})
                                  << "共7条,正确导入4条,错误0条,空纪录1条,点此查看错误的信息！"
                                  << list + "信息错误 药品编码--9999；批号---B9；有效期---2027-06-30 药品资料不存在\r\n"
                                  << 1 << false;
  QTest::newRow("bad date rolls back") << data + "/import_bad_date.xls"
                                       << "Sheet1"
                                       << QStringList({"tell 系统提示|导入失败，原因可能是信息有误，请检查日至文件！"})
                                       << "共3条,正确导入1条,错误0条,空纪录0条,点此查看错误的信息！"
                                       << list + "第3行导入失败：" << 0 << false;
  QTest::newRow("workbook missing") << "{folder}/没有这个文件.xls"
                                    << "Sheet1" << QStringList({"tell 系统提示|Execl文件不存在,请重新连接！"})
                                    << "正在导入......"
                                    << "<missing>" << 0 << false;
  QTest::newRow("empty path") << ""
                              << "Sheet1" << QStringList() << "正在导入......" << list << 0 << false;
  QTest::newRow("worksheet name with a trailing blank")
      << data + "/import_main.xls"
      << "Sheet1 " << QStringList({"fail " + QApplication::applicationName() + "|" + kAnyText}) << "正在导入......"
      << "<missing>" << 0 << false;
  // The box keeps its text whatever the file is; only stockimport-cli prints the reason.
  QTest::newRow("web page saved as .xls") << "{folder}/网页.xls"
                                          << "Sheet1" << QStringList({"tell 系统提示|Execl文件不存在,请重新连接！"})
                                          << "正在导入......"
                                          << "<missing>" << 0 << false;
  QTest::newRow("committed, list cannot be saved")
      << data + "/import_main.xls"
      << "Sheet1"
      << QStringList({"tell 系统提示|批量导入成功！", QString("tell 系统提示|导入已提交，但错误信息文件未能保存：") + kAnyText})
      << "共7条,正确导入4条,错误0条,空纪录1条,点此查看错误的信息！"
      << "<missing>" << 1 << true;
  QTest::newRow("rolled back, list cannot be saved")
      << data + "/import_bad_date.xls"
      << "Sheet1"
      << QStringList({"tell 系统提示|导入失败，原因可能是信息有误，请检查日至文件！",
                      QString("tell 系统提示|导入已撤销，错误信息文件也未能保存：") + kAnyText})
      << "共3条,正确导入1条,错误0条,空纪录0条,点此查看错误的信息！"
      << "<missing>" << 0 << true;
}

void TFpldrTest::ImportThroughOk() {
  QFETCH(QString, workbook);
  QFETCH(QString, sheet);
  QFETCH(QStringList, boxes);
  QFETCH(QString, status);
  QFETCH(QString, errorListStart);
  QFETCH(int, documents);
  QFETCH(bool, listBlocked);
  ConnectedWindow w;
  workbook.replace("{folder}", Utf8(w.folder.Path().string()));
  std::ofstream(w.folder.Path() / common::PathFromUtf8("网页.xls"), std::ios::binary)
      << "<html><body><table><tr><td>药品编码</td></tr></table></body></html>";
  if (listBlocked) {
    // An earlier run's list, and a folder where the new one would be written.
    std::ofstream(w.folder.ErrorListFile(), std::ios::binary) << "earlier list\r\n";
    fs::path temporary = w.folder.ErrorListFile();
    fs::create_directory(temporary += ".tmp");
  }
  w.Import(workbook, sheet);

  QStringList shown = w.desktop.Lines();
  for (int i = 0; i < shown.size() && i < boxes.size(); ++i)
    if (boxes[i].endsWith(kAnyText) && shown[i].size() > boxes[i].size() - 1)
      shown[i] = shown[i].left(boxes[i].size() - 1) + kAnyText;
  QCOMPARE(shown, boxes);
  for (const widgets::RecordingDesktop::Call& box : w.desktop.calls) {
    QCOMPARE(OwnerName(box), QString("Fpldr"));
    QVERIFY(!box.waitCursor);
  }
  auto* link = w.Find<QLabel>("RzURLLabel1");
  QCOMPARE(link->text(), status);
  QVERIFY(link->isVisible());
  QVERIFY(!w.Find<QProgressBar>("ProgressBar1")->isVisible());
  QVERIFY(QApplication::overrideCursor() == nullptr);

  const QString saved = Utf8(w.folder.ErrorList());
  QVERIFY2(saved.startsWith(errorListStart), qPrintable(saved));
  QString memo = w.Find<QPlainTextEdit>("Memo1")->toPlainText();
  if (listBlocked)
    QVERIFY(memo.startsWith("以下是导入错误的信息！"));  // the run's list, which could not be saved
  else if (saved == "<missing>")
    QCOMPARE(memo, QString("以下是导入错误的信息！"));
  else
    QCOMPARE(memo + "\n", QString(saved).replace("\r\n", "\n"));
  QCOMPARE(CountRows(w.folder.Path(), "hd"), documents);
}

// Another program holds the database's write lock past the run's lock wait
// (a few seconds): the run is rolled back and the box says the database is in use.
void TFpldrTest::AnImportWhileAnotherProgramHoldsTheDatabase() {
  ConnectedWindow w;
  auto other = db::OpenSqliteDatabase(db::LocalDatabaseFile(w.folder.Path()), kKey);
  other->Begin();
  w.Import(QString(IMPORT_TEST_DATA_DIR) + "/import_main.xls", "Sheet1");
  other->Rollback();
  QCOMPARE(w.desktop.Lines(), QStringList({"tell 系统提示|导入失败，数据库正被其他程序使用，请稍后再试！"}));
  QVERIFY(!w.Find<QProgressBar>("ProgressBar1")->isVisible());
  QVERIFY(QApplication::overrideCursor() == nullptr);
  QVERIFY(Utf8(w.folder.ErrorList()).contains("导入失败：database is locked"));
  QCOMPARE(CountRows(w.folder.Path(), "hd"), 0);
}

// The texts before the rows are painted at once; of the rows' texts, those
// painted come in order, and the last one painted is the final count.
void TFpldrTest::ImportShowsProgressAsItRuns() {
  ConnectedWindow w;
  QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
  StatusPaints paints(w);
  const PaintRecorder& linkPaints = paints.linkPaints;
  const PaintRecorder& barPaints = paints.barPaints;

  w.Import(QString(IMPORT_TEST_DATA_DIR) + "/import_main.xls", "Sheet1");

  const QString tail = ",点此查看错误的信息！";
  const QStringList texts({"正在导入......", "有 7条 正在导入......", "共7条,正确导入1条,错误0条,空纪录0条" + tail,
                           "共7条,正确导入2条,错误0条,空纪录0条" + tail, "共7条,正确导入3条,错误0条,空纪录1条" + tail,
                           "共7条,正确导入3条,错误0条,空纪录1条" + tail, "共7条,正确导入4条,错误0条,空纪录1条" + tail});
  QVERIFY2(linkPaints.painted.size() >= 3, qPrintable(linkPaints.painted.join('|')));
  QCOMPARE(linkPaints.painted.mid(0, 2), texts.mid(0, 2));
  QCOMPARE(linkPaints.painted.last(), texts.last());
  qsizetype next = 0;
  for (const QString& painted : linkPaints.painted) {
    next = texts.indexOf(painted, next);
    QVERIFY2(next >= 0, qPrintable(painted));
  }
  QCOMPARE(barPaints.painted.last(), QString("5/7"));
  QCOMPARE(w.desktop.Lines(), QStringList({"tell 系统提示|批量导入成功！"}));
}

// Thousands of rows: the status line and the bar are painted now and then,
// not for every row, and end exact.
void TFpldrTest::LargeImportEndsWithTheExactCountAndStep() {
  ConnectedWindow w;
  QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
  constexpr int kRows = 10000;
  std::string cells;
  auto text = [](const std::string& ref, const std::string& value) {
    return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + value + "</t></is></c>";
  };
  auto number = [](const std::string& ref, const std::string& value) {
    return "<c r=\"" + ref + "\"><v>" + value + "</v></c>";
  };
  cells += "<row r=\"1\">" + text("A1", "药品编码") + text("B1", "数量") + text("C1", "有效期至") + text("D1", "批号") +
           text("E1", "进价") + text("F1", "生产日期") + "</row>";
  // The status line is set after rows with a drug code: it keeps the blank
  // rows counted up to the last of them.
  int posted = 0, withCode = 0, empty = 0, emptyShown = 0;
  for (int i = 0; i < kRows; ++i) {
    const std::string r = std::to_string(i + 2);
    // Every seventh row is blank, every fifth drug is missing from the catalogue.
    const std::string code = i % 7 == 3 ? "" : i % 5 == 4 ? "9999" : std::to_string(1001 + i % 3);
    if (code.empty()) {
      ++empty;
    } else {
      ++withCode;
      posted += code != "9999";
      emptyShown = empty;
    }
    cells += "<row r=\"" + r + "\">" + text("A" + r, code) + number("B" + r, "2") + text("C" + r, "2027-06-30") +
             text("D" + r, "B" + std::to_string(i % 4)) + number("E" + r, "1.5") + "</row>";
  }
  const fs::path workbook = w.folder.Path() / "large.xlsx";
  workbook::test_support::SimpleBook book;
  book.sheets = {{"Sheet1", cells}};
  std::ofstream(workbook, std::ios::binary) << workbook::test_support::WriteSimpleBook(book);

  StatusPaints paints(w);
  auto* link = paints.link;
  auto* bar = paints.bar;
  const PaintRecorder& linkPaints = paints.linkPaints;
  const PaintRecorder& barPaints = paints.barPaints;
  w.Import(Utf8(workbook.string()), "Sheet1");

  QCOMPARE(w.desktop.Lines(), QStringList({"tell 系统提示|批量导入成功！"}));
  const QString final = QString("共%1条,正确导入%2条,错误0条,空纪录%3条,点此查看错误的信息！").arg(kRows).arg(posted).arg(emptyShown);
  QCOMPARE(link->text(), final);
  QCOMPARE(linkPaints.painted.last(), final);
  QCOMPARE(bar->value(), withCode);
  QCOMPARE(barPaints.painted.last(), QString("%1/%2").arg(withCode).arg(kRows));
  QVERIFY(!bar->isVisible());
  // Far fewer paints than rows (one a row would be thousands).
  QVERIFY2(linkPaints.painted.size() < kRows / 2, qPrintable(QString::number(linkPaints.painted.size())));
  QCOMPARE(CountRows(w.folder.Path(), "hdmx"), posted);
}

void TFpldrTest::ASecondImportAnsweredNoBooksNothing() {
  ConnectedWindow w;
  w.Import(QString(IMPORT_TEST_DATA_DIR) + "/import_main.xls", "Sheet1");
  const std::string list = w.folder.ErrorList();
  w.desktop.calls.clear();
  w.desktop.answer = false;
  w.Import(QString(IMPORT_TEST_DATA_DIR) + "/import_main.xls", "Sheet1");
  QCOMPARE(w.desktop.calls.size(), size_t(1));  // the question alone
  QVERIFY2(w.desktop.Lines()[0].startsWith("ask-no 系统提示|该工作表已于 "), qPrintable(w.desktop.Lines()[0]));
  QCOMPARE(OwnerName(w.desktop.calls[0]), QString("Fpldr"));
  QCOMPARE(CountRows(w.folder.Path(), "hd"), 1);
  QCOMPARE(w.folder.ErrorList(), list);
  QVERIFY(!w.Find<QProgressBar>("ProgressBar1")->isVisible());
  QVERIFY(QApplication::overrideCursor() == nullptr);
}

// Expired rows are booked only after a Yes; No books nothing and leaves the
// earlier files as they were. Short-dated rows are named after the run's own
// message, within StockImport.ini's ShortExpiryDays.
void TFpldrTest::DatesAreJudgedBeforeBooking_data() {
  QTest::addColumn<int>("month");  // of 2027, day 15: the day of the import
  QTest::addColumn<QString>("ini");
  QTest::addColumn<bool>("answer");
  QTest::addColumn<QStringList>("boxes");
  QTest::addColumn<int>("documents");
  const QString question = "ask-no 系统提示|有2行药品已过有效期或日期有误（第2、3行），确定导入吗？";
  QTest::newRow("expired, Yes books") << 2 << "" << true << QStringList({question, "tell 系统提示|批量导入成功！"})
                                      << 1;
  QTest::newRow("expired, No books nothing") << 2 << "" << false << QStringList({question}) << 0;
  QTest::newRow("short-dated: a note, no question")
      << 1 << "" << false
      << QStringList({"tell 系统提示|批量导入成功！",
                      "tell 系统提示|请注意以下药品的有效期：\n"
                      "第2行 药品编码 1001 批号 B1：近效期，90天内到期（有效期至 2027-01-31）\n"
                      "第3行 药品编码 1001 批号 B1：近效期，90天内到期（有效期至 2027-01-31）"})
      << 1;
  QTest::newRow("short-dated off") << 1 << "[Import]\r\nShortExpiryDays=0\r\n"
                                   << false << QStringList({"tell 系统提示|批量导入成功！"}) << 1;
}

void TFpldrTest::DatesAreJudgedBeforeBooking() {
  QFETCH(int, month);
  QFETCH(QString, ini);
  QFETCH(bool, answer);
  QFETCH(QStringList, boxes);
  QFETCH(int, documents);
  ConnectedWindow w;
  w.clock.Set(common::ToDayDateTime({2027, month, 15, 9}));
  std::ofstream(w.folder.Path() / "StockImport.ini", std::ios::binary) << ini.toStdString();
  std::ofstream(w.folder.ErrorListFile(), std::ios::binary) << "earlier list\r\n";
  const fs::path rejected = w.folder.Path() / common::PathFromUtf8("未导入库存信息.xlsx");
  std::ofstream(rejected, std::ios::binary) << "earlier rows";
  w.desktop.answer = answer;
  w.Import(QString(IMPORT_TEST_DATA_DIR) + "/import_main.xls", "Sheet1");
  QCOMPARE(w.desktop.Lines(), boxes);
  for (const widgets::RecordingDesktop::Call& box : w.desktop.calls) {
    QCOMPARE(OwnerName(box), QString("Fpldr"));
    QVERIFY(!box.waitCursor);
  }
  QCOMPARE(CountRows(w.folder.Path(), "hd"), documents);
  if (documents == 0) {
    QCOMPARE(w.folder.ErrorList(), std::string("earlier list\r\n"));
    std::ifstream in(rejected, std::ios::binary);
    QCOMPARE(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
             std::string("earlier rows"));
  } else {
    QVERIFY(w.folder.ErrorList().rfind("以下是导入错误的信息！\r\n", 0) == 0);
  }
  QVERIFY(!w.Find<QProgressBar>("ProgressBar1")->isVisible());
  QVERIFY(QApplication::overrideCursor() == nullptr);
}

void TFpldrTest::LinkBeforeAnyErrorListOpensNothing() {
  ConnectedWindow w;
  // A workbook that cannot be opened shows the link but saves no list.
  w.Import(Utf8(w.folder.Path().string()) + "/没有这个文件.xls", "Sheet1");
  QCOMPARE(w.folder.ErrorList(), std::string("<missing>"));
  w.desktop.calls.clear();
  auto* link = w.Find<QLabel>("RzURLLabel1");
  QVERIFY(link->isVisible());
  QTest::mouseClick(link, Qt::LeftButton);
  QVERIFY(w.opened.empty());
  QVERIFY(w.desktop.calls.empty());
  QVERIFY(QApplication::overrideCursor() == nullptr);
}

void TFpldrTest::LinkOpensTheSavedErrorList() {
  ConnectedWindow w;
  w.Import(QString(IMPORT_TEST_DATA_DIR) + "/import_main.xls", "Sheet1");
  const QString workingFolder = QDir::currentPath();
  QDir::setCurrent(QDir::rootPath());  // the working folder plays no part
  QTest::mouseClick(w.Find<QLabel>("RzURLLabel1"), Qt::LeftButton);
  QDir::setCurrent(workingFolder);
  QCOMPARE(w.opened.size(), size_t(1));
  QCOMPARE(w.opened[0], w.folder.ErrorListFile());
  QVERIFY(w.openedUnderHourglass);
  QVERIFY(QApplication::overrideCursor() == nullptr);
  QCOMPARE(w.desktop.calls.size(), size_t(1));  // only the import's own message
}

}  // namespace stockimport

QTEST_MAIN(stockimport::TFpldrTest)
#include "tfpldr_test.moc"
