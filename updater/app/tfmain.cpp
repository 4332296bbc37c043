#include "updater/app/tfmain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <exception>
#include <functional>
#include <vector>

#include "common/ini/private_profile.h"
#include "ui_Fmain.h"
#include "updater/core/files/app_path.h"
#include "updater/core/install/installed_release.h"
#include "updater/core/install/program_names.h"
#include "updater/core/check/server_check.h"
#include "updater/core/install/update_run.h"
#include "widgets/link_label.h"
#include "widgets/wait_cursor.h"

// The window's pictures live in this library; a static library's resources
// are registered by hand.
static void InitWindowResources() { Q_INIT_RESOURCE(qlupdate); }

namespace updater {

namespace {

namespace fs = std::filesystem;

const char kSystemTitle[] = "系统提示";
const char kNetworkError[] = "网络连接出错,请查看网络连接是否正常！";
const char kConfirmUpdate[] = "升级过程中,将会退出正在使用的门诊系统,是否继续？";
const char kNoUsableKey[] = "本程序未内置可用的升级签名公钥,无法校验升级文件。";
const char kManifestRefused[] = "升级服务器上的升级信息未通过签名校验,已拒绝使用。";
const char kManifestReplayed[] = "升级服务器上的升级信息早于本机已接受过的升级信息,已拒绝使用。";
const char kHistoryDamaged[] =
    "本机安装文件夹中的升级记录文件QlUpdate.state已损坏,无法确认升级服务器上的升级信息不是旧版本,已拒绝使用。"
    "请联系软件供应商重新发布升级。";
const char kFolderNotWritable[] = "本机安装文件夹无法写入(只读或磁盘已满),升级信息无法保存,无法升级。";
const char kHistoryNotWritable[] =
    "本机安装文件夹中的升级记录文件QlUpdate.state无法写入(只读或磁盘已满),"
    "无法记录已接受的升级,为防止旧版本被再次安装,本次不升级。";
// After the name of the manifest's local copy, which another program holds.
const char kInUseByAnotherProgram[] = "正被其他程序占用,升级信息无法保存,请关闭该程序后重新打开升级程序。";
const char kProxyLogin[] = "代理服务器要求登录(407),本程序不能使用需要登录的代理服务器,请联系网络管理员。";
const char kCheckBroken[] = "升级检查因本程序出错(如内存不足)未能完成,请关闭其他程序后重新打开升级程序。";
const char kUpdateGoesOn[] = "正在升级,请稍候。升级完成后本程序将自动退出。";

QString Text(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

// The window's labels size themselves to their text.
void SetLabel(QLabel* label, const QString& text) {
  label->setText(text);
  label->adjustSize();
}

// Why a server check failed, when the network is not the cause. The box of a
// failed check says only what it always says; the memo carries this reason,
// since then the network is not what the user has to look at. Empty when the
// box says it all.
QString ReasonOfFailedCheck(const ServerCheckResult& check) {
  switch (check.failure) {
    case CheckFailure::kNoKey:
      return QString::fromUtf8(kNoUsableKey);
    case CheckFailure::kNotSaved:
      return QString::fromUtf8(kFolderNotWritable);
    case CheckFailure::kRefused:
      return QString::fromUtf8(kManifestRefused);
    case CheckFailure::kReplayed:
      // A damaged local record, not the server, is then what refuses.
      return QString::fromUtf8(check.historyDamaged ? kHistoryDamaged : kManifestReplayed);
    case CheckFailure::kNotRecorded:
      return QString::fromUtf8(kHistoryNotWritable);
    case CheckFailure::kInUse:
      return QString::fromUtf8(check.heldFile + kInUseByAnotherProgram);
    case CheckFailure::kProxyLogin:
      return QString::fromUtf8(kProxyLogin);
    case CheckFailure::kBroken:
      return QString::fromUtf8(kCheckBroken);
    case CheckFailure::kNone:
    case CheckFailure::kNotObtained:
      break;
  }
  return {};
}

// The run's dealings with programs, as the window wants them: stops without
// waiting (the run's last one is of the updater's own image name, which ends
// this very process) are held back until the window has told the user what
// the run had to say.
class RunControl : public ProgramControl {
 public:
  explicit RunControl(ProgramControl& programs) : programs_(programs) {}

  void StopAndWait(std::string_view name) override { programs_.StopAndWait(name); }
  void Stop(std::string_view name) override { heldBack_.emplace_back(name); }
  bool StartProgram(const fs::path& program) override { return programs_.StartProgram(program); }
  void OpenFile(const fs::path& file) override { programs_.OpenFile(file); }

  void StopHeldBack() {
    for (const std::string& name : heldBack_) programs_.Stop(name);
  }

 private:
  ProgramControl& programs_;
  std::vector<std::string> heldBack_;
};

}  // namespace

TFmain::TFmain(WindowConfig config, ProgramControl& programs, widgets::Desktop& desktop, QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::TFmain>()),
      Timer1(new QTimer(this)),
      config_(std::move(config)),
      programs_(programs),
      desktop_(desktop),
      progress_(this) {
  InitWindowResources();
  ui_->setupUi(this);
  ApplyLook();

  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, &TFmain::Timer1Timer);
  connect(ui_->RzBitBtn1, &QPushButton::clicked, this, &TFmain::RzBitBtn1Click);
  connect(ui_->RzBitBtn2, &QPushButton::clicked, this, &TFmain::RzBitBtn2Click);
  connect(ui_->RzBitBtn3, &QPushButton::clicked, this, &TFmain::RzBitBtn3Click);
  connect(ui_->RzBitBtn4, &QPushButton::clicked, this, &TFmain::RzBitBtn4Click);
  for (widgets::LinkLabel* link : {ui_->RzURLLabel1, ui_->RzURLLabel2})
    connect(link, &widgets::LinkLabel::Clicked, this, [this] { desktop_.OpenLink(Text(config_.supportSite)); });
  for (QWidget* panel : {ui_->RzPanel9, ui_->RzPanel10}) panel->installEventFilter(this);

  FormCreate();
  Timer1->start();
}

TFmain::~TFmain() = default;

void TFmain::ApplyLook() {
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setWindowIcon(QIcon(QStringLiteral(":/qlupdate/qlupdate.png")));
  // "宋体" where it is installed; elsewhere the system's CJK font takes its place.
  QFont font(QStringLiteral("宋体"));
  font.setPixelSize(12);
  setFont(font);
  move(447, 237);
  ui_->RzURLLabel2->setText(Text(config_.supportSite));
  for (QLabel* label : findChildren<QLabel*>()) {
    if (label != ui_->Image1 && label != ui_->RzURLLabel2) label->adjustSize();
  }
  // The site link keeps its width; its height follows the font actually
  // used, which may be taller than "宋体" and would cut off the underline.
  ui_->RzURLLabel2->resize(ui_->RzURLLabel2->width(),
                           std::max(ui_->RzURLLabel2->height(), ui_->RzURLLabel2->sizeHint().height()));
}

void TFmain::FormCreate() {
  ui_->RzBitBtn1->hide();
  ui_->RzBitBtn3->hide();
  // UpdateEnabled is set: the window starts in the phase "created".

  AppDir_ = config_.appDir;
  const std::string title =
      common::PrivateProfile::Load(InAppDir(AppDir_, "Setup.ini")).ReadString("title1", "title2", "青岚门诊收费系统");
  // The support lines name the maker; an installation branded by someone
  // else does not show them.
  if (title.find("青岚") == std::string::npos) {
    ui_->RzLabel5->hide();
    ui_->RzURLLabel1->hide();
    ui_->RzLabel8->hide();
    ui_->RzURLLabel2->hide();
  }

  SetLabel(ui_->RzLabel9, Text(InstalledVersion(AppDir_)));
  SetLabel(ui_->RzLabel10, Text(InstalledDate(AppDir_).value_or(std::string())));
  ui_->ProgressBar2->setRange(0, ProgressAccounting::kOverallMaximum);
  UpdateUrl_ = UpdateUrlOf(config_.supportSite);
}

void TFmain::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The check runs once, before the window first appears on the screen.
  if (phase_ == Phase::kCreated) {
    Enter(Phase::kChecking);
    FormShow();
  }
}

void TFmain::FormShow() {
  const ServerCheckResult check = RunServerCheck(Source(), progress_);
  if (check.Open()) {
    SetLabel(ui_->RzLabel12, Text(check.latestDate));
    SetLabel(ui_->RzLabel11, Text(check.latestVersion));
    Enter(Phase::kOpen);
    return;
  }
  desktop_.Tell(this, QString::fromUtf8(kSystemTitle), QString::fromUtf8(kNetworkError));
  const QString reason = ReasonOfFailedCheck(check);
  if (!reason.isEmpty()) ui_->RzRichEdit1->append(reason);
  SetLabel(ui_->RzLabel12, Text(kUnknown));
  SetLabel(ui_->RzLabel11, Text(kUnknown));
  ui_->RzBitBtn1->hide();
  ui_->RzBitBtn3->hide();
  Enter(Phase::kClosed);  // UpdateEnabled is cleared
}

void TFmain::Enter(Phase phase) {
  const Phase left = phase_;
  phase_ = phase;
  // Closing inside showEvent would leave the modal run (exec), which has
  // not begun yet, waiting for ever behind a hidden window: a close that
  // came during the check is made once the check has returned.
  if (left == Phase::kChecking && closeRequested_) {
    closeRequested_ = false;
    QMetaObject::invokeMethod(this, &TFmain::Terminate, Qt::QueuedConnection);
  }
}

void TFmain::Timer1Timer() {
  if (phase_ == Phase::kChecking || phase_ == Phase::kClosed) return;
  ui_->RzBitBtn1->setVisible(true);
  ui_->RzBitBtn1->setEnabled(true);
  ui_->RzBitBtn3->setVisible(true);
  ui_->RzBitBtn3->setEnabled(true);
}

void TFmain::RzBitBtn1Click() {
  // The timer keeps the button enabled while a run downloads, and clicks are
  // handled inside the downloads: a second run must not start in the first,
  // nor one on a manifest that has not been checked.
  if (phase_ != Phase::kOpen) return;
  if (!desktop_.Ask(this, QString::fromUtf8(kSystemTitle), QString::fromUtf8(kConfirmUpdate))) return;
  Enter(Phase::kUpdating);

  RunControl programs(programs_);
  UpdateRunResult result;
  {
    // The hourglass goes before the message below, which the user must be
    // able to point at.
    widgets::WaitCursor hourglass;
    try {
      // "升级后自动启动软件" is read when ZAdede.exe's turn comes, so a tick
      // given during the downloads counts.
      result = RunUpdate(
          Source(), [this] { return ui_->RzCheckBox1->isChecked(); }, progress_, programs);
    } catch (const std::exception&) {
      // Only memory can run out here; the run ends like any other.
    }
  }
  if (!result.message.empty()) desktop_.Tell(this, QString::fromUtf8(kSystemTitle), Text(result.message));
  programs.StopHeldBack();
  Enter(Phase::kOpen);
  Terminate();
}

void TFmain::RzBitBtn2Click() {
  if (phase_ == Phase::kUpdating) return;
  programs_.StartProgram(InAppDir(AppDir_, kMainProgram));
}

void TFmain::RzBitBtn3Click() { programs_.OpenFile(InAppDir(AppDir_, kNotesName)); }

void TFmain::RzBitBtn4Click() { Terminate(); }

void TFmain::Terminate() {
  // Ends the modal run; a handler still running below this one (a download)
  // finishes first, then the run returns.
  close();
}

void TFmain::closeEvent(QCloseEvent* event) {
  switch (phase_) {
    case Phase::kUpdating:
      // The run goes on to install and start programs whatever the window
      // does: the window stays, with its progress, and says so, until the
      // run ends it.
      event->ignore();
      if (!closeRequested_) ui_->RzRichEdit1->append(QString::fromUtf8(kUpdateGoesOn));
      closeRequested_ = true;
      return;
    case Phase::kChecking:
      event->ignore();
      closeRequested_ = true;
      return;
    case Phase::kCreated:
    case Phase::kOpen:
    case Phase::kClosed:
      break;
  }
  QDialog::closeEvent(event);
}

void TFmain::FileBarChanged(std::int64_t maximum, std::int64_t position) {
  // A bar of range 0..0 would show Qt's busy animation; an empty bar is what
  // a transfer of unknown size shows.
  if (maximum <= 0) {
    ui_->ProgressBar1->setRange(0, 1);
    ui_->ProgressBar1->setValue(0);
    return;
  }
  // The bar counts in int; a larger file is shown in coarser steps.
  int shift = 0;
  while ((maximum >> shift) > INT_MAX) ++shift;
  ui_->ProgressBar1->setRange(0, static_cast<int>(maximum >> shift));
  ui_->ProgressBar1->setValue(static_cast<int>(position >> shift));
}

void TFmain::OverallBarChanged(int position) { ui_->ProgressBar2->setValue(position); }

void TFmain::ProcessPendingEvents() { QCoreApplication::processEvents(); }

UpdateSource TFmain::Source() const { return {AppDir_, UpdateUrl_, config_.publicKey, config_.http}; }

void TFmain::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // The picture and the outer panel fill the window; the button row keeps to
  // its bottom edge.
  ui_->Image1->setGeometry(rect());
  ui_->RzPanel1->setGeometry(rect());
  ui_->RzPanel3->setGeometry(0, height() - ui_->RzPanel3->height(), width(), ui_->RzPanel3->height());
}

void TFmain::keyPressEvent(QKeyEvent* event) {
  // The window has no cancel button: Escape does not close it.
  if (event->key() == Qt::Key_Escape) return;
  QDialog::keyPressEvent(event);
}

bool TFmain::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Paint && (watched == ui_->RzPanel9 || watched == ui_->RzPanel10))
    PaintBackdrop(static_cast<QWidget*>(watched));
  return QDialog::eventFilter(watched, event);
}

void TFmain::PaintBackdrop(QWidget* panel) {
  // The title panels sit on the frame line of their group; they show the
  // picture under them so the title interrupts the line.
  const QPixmap picture = ui_->Image1->pixmap();
  if (picture.isNull() || ui_->Image1->width() <= 0 || ui_->Image1->height() <= 0) return;
  const QPointF at = panel->mapTo(this, QPoint(0, 0)) - ui_->Image1->pos();
  const double sx = double(picture.width()) / ui_->Image1->width();
  const double sy = double(picture.height()) / ui_->Image1->height();
  QPainter painter(panel);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawPixmap(QRectF(panel->rect()), picture,
                     QRectF(at.x() * sx, at.y() * sy, panel->width() * sx, panel->height() * sy));
}

}  // namespace updater
