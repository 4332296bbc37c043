// The updater's window against the real nginx: what each control shows after
// creation and after the server check, what the timer and the buttons lead
// to, and a whole update run. Message boxes, the browser and the programs go
// through recording stand-ins; the stand-in "update.exe" is really started.
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include "common/platform/utf8_path.h"
#include "common/text/gbk.h"
#include "updater/app/tfmain.h"
#include "updater/core/process/process_control.h"
#include "updater/tests/fault_server.h"
#include "updater/tests/recording_programs.h"
#include "updater/tests/test_support.h"
#include "widgets/tests/recording_desktop.h"

namespace updater {
namespace {

namespace fs = std::filesystem;
using test_support::ReadFile;
using test_support::RecordingPrograms;
using test_support::SignedFolder;
using test_support::TempFolder;
using test_support::WriteFile;

const QString kSystemTitle = QStringLiteral("系统提示");
const QString kNetworkError = QStringLiteral("网络连接出错,请查看网络连接是否正常！");
const QString kConfirm = QStringLiteral("升级过程中,将会退出正在使用的门诊系统,是否继续？");
const QString kWelcome =
    QStringLiteral("欢迎使用门诊收费升级系\n统，单击[升级]按钮后，\n此处提示当前正在升级的\n信息！！");

// What the window did outside itself, in order: "tell <title>|<text>",
// "ask <title>|<text>", "link <url>", "stop+wait <name>", "stop <name>",
// "start <file name>", "open <file name>".
using Log = QStringList;

#ifdef _WIN32
// A program that leaves `marker` behind when it runs: a copy of the helper
// marker_probe.exe with the marker's path appended (Windows runs a program
// with data after its image), behind the tag the helper looks for.
std::string MarkerProgram(const fs::path& marker) {
  return ReadFile(MARKER_PROBE) + "\nmarker probe writes to:" + common::PathToUtf8(marker);
}
#else
// A shell script that leaves `marker` behind when it runs.
std::string MarkerProgram(const fs::path& marker) { return "#!/bin/sh\necho ran > '" + marker.string() + "'\n"; }
#endif

constexpr char kManifest[] =
    "[date1]\r\ndate2=2024-5-20\r\n[ver]\r\nver1=V6.2\r\n"
    "[UPfile1]\r\nUPfile1=帮助.tx_\r\n[hz1]\r\nhz1=txt\r\n";

// One installation folder, one update folder on nginx, one window.
class World {
 public:
  World() : desktop(log), programs([this](const std::string& call) { log << QString::fromStdString(call); }) {
    programs.start = updater::StartProgram;  // the stand-ins leave marker files
    fs::create_directory(AppPath());
  }

  fs::path AppPath() const { return root_.Path() / "install"; }
  std::string Site() const {
    const std::string url = folder_.Url();
    return url.substr(0, url.size() - 1);
  }
  // Publishes a signed file in the update folder below the site.
  void Publish(const std::string& name, std::string_view content) {
    folder_.Publish("DownLoad/Access_mzsf/" + name, content);
  }
  void PublishTampered(const std::string& name, std::string_view content) {
    folder_.PublishTampered("DownLoad/Access_mzsf/" + name, content);
  }
  void PublishForeign(const std::string& name, std::string_view content) {
    folder_.PublishForeign("DownLoad/Access_mzsf/" + name, content);
  }
  // A release ready to install: manifest, notes, both programs, one entry.
  void PublishRelease() {
    Publish("Update.txt", common::Utf8ToGbk(kManifest));
    Publish("升级说明.txt", "新版本修正了收费打印。");
    Publish("update.exe", MarkerProgram(root_.Path() / "update-ran"));
    Publish("ZAdede.exe", MarkerProgram(root_.Path() / "zadede-ran"));
    Publish("帮助.tx_", "帮助内容");
  }

  TFmain& Window(std::optional<std::string> publicKey = std::nullopt, HttpOptions http = {}) {
    window = std::make_unique<TFmain>(
        WindowConfig{AppPath(), Site(), PublicKey::Parse(publicKey.value_or(folder_.Key().PublicKey())), http},
        programs, desktop);
    return *window;
  }
  // The window of a site `site` ("http://host:port") that serves this
  // world's folder (a fault server over ServedFolder()).
  TFmain& WindowAt(const std::string& site, HttpOptions http) {
    window = std::make_unique<TFmain>(WindowConfig{AppPath(), site, PublicKey::Parse(folder_.Key().PublicKey()), http},
                                      programs, desktop);
    return *window;
  }
  const fs::path& ServedFolder() const { return folder_.Path(); }
  template <typename T>
  T* Find(const char* name) const {
    T* widget = window->findChild<T*>(QString::fromLatin1(name));
    if (!widget) throw std::runtime_error(std::string("no control ") + name);
    return widget;
  }
  fs::path Marker(const char* name) const { return root_.Path() / name; }

  Log log;
  widgets::RecordingDesktop desktop;
  RecordingPrograms programs;
  std::unique_ptr<TFmain> window;

 private:
  TempFolder root_;
  SignedFolder folder_;
};

// Counts the paint events of the widgets it watches.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(int& paints) : paints_(paints) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints_;
    return false;
  }

 private:
  int& paints_;
};

// Waits for a tick of Timer1 that comes after this call.
void AwaitTick(const TFmain& window) {
  QSignalSpy ticks(window.findChild<QTimer*>(QStringLiteral("Timer1")), &QTimer::timeout);
  QVERIFY(ticks.wait(3000));
}

void SetLastWriteLocal(const fs::path& file, int year, int month, int day) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = 12;
  local.tm_isdst = -1;
  const auto sys = std::chrono::system_clock::from_time_t(std::mktime(&local));
  fs::last_write_time(file, std::chrono::file_clock::from_sys(sys));
}

}  // namespace

class TFmainTest : public QObject {
  Q_OBJECT

 private slots:
  void Controls_data();
  void Controls();
  void WindowAfterCreation();
  void FormCreate_data();
  void FormCreate();
  void GoodCheckShowsTheLatestReleaseAndTheTimerTheButtons();
  void DuringTheCheckTheTimerRevealsNothingAndACloseWaits();
  void FailedCheck_data();
  void FailedCheck();
  void ACheckThatBreaksOffSaysWhy();
  void Phases_data();
  void Phases();
  void UpdateRun_data();
  void UpdateRun();
  void UpdateRunReadsTheBoxLateAndRefusesASecondRun();
  void QuitDuringARunLetsTheRunFinish();
  void RunningTheSoftwareIsRefusedDuringARun();
  void ATrickledSignatureKeepsTheWindowAlive();
  void AnsweringNoChangesNothing();
  void RefusedProgramsAreToldOnceAndNothingStarts();
  void SimpleCommands_data();
  void SimpleCommands();
};

void TFmainTest::Controls_data() {
  QTest::addColumn<QString>("parent");
  QTest::addColumn<QRect>("place");  // width and height 0: sized by its text
  QTest::addColumn<QString>("text");
  const auto row = [](const char* name, const char* parent, QRect place, const char* text = "") {
    QTest::newRow(name) << QString::fromLatin1(parent) << place << QString::fromUtf8(text);
  };
  row("RzPanel1", "Fmain", {0, 0, 439, 296});
  row("RzPanel2", "RzPanel1", {0, 4, 439, 230});
  row("Label1", "RzPanel2", {4, 170, 0, 0}, "当前进度");
  row("Label2", "RzPanel2", {3, 201, 0, 0}, "总进度");
  row("RzPanel4", "RzPanel2", {0, 4, 144, 164});
  row("RzRichEdit1", "RzPanel4", {0, 0, 144, 164},
      "欢迎使用门诊收费升级系\n统，单击[升级]按钮后，\n此处提示当前正在升级的\n信息！！");
  row("RzPanel5", "RzPanel2", {158, 0, 273, 172});
  row("RzPanel6", "RzPanel5", {1, 5, 259, 79});
  row("RzPanel9", "RzPanel5", {10, -7, 54, 20});
  row("RzLabel1", "RzPanel9", {3, 7, 0, 0}, "当前版本");
  row("RzLabel3", "RzPanel6", {8, 16, 0, 0}, "版本号：");
  row("RzLabel9", "RzPanel6", {54, 16, 0, 0}, "V5.8");
  row("RzLabel4", "RzPanel6", {84, 16, 0, 0}, "更新日期：");
  row("RzLabel10", "RzPanel6", {142, 16, 0, 0});
  row("RzLabel5", "RzPanel6", {8, 46, 0, 0}, "技术支持：");
  row("RzURLLabel1", "RzPanel6", {75, 46, 0, 0}, "青岚工作室");
  row("RzPanel7", "RzPanel5", {1, 96, 259, 73});
  row("RzPanel10", "RzPanel5", {11, 87, 53, 20});
  row("RzLabel2", "RzPanel10", {3, 4, 0, 0}, "最新版本");
  row("RzLabel6", "RzPanel7", {6, 16, 0, 0}, "版本号：");
  row("RzLabel11", "RzPanel7", {51, 16, 0, 0}, "V5.0");
  row("RzLabel7", "RzPanel7", {85, 16, 0, 0}, "更新日期：");
  row("RzLabel12", "RzPanel7", {143, 16, 0, 0}, "2007-8-1");
  row("RzLabel8", "RzPanel7", {8, 34, 0, 0}, "升级信息来源：");
  row("ProgressBar1", "RzPanel2", {3, 183, 414, 16});
  row("ProgressBar2", "RzPanel2", {3, 214, 414, 16});
  row("RzPanel3", "RzPanel1", {0, 237, 439, 59});
  row("RzBitBtn1", "RzPanel3", {36, 4, 75, 25}, "升级");
  row("RzBitBtn2", "RzPanel3", {131, 4, 75, 25}, "运行软件");
  row("RzBitBtn3", "RzPanel3", {229, 4, 75, 25}, "升级说明");
  row("RzBitBtn4", "RzPanel3", {327, 4, 75, 25}, "退出");
  row("RzCheckBox1", "RzPanel3", {289, 35, 139, 17}, "升级后自动启动软件");
}

void TFmainTest::Controls() {
  QFETCH(QString, parent);
  QFETCH(QRect, place);
  QFETCH(QString, text);
  World world;
  world.Window();
  const QByteArray name = QTest::currentDataTag();
  QWidget* control = world.Find<QWidget>(name.constData());
  QCOMPARE(control->parentWidget()->objectName(), parent);
  QCOMPARE(control->pos(), place.topLeft());
  if (!place.size().isNull()) QCOMPARE(control->size(), place.size());
  if (auto* label = qobject_cast<QLabel*>(control)) QCOMPARE(label->text(), text);
  if (auto* button = qobject_cast<QAbstractButton*>(control)) QCOMPARE(button->text(), text);
  if (auto* edit = qobject_cast<QTextEdit*>(control)) QCOMPARE(edit->toPlainText(), text);
}

void TFmainTest::WindowAfterCreation() {
  World world;
  TFmain& window = world.Window();
  QCOMPARE(window.objectName(), QStringLiteral("Fmain"));
  QCOMPARE(window.windowTitle(), QStringLiteral("门诊收费升级系统"));
  QCOMPARE(window.pos(), QPoint(447, 237));
  QCOMPARE(window.size(), QSize(439, 296));
  QVERIFY(!(window.windowFlags() & Qt::WindowMaximizeButtonHint));
  QVERIFY(window.windowFlags() & Qt::WindowMinimizeButtonHint);
  QCOMPARE(window.font().family(), QStringLiteral("宋体"));
  QCOMPARE(window.font().pixelSize(), 12);
  for (const char* bold :
       {"RzLabel9", "RzLabel10", "RzLabel5", "RzURLLabel1", "RzLabel11", "RzLabel12", "RzLabel8", "RzURLLabel2"}) {
    QVERIFY2(world.Find<QLabel>(bold)->font().bold(), bold);
  }
  QVERIFY(world.Find<QLabel>("RzURLLabel1")->font().underline());
  QCOMPARE(world.Find<QLabel>("RzURLLabel2")->width(), 154);
  QVERIFY(world.Find<QTextEdit>("RzRichEdit1")->isReadOnly());
  QVERIFY(!world.Find<QCheckBox>("RzCheckBox1")->isChecked());
  QCOMPARE(world.Find<QProgressBar>("ProgressBar2")->minimum(), 0);
  QCOMPARE(world.Find<QProgressBar>("ProgressBar2")->maximum(), 100);
  auto* timer = world.Find<QTimer>("Timer1");
  QCOMPARE(timer->interval(), 1000);
  QVERIFY(timer->isActive());
  QVERIFY(world.Find<QPushButton>("RzBitBtn1")->isHidden());
  QVERIFY(world.Find<QPushButton>("RzBitBtn3")->isHidden());
  QVERIFY(!world.Find<QPushButton>("RzBitBtn2")->isHidden());
  QVERIFY(window.UpdateEnabled());
  QVERIFY(window.AppDir() == world.AppPath());
  QCOMPARE(window.UpdateUrl(), world.Site() + "/DownLoad/Access_mzsf/");
  QVERIFY(world.log.isEmpty());
}

void TFmainTest::FormCreate_data() {
  QTest::addColumn<QByteArray>("setupIni");  // empty: no file
  QTest::addColumn<QByteArray>("zuzorivu");  // empty: no file
  QTest::addColumn<bool>("mainProgram");     // "ZAdede.exe" written on 5 March 2008
  QTest::addColumn<bool>("supportShown");
  QTest::addColumn<QString>("version");
  QTest::addColumn<QString>("date");
  const auto gbk = [](const char* utf8) { return QByteArray::fromStdString(common::Utf8ToGbk(utf8)); };
  const QString none;
  QTest::newRow("nothing installed") << QByteArray() << QByteArray() << false << true << QString("V5.8") << none;
  QTest::newRow("another maker's title") << gbk("[title1]\r\ntitle2=门诊收费系统\r\n") << QByteArray() << false << false
                                         << QString("V5.8") << none;
  QTest::newRow("maker's name inside the title")
      << gbk("[Title1]\r\nTITLE2=北京青岚软件门诊收费\r\n") << QByteArray() << false << true << QString("V5.8") << none;
  QTest::newRow("installed version and date")
      << QByteArray() << gbk("[ver]\r\nver1=V6.0\r\n") << true << true << QString("V6.0") << QString("2008-03-05");
  QTest::newRow("version file without the key")
      << QByteArray() << gbk("[ver]\r\nver2=V6.0\r\n") << true << true << QString("V5.8") << QString("2008-03-05");
}

void TFmainTest::FormCreate() {
  QFETCH(QByteArray, setupIni);
  QFETCH(QByteArray, zuzorivu);
  QFETCH(bool, mainProgram);
  QFETCH(bool, supportShown);
  QFETCH(QString, version);
  QFETCH(QString, date);
  World world;
  if (!setupIni.isEmpty()) WriteFile(world.AppPath() / "Setup.ini", setupIni.toStdString());
  if (!zuzorivu.isEmpty()) WriteFile(world.AppPath() / "Zuzorivu.dll", zuzorivu.toStdString());
  if (mainProgram) {
    WriteFile(world.AppPath() / "ZAdede.exe", "main program");
    SetLastWriteLocal(world.AppPath() / "ZAdede.exe", 2008, 3, 5);
  }
  world.Window();
  for (const char* support : {"RzLabel5", "RzURLLabel1", "RzLabel8", "RzURLLabel2"}) {
    QVERIFY2(world.Find<QLabel>(support)->isHidden() != supportShown, support);
  }
  QCOMPARE(world.Find<QLabel>("RzURLLabel2")->text(), QString::fromStdString(world.Site()));
  QCOMPARE(world.Find<QLabel>("RzLabel9")->text(), version);
  QCOMPARE(world.Find<QLabel>("RzLabel10")->text(), date);
}

void TFmainTest::GoodCheckShowsTheLatestReleaseAndTheTimerTheButtons() {
  World world;
  world.PublishRelease();
  TFmain& window = world.Window();
  QSignalSpy ticks(world.Find<QTimer>("Timer1"), &QTimer::timeout);
  window.show();
  QVERIFY(world.log.isEmpty());
  QCOMPARE(world.Find<QLabel>("RzLabel11")->text(), QStringLiteral("V6.2"));
  QCOMPARE(world.Find<QLabel>("RzLabel12")->text(), QStringLiteral("2024-5-20"));
  QCOMPARE(ReadFile(world.AppPath() / common::PathFromUtf8("升级说明.txt")), "新版本修正了收费打印。");
  QCOMPARE(world.Find<QProgressBar>("ProgressBar2")->value(), 0);
  auto* update = world.Find<QPushButton>("RzBitBtn1");
  auto* notes = world.Find<QPushButton>("RzBitBtn3");
  if (ticks.isEmpty()) QVERIFY(update->isHidden() && notes->isHidden());
  AwaitTick(window);
  QVERIFY(update->isVisible() && update->isEnabled());
  QVERIFY(notes->isVisible() && notes->isEnabled());
}

void TFmainTest::DuringTheCheckTheTimerRevealsNothingAndACloseWaits() {
  World world;
  world.PublishRelease();
  TFmain& window = world.Window();
  auto* timer = world.Find<QTimer>("Timer1");
  QSignalSpy ticks(timer, &QTimer::timeout);
  // A tick at every turn of the event loop, so that ticks come inside the
  // check's downloads.
  timer->setInterval(0);
  bool quitDuringCheck = false;
  QTimer::singleShot(0, &window, [&] {
    world.Find<QPushButton>("RzBitBtn4")->click();
    window.close();  // the close box
    quitDuringCheck = true;
  });
  window.show();
  QVERIFY(quitDuringCheck);
  QVERIFY(!ticks.isEmpty());
  // The check went to its end and no tick in it revealed the update buttons.
  QVERIFY(window.isVisible());
  QCOMPARE(world.Find<QLabel>("RzLabel11")->text(), QStringLiteral("V6.2"));
  QVERIFY(world.Find<QPushButton>("RzBitBtn1")->isHidden());
  QVERIFY(world.Find<QPushButton>("RzBitBtn3")->isHidden());
  // Then the close takes effect.
  QTRY_VERIFY(!window.isVisible());
  QVERIFY(world.log.isEmpty());
}

void TFmainTest::FailedCheck_data() {
  QTest::addColumn<QString>("server");  // what the update folder holds
  QTest::addColumn<bool>("withKey");
  QTest::addColumn<QString>("reason");  // added to the memo; empty: the memo stays as it was
  const QString refused = QStringLiteral("升级服务器上的升级信息未通过签名校验,已拒绝使用。");
  QTest::newRow("no update folder") << QString("nothing") << true << QString();
  QTest::newRow("manifest of another key") << QString("foreign") << true << refused;
  QTest::newRow("manifest changed after signing") << QString("tampered") << true << refused;
  QTest::newRow("no public key built in")
      << QString("release") << false << QStringLiteral("本程序未内置可用的升级签名公钥,无法校验升级文件。");
  QTest::newRow("manifest older than a damaged record's time")
      << QString("replayed") << true
      << QStringLiteral(
             "本机安装文件夹中的升级记录文件QlUpdate.state已损坏,无法确认升级服务器上的升级信息不是旧版本,已拒绝使用。"
             "请联系软件供应商重新发布升级。");
  QTest::newRow("record cannot be written")
      << QString("unrecordable") << true
      << QStringLiteral(
             "本机安装文件夹中的升级记录文件QlUpdate.state无法写入(只读或磁盘已满),"
             "无法记录已接受的升级,为防止旧版本被再次安装,本次不升级。");
  QTest::newRow("a proxy that asks for a login")
      << QString("proxy login") << true
      << QStringLiteral("代理服务器要求登录(407),本程序不能使用需要登录的代理服务器,请联系网络管理员。");
  QTest::newRow("manifest held open by another program")
      << QString("held") << true
      << QStringLiteral("Update.txt正被其他程序占用,升级信息无法保存,请关闭该程序后重新打开升级程序。");
}

void TFmainTest::FailedCheck() {
  QFETCH(QString, server);
  QFETCH(bool, withKey);
  QFETCH(QString, reason);
  World world;
  if (server == "release") world.PublishRelease();
  if (server == "foreign") world.PublishForeign("Update.txt", "[ver]\r\nver1=V9.9\r\n");
  if (server == "tampered") world.PublishTampered("Update.txt", "[ver]\r\nver1=V9.9\r\n");
  if (server == "replayed") {
    // A damaged record written in 2037: everything signed before then is older.
    // (The latest year a 32-bit Windows program's file times reach: its
    // time_t of 32 bits ends in January 2038.)
    world.PublishRelease();
    WriteFile(world.AppPath() / "QlUpdate.state", "damaged");
    SetLastWriteLocal(world.AppPath() / "QlUpdate.state", 2037, 1, 1);
  }
  if (server == "unrecordable") {
    world.PublishRelease();
    fs::create_directories(world.AppPath() / "QlUpdate.state.new" / "x");  // where the record's new copy goes
  }
  // A manifest of an earlier run stays where it is.
  WriteFile(world.AppPath() / "Update.txt", "[ver]\r\nver1=V5.9\r\n");
  std::optional<test_support::BusyFile> held;
  std::optional<test_support::FaultServer> proxy;
  std::optional<test_support::ScopedEnvironment> environment;
  if (server == "proxy login") {
    world.PublishRelease();
    proxy.emplace(test_support::Fault::kProxyLogin);
    environment.emplace(std::vector<std::pair<std::string, std::string>>{{"http_proxy", proxy->Url()}});
  }
  HttpOptions http;
  if (server == "held") {
    world.PublishRelease();
    held.emplace(world.AppPath() / "Update.txt");
    if (!held->Held()) QSKIP("the file could not be held here (bind-mounting needs root)");
    http.heldFileWait = std::chrono::milliseconds(200);
  }
  TFmain& window = world.Window(withKey ? std::nullopt : std::optional<std::string>(""), http);
  window.show();
  // The box says only the network message, whatever the cause.
  QCOMPARE(world.log, Log{"tell 系统提示|" + kNetworkError});
  auto* memo = world.Find<QTextEdit>("RzRichEdit1");
  QCOMPARE(memo->toPlainText(), reason.isEmpty() ? kWelcome : kWelcome + "\n" + reason);
  // A long reason wraps: none of it hides behind a horizontal scroll bar.
  QVERIFY(!memo->horizontalScrollBar()->isVisible());
  QCOMPARE(memo->horizontalScrollBar()->maximum(), 0);
  QCOMPARE(world.Find<QLabel>("RzLabel11")->text(), QStringLiteral("未知"));
  QCOMPARE(world.Find<QLabel>("RzLabel12")->text(), QStringLiteral("未知"));
  QVERIFY(!window.UpdateEnabled());
  held.reset();  // on Windows the holder lets no one read the file either
  QCOMPARE(ReadFile(world.AppPath() / "Update.txt"), "[ver]\r\nver1=V5.9\r\n");
  AwaitTick(window);
  QVERIFY(world.Find<QPushButton>("RzBitBtn1")->isHidden());
  QVERIFY(world.Find<QPushButton>("RzBitBtn3")->isHidden());
  QVERIFY(world.Find<QPushButton>("RzBitBtn2")->isVisible());
  QVERIFY(world.Find<QPushButton>("RzBitBtn4")->isVisible());
}

void TFmainTest::ACheckThatBreaksOffSaysWhy() {
#ifdef _WIN32
  // The failure is thrown from a slot of the bar, through Qt's own frames:
  // Qt builds its Widgets module without exception support, and whether a
  // throw still unwinds through them depends on the toolchain (on Linux it
  // does). The core's test of the same failure runs everywhere.
  QSKIP("a throw through the static mingw build of Qt's frames is not relied on");
#endif
  World world;
  world.PublishRelease();
  TFmain& window = world.Window();
  // The overall bar fails when the check puts it back to 0 at its end.
  bool barMoved = false;
  QObject::connect(world.Find<QProgressBar>("ProgressBar2"), &QProgressBar::valueChanged, &window, [&](int value) {
    if (value == 0 && barMoved) throw std::runtime_error("the bar broke");
    barMoved = value > 0;
  });
  window.show();
  QCOMPARE(world.log, Log{"tell 系统提示|" + kNetworkError});
  QCOMPARE(
      world.Find<QTextEdit>("RzRichEdit1")->toPlainText(),
      kWelcome + "\n" + QStringLiteral("升级检查因本程序出错(如内存不足)未能完成,请关闭其他程序后重新打开升级程序。"));
  QCOMPARE(world.Find<QLabel>("RzLabel11")->text(), QStringLiteral("未知"));
  QVERIFY(!window.UpdateEnabled());
  QVERIFY(world.Find<QPushButton>("RzBitBtn1")->isHidden());
}

// What each handler does in each phase of the window, as the window's
// header tells it. A row's handler runs once the window is in its phase:
// "created" before the first show, "checking" inside the server check's
// downloads, "open" after a good check, "updating" inside the update run,
// "closed" after a failed check.
void TFmainTest::Phases_data() {
  QTest::addColumn<QString>("phase");
  QTest::addColumn<QString>("handler");  // "tick", a button's name, or "close box"
  // What it did, in order: the log's lines, "reveals" ("升级" and "升级说明"
  // shown), "memo <line>" (a line added), "closes" (the window went away).
  QTest::addColumn<QStringList>("did");
  QTest::addColumn<bool>("closesAfterTheCheck");
  const QString reveals = QStringLiteral("reveals");
  const QString starts = QStringLiteral("start ZAdede.exe");
  const QString opens = QStringLiteral("open 升级说明.txt");
  const QString closes = QStringLiteral("closes");
  const QString asks = "ask 系统提示|" + kConfirm;
  const QString goesOn = QStringLiteral("memo 正在升级,请稍候。升级完成后本程序将自动退出。");
  struct Column {
    const char* phase;
    QStringList tick, update, run, notes, quit;
    bool later;  // a quit takes effect once the check has ended
  } columns[] = {
      {"created", {reveals}, {}, {starts}, {opens}, {}, false},  // nothing on the screen to close yet
      {"checking", {}, {}, {starts}, {opens}, {}, true},
      {"open", {reveals}, {asks}, {starts}, {opens}, {closes}, false},  // the question answered no
      {"updating", {reveals}, {}, {}, {opens}, {goesOn}, false},
      {"closed", {}, {}, {starts}, {opens}, {closes}, false},
  };
  for (const Column& c : columns) {
    const auto row = [&](const char* handler, const QStringList& did, bool later = false) {
      QTest::addRow("%s, %s", c.phase, handler)
          << QString::fromLatin1(c.phase) << QString::fromLatin1(handler) << did << later;
    };
    row("tick", c.tick);
    row("RzBitBtn1", c.update);
    row("RzBitBtn2", c.run);
    row("RzBitBtn3", c.notes);
    row("RzBitBtn4", c.quit, c.later);
    row("close box", c.quit, c.later);
  }
}

void TFmainTest::Phases() {
  QFETCH(QString, phase);
  QFETCH(QString, handler);
  QFETCH(QStringList, did);
  QFETCH(bool, closesAfterTheCheck);
  World world;
  world.programs.start = [](const fs::path&) { return true; };  // recorded, not started
  if (phase != "closed") world.PublishRelease();
  TFmain& window = world.Window();
  auto* update = world.Find<QPushButton>("RzBitBtn1");
  auto* notes = world.Find<QPushButton>("RzBitBtn3");
  auto* memo = world.Find<QTextEdit>("RzRichEdit1");
  auto* timer = world.Find<QTimer>("Timer1");
  bool acted = false;
  QStringList done;
  const auto act = [&] {
    acted = true;
    const qsizetype logBefore = world.log.size();
    const QString memoBefore = memo->toPlainText();
    const bool shownBefore = window.isVisible();
    if (handler == "tick") {
      update->hide();
      notes->hide();
      QSignalSpy ticks(timer, &QTimer::timeout);
      timer->setInterval(0);
      QVERIFY(ticks.wait(3000));
      timer->setInterval(1000);
    } else if (handler == "close box") {
      window.close();
    } else {
      // The handler itself, whether the button is on the screen or not.
      QVERIFY(QMetaObject::invokeMethod(world.Find<QPushButton>(handler.toLatin1().constData()), "clicked"));
    }
    done = world.log.mid(logBefore);
    if (handler == "tick" && !update->isHidden() && update->isEnabled() && !notes->isHidden()) done << "reveals";
    const QString memoAfter = memo->toPlainText();
    if (memoAfter != memoBefore) done << "memo " + memoAfter.mid(memoBefore.size() + 1);
    if (shownBefore && !window.isVisible()) done << "closes";
  };

  if (phase == "created") {
    act();
  } else if (phase == "checking") {
    QTimer::singleShot(0, &window, act);
    window.show();
  } else if (phase == "updating") {
    window.show();
    world.programs.duringRun = act;
    QVERIFY(QMetaObject::invokeMethod(update, "clicked"));
  } else {
    window.show();
    if (phase == "open") world.desktop.answer = false;
    act();
  }
  QVERIFY(acted);
  QCOMPARE(done, did);
  if (phase == "checking") {
    // The check has ended; a quit that came inside it takes effect now.
    if (closesAfterTheCheck) {
      QTRY_VERIFY(!window.isVisible());
    } else {
      QCoreApplication::processEvents();
      QVERIFY(window.isVisible());
    }
  }
}

void TFmainTest::UpdateRun_data() {
  QTest::addColumn<bool>("startProgram");
  QTest::newRow("box not ticked") << false;
  QTest::newRow("box ticked") << true;
}

void TFmainTest::UpdateRun() {
  QFETCH(bool, startProgram);
  World world;
  world.PublishRelease();
  WriteFile(world.AppPath() / "ZAdede.exe", "old main program");
  TFmain& window = world.Window();
  window.show();
  AwaitTick(window);
  world.Find<QCheckBox>("RzCheckBox1")->setChecked(startProgram);
  QTest::mouseClick(world.Find<QPushButton>("RzBitBtn1"), Qt::LeftButton);

  Log expected{"ask 系统提示|" + kConfirm, "stop+wait Update.exe", "stop+wait ZAdede.exe", "start update.exe"};
  if (startProgram) expected << "start ZAdede.exe";
  expected << "stop QlUpdate.exe";
  QCOMPARE(world.log, expected);
  QVERIFY(!window.isVisible());
  QCOMPARE(world.Find<QProgressBar>("ProgressBar2")->value(), 100);
  QCOMPARE(ReadFile(world.AppPath() / common::PathFromUtf8("帮助.txt")), "帮助内容");
  QVERIFY(!fs::exists(world.AppPath() / common::PathFromUtf8("帮助.tx_")));
  QCOMPARE(ReadFile(world.AppPath() / "ZAdede.exe"), MarkerProgram(world.Marker("zadede-ran")));
  QTRY_VERIFY(fs::exists(world.Marker("update-ran")));
  if (startProgram) QTRY_VERIFY(fs::exists(world.Marker("zadede-ran")));
}

void TFmainTest::UpdateRunReadsTheBoxLateAndRefusesASecondRun() {
  World world;
  world.PublishRelease();
  TFmain& window = world.Window();
  window.show();
  AwaitTick(window);
  auto* button = world.Find<QPushButton>("RzBitBtn1");
  // While the run is under way the user ticks the box and clicks "升级" again.
  world.programs.duringRun = [&] {
    world.Find<QCheckBox>("RzCheckBox1")->setChecked(true);
    QTest::mouseClick(button, Qt::LeftButton);
  };
  QTest::mouseClick(button, Qt::LeftButton);
  QCOMPARE(world.log, (Log{"ask 系统提示|" + kConfirm, "stop+wait Update.exe", "stop+wait ZAdede.exe",
                           "start update.exe", "start ZAdede.exe", "stop QlUpdate.exe"}));
}

void TFmainTest::QuitDuringARunLetsTheRunFinish() {
  World world;
  world.PublishRelease();
  TFmain& window = world.Window();
  window.show();
  AwaitTick(window);
  bool shownDuringRun = false;
  QString memoDuringRun;
  world.programs.duringRun = [&] {
    QTest::mouseClick(world.Find<QPushButton>("RzBitBtn4"), Qt::LeftButton);
    window.close();  // the close box
    shownDuringRun = window.isVisible();
    memoDuringRun = world.Find<QTextEdit>("RzRichEdit1")->toPlainText();
  };
  QTest::mouseClick(world.Find<QPushButton>("RzBitBtn1"), Qt::LeftButton);
  // The run goes on to install and start programs: the window stays, says
  // so once, and closes when the run ends.
  QVERIFY(shownDuringRun);
  QCOMPARE(memoDuringRun, kWelcome + "\n" + QStringLiteral("正在升级,请稍候。升级完成后本程序将自动退出。"));
  QVERIFY(!window.isVisible());
  QCOMPARE(world.log, (Log{"ask 系统提示|" + kConfirm, "stop+wait Update.exe", "stop+wait ZAdede.exe",
                           "start update.exe", "stop QlUpdate.exe"}));
  QCOMPARE(ReadFile(world.AppPath() / common::PathFromUtf8("帮助.txt")), "帮助内容");
}

void TFmainTest::RunningTheSoftwareIsRefusedDuringARun() {
  World world;
  world.PublishRelease();
  TFmain& window = world.Window();
  window.show();
  AwaitTick(window);
  world.programs.duringRun = [&] { QTest::mouseClick(world.Find<QPushButton>("RzBitBtn2"), Qt::LeftButton); };
  QTest::mouseClick(world.Find<QPushButton>("RzBitBtn1"), Qt::LeftButton);
  // ZAdede.exe, stopped to be replaced, is not started from its old file
  // in the middle of the run.
  QCOMPARE(world.log, (Log{"ask 系统提示|" + kConfirm, "stop+wait Update.exe", "stop+wait ZAdede.exe",
                           "start update.exe", "stop QlUpdate.exe"}));
}

void TFmainTest::ATrickledSignatureKeepsTheWindowAlive() {
  World world;
  world.PublishRelease();
  test_support::FaultServer server(test_support::Fault::kTrickled, world.ServedFolder(),
                                   "DownLoad/Access_mzsf/update.exe.minisig");
  const std::string url = server.Url();
  TFmain& window = world.WindowAt(url.substr(0, url.size() - 1), {.lowSpeedTime = std::chrono::milliseconds(3000)});
  window.show();
  AwaitTick(window);
  QSignalSpy ticks(window.findChild<QTimer*>(QStringLiteral("Timer1")), &QTimer::timeout);
  // Asks for a repaint every 100 ms and counts the paints that follow.
  int paints = 0;
  PaintCounter counter(paints);
  auto* bar = world.Find<QProgressBar>("ProgressBar1");
  bar->installEventFilter(&counter);
  QTimer repaint;
  QObject::connect(&repaint, &QTimer::timeout, bar, [bar] { bar->update(); });
  repaint.start(100);
  const auto start = std::chrono::steady_clock::now();
  QTest::mouseClick(world.Find<QPushButton>("RzBitBtn1"), Qt::LeftButton);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
  // The signature took seconds to fail; the window ticked and painted all along.
  QVERIFY(seconds.count() >= 3);
  const QString counts =
      QStringLiteral("%1 s, %2 ticks, %3 paints").arg(seconds.count()).arg(ticks.count()).arg(paints);
  // A frozen window neither ticks nor paints. Timer messages come only when
  // no other message waits, so on Windows (and Wine) some of the 1 s ticks
  // are merged while the window repaints every 100 ms: half of them is the bound.
  QVERIFY2(ticks.count() >= seconds.count() / 2, qPrintable(counts));
  QVERIFY2(paints >= 2 * seconds.count(), qPrintable(counts));
  QVERIFY(!window.isVisible());
  QVERIFY(!fs::exists(world.AppPath() / "update.exe"));  // refused: not obtained, nothing in its place
  // The run went on to its end and, with no verified update.exe, started
  // nothing and said so. (The listed file's name is GBK on the served
  // folder, which this in-process server cannot open under Wine: the count
  // of installed files that ends the message differs there.)
  QCOMPARE(world.log.size(), 5);
  QCOMPARE(world.log.mid(0, 3), (Log{"ask 系统提示|" + kConfirm, "stop+wait Update.exe", "stop+wait ZAdede.exe"}));
  QVERIFY2(world.log[3].startsWith(QStringLiteral("tell 系统提示|未能取得通过校验的update.exe,原有的update.exe和"
                                                  "ZAdede.exe均保持不变,未启动任何程序。")),
           qPrintable(world.log[3]));
  QCOMPARE(world.log[4], QStringLiteral("stop QlUpdate.exe"));
}

void TFmainTest::AnsweringNoChangesNothing() {
  World world;
  world.PublishRelease();
  TFmain& window = world.Window();
  window.show();
  AwaitTick(window);
  world.desktop.answer = false;
  const auto before = test_support::FileNames(world.AppPath());
  world.log.clear();
  QTest::mouseClick(world.Find<QPushButton>("RzBitBtn1"), Qt::LeftButton);
  QCOMPARE(world.log, Log{"ask 系统提示|" + kConfirm});
  QVERIFY(window.isVisible());
  QCOMPARE(test_support::FileNames(world.AppPath()), before);
  QVERIFY(world.Find<QPushButton>("RzBitBtn1")->isEnabled());
}

void TFmainTest::RefusedProgramsAreToldOnceAndNothingStarts() {
  World world;
  world.PublishRelease();
  world.PublishTampered("update.exe", "#!/bin/sh\n");
  WriteFile(world.AppPath() / "ZAdede.exe", "old main program");
  TFmain& window = world.Window();
  window.show();
  AwaitTick(window);
  world.Find<QCheckBox>("RzCheckBox1")->setChecked(true);
  QTest::mouseClick(world.Find<QPushButton>("RzBitBtn1"), Qt::LeftButton);
  // The updater's own stop comes after the message: under its shipped name it
  // ends the program.
  QCOMPARE(world.log, (Log{"ask 系统提示|" + kConfirm, "stop+wait Update.exe", "stop+wait ZAdede.exe",
                           "tell 系统提示|update.exe未通过签名校验,原有的update.exe和ZAdede.exe均保持不变,"
                           "未启动任何程序。已安装通过校验的升级文件1个。",
                           "stop QlUpdate.exe"}));
  QCOMPARE(ReadFile(world.AppPath() / "ZAdede.exe"), "old main program");
  QVERIFY(!fs::exists(world.AppPath() / "update.exe"));
  QVERIFY(!window.isVisible());
}

void TFmainTest::SimpleCommands_data() {
  QTest::addColumn<QString>("did");  // with "<site>" for the support site
  QTest::addColumn<bool>("staysOpen");
  QTest::newRow("RzBitBtn2") << QString("start ZAdede.exe") << true;
  QTest::newRow("RzBitBtn3") << QString("open 升级说明.txt") << true;
  QTest::newRow("RzURLLabel1") << QString("link <site>") << true;
  QTest::newRow("RzURLLabel2") << QString("link <site>") << true;
  QTest::newRow("RzBitBtn4") << QString() << false;
}

void TFmainTest::SimpleCommands() {
  QFETCH(QString, did);
  QFETCH(bool, staysOpen);
  World world;
  world.PublishRelease();
  TFmain& window = world.Window();
  window.show();
  AwaitTick(window);
  QTest::mouseClick(world.Find<QWidget>(QTest::currentDataTag()), Qt::LeftButton);
  const Log expected =
      did.isEmpty() ? Log{} : Log{QString(did).replace("<site>", QString::fromStdString(world.Site()))};
  QCOMPARE(world.log, expected);
  QCOMPARE(window.isVisible(), staysOpen);
}

}  // namespace updater

QTEST_MAIN(updater::TFmainTest)
#include "tfmain_test.moc"
