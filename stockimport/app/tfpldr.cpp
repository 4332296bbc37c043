#include "stockimport/app/tfpldr.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFileDialog>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QResizeEvent>
#include <QStringList>
#include <chrono>
#include <exception>
#include <functional>
#include <iostream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "common/platform/utf8_path.h"
#include "stockimport/core/import/date_findings.h"
#include "stockimport/core/import/error_list.h"
#include "stockimport/core/import/import_run.h"
#include "stockimport/core/import/import_settings.h"
#include "ui_Fpldr.h"
#include "widgets/link_label.h"
#include "widgets/wait_cursor.h"

// The pictures sit in this static library; naming them here links them in.
static void InitWindowResources() { Q_INIT_RESOURCE(stockimport); }

namespace stockimport {
namespace {

constexpr const char* kTitle = "系统提示";
constexpr const char* kConnectionFailed = "数据连接失败！";
// The chooser's one entry. Qt reads the patterns from the last parentheses,
// separated by blanks (it would take "*.xls;*.xlsx" for one pattern), and with
// its details hidden shows the text before them: the entry's own text.
constexpr const char* kWorkbookFilter = " microsoft excel 文件(*.xls;*.xlsx;*.xlsm)";
constexpr const char* kWorkbookPatterns = " (*.xls *.xlsx *.xlsm)";
constexpr const char* kCommittedListNotSaved = "导入已提交，但错误信息文件未能保存：";
constexpr const char* kRolledBackListNotSaved = "导入已撤销，错误信息文件也未能保存：";

// The question before booking a worksheet whose content was committed before.
QString ImportAgainQuestion(const ImportRecord& earlier) {
  return QString::fromUtf8("该工作表已于 ") + QString::fromStdString(earlier.time) + QString::fromUtf8(" 导入（单号 ") +
         QString::fromStdString(earlier.documentNumber) + QString::fromUtf8("），确定再次导入吗？");
}

// "宋体" 12 px as the window was designed; where it is missing (anywhere but
// Chinese Windows) the next installed CJK face takes its place.
QFont WindowFont() {
  QFont font;
  font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("NSimSun"),
                    QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("Noto Sans CJK SC")});
  font.setPixelSize(12);
  font.setWeight(QFont::Normal);
  return font;
}

// Gives `window` and each of its controls the window's font, keeping a
// control's own bold and underline. Each control gets it explicitly: a control
// polished by a style sheet no longer follows its parent's font.
void UseWindowFont(QWidget& window) {
  window.setFont(WindowFont());
  for (QWidget* control : window.findChildren<QWidget*>()) {
    if (control->window() != &window) continue;  // the chooser keeps the desktop's font
    QFont font = WindowFont();
    font.setBold(control->font().bold());
    font.setUnderline(control->font().underline());
    control->setFont(font);
  }
}

QIcon ProgramIcon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 72, 96, 128})
    icon.addFile(QStringLiteral(":/stockimport/icon-%1.png").arg(size), QSize(size, size));
  return icon;
}

// Shows the run's progress on the status line and the bar. The run holds the
// window's thread, so a change is painted explicitly instead of waiting for
// the event loop: the texts before the rows at once, the rows' texts and
// steps at most every kRowPaintInterval (painting each of thousands of rows
// would cost many times the booking), and whatever stands when the rows end,
// so the last text and step shown are exact.
// Its questions before booking go to `ask` (Yes/No, default No).
class WindowObserver : public ImportObserver {
 public:
  using AskFunction = std::function<bool(const QString&)>;
  WindowObserver(QLabel& status, QProgressBar& bar, AskFunction ask)
      : status_(status), bar_(bar), ask_(std::move(ask)) {}

  void StatusChanged(const std::string& text) override {
    pendingStatus_ = text;
    statusPending_ = true;
    if (!inRows_) Paint();
  }
  void RunStarted() override {
    bar_.setValue(bar_.minimum());
    bar_.show();
    status_.show();
    bar_.repaint();
    status_.repaint();
  }
  void ProgressRangeSet(size_t maximum) override {
    bar_.setRange(0, static_cast<int>(maximum));
    bar_.setValue(0);
    bar_.repaint();
    steps_ = 0;
    inRows_ = true;
  }
  void ProgressStepped() override {
    ++steps_;
    stepsPending_ = true;
    if (Clock::now() - lastPaint_ >= kRowPaintInterval) Paint();
  }
  void RowsEnded() override {
    inRows_ = false;
    Paint();
  }
  bool ImportAgain(const ImportRecord& earlier) override { return ask_(ImportAgainQuestion(earlier)); }
  bool BookDespiteDates(const std::vector<DateFinding>& findings) override {
    return ask_(QString::fromStdString(DatesQuestion(findings)));
  }
  void RunEnded() override {
    Paint();
    bar_.hide();
  }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kRowPaintInterval{50};

  void Paint() {
    if (statusPending_) {
      status_.setText(QString::fromStdString(pendingStatus_));
      status_.repaint();
      statusPending_ = false;
    }
    if (stepsPending_) {
      bar_.setValue(steps_);
      bar_.repaint();
      stepsPending_ = false;
    }
    lastPaint_ = Clock::now();
  }

  QLabel& status_;
  QProgressBar& bar_;
  AskFunction ask_;
  bool inRows_ = false;
  std::string pendingStatus_;
  bool statusPending_ = false;
  int steps_ = 0;
  bool stepsPending_ = false;
  Clock::time_point lastPaint_{};
};

QString JoinLines(const std::vector<std::string>& lines) {
  QStringList text;
  for (const std::string& line : lines) text << QString::fromStdString(line);
  return text.join(QLatin1Char('\n'));
}

}  // namespace

TFpldr::TFpldr(std::filesystem::path programFolder, ConnectFunction connectDatabase, OpenFunction openFile,
               widgets::Desktop& desktop, const common::Clock& clock, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      ui_(std::make_unique<Ui::TFpldr>()),
      OpenDialog1(new QFileDialog(this)),
      programFolder_(std::move(programFolder)),
      openFile_(std::move(openFile)),
      desktop_(desktop),
      clock_(clock) {
  InitWindowResources();
  ui_->setupUi(this);
  UseWindowFont(*this);
  setWindowIcon(ProgramIcon());
  OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
  // The form's geometry is the client area; the window's frame goes at 316, 315.
  move(316, 315);
  connect(ui_->RzURLLabel1, &widgets::LinkLabel::Clicked, this, &TFpldr::RzURLLabel1Click);
  connect(ui_->RzBitBtn1, &QPushButton::clicked, this, &TFpldr::RzBitBtn1Click);
  connect(ui_->RzBitBtn2, &QPushButton::clicked, this, &TFpldr::RzBitBtn2Click);
  connect(ui_->RzBitBtn3, &QPushButton::clicked, this, &TFpldr::RzBitBtn3Click);
  ui_->RzBitBtn1->setFocus();
  FormCreate(connectDatabase);
}

TFpldr::~TFpldr() = default;

void TFpldr::FormCreate(const ConnectFunction& connectDatabase) {
  // Whatever goes wrong, the tool has nothing to do without its database; the
  // provider's own text is not for the user, but it goes to standard error
  // for whoever sets the workstation up (it never holds a password).
  std::string reason;
  try {
    ADOCon = connectDatabase(programFolder_);
    return;
  } catch (const std::exception& e) {
    reason = e.what();
  } catch (...) {
    reason = "the clinic database cannot be opened";
  }
  ADOCon.reset();
  std::cerr << reason << '\n';
  Tell(QString::fromUtf8(kConnectionFailed));
}

void TFpldr::RzBitBtn1Click() {
  if (!ADOCon) return;
  ImportResult result;
  try {
    // The hourglass goes before the boxes below, which the user must be able
    // to point at.
    widgets::WaitCursor hourglass;
    // A question is asked without the hourglass, which comes back for the run.
    WindowObserver observer(*ui_->RzURLLabel1, *ui_->ProgressBar1, [this](const QString& question) {
      QApplication::restoreOverrideCursor();
      const bool yes = desktop_.AskDefaultNo(this, QString::fromUtf8(kTitle), question);
      QApplication::setOverrideCursor(Qt::WaitCursor);
      return yes;
    });
    ImportOptions options;
    options.shortExpiryDays = LoadImportSettings(programFolder_).shortExpiryDays;
    result = RunImport(*ADOCon, programFolder_, ui_->excel->text().toStdString(), ui_->RzEdit2->text().toStdString(),
                       observer, options, clock_);
  } catch (const std::exception& e) {
    ReportFailure(QString::fromStdString(e.what()));
    return;
  }
  ui_->Memo1->setPlainText(JoinLines(ErrorList(result.state)));
  const std::string notSaved = NotSavedText(result);
  switch (result.outcome) {
    case ImportOutcome::kNoWorkbookPath:
      break;
    case ImportOutcome::kWorkbookNotOpened:
      Tell(QString::fromUtf8(kMessageWorkbookMissing));
      break;
    case ImportOutcome::kCommitted:
      Tell(QString::fromUtf8(kMessageCommitted));
      if (!notSaved.empty()) Tell(QString::fromUtf8(kCommittedListNotSaved) + QString::fromStdString(notSaved));
      break;
    case ImportOutcome::kRolledBack:
    case ImportOutcome::kDatabaseInUse:
      Tell(
          QString::fromUtf8(result.outcome == ImportOutcome::kRolledBack ? kMessageRolledBack : kMessageDatabaseInUse));
      // That message sends the user to the list: say when it is not there.
      if (!notSaved.empty()) Tell(QString::fromUtf8(kRolledBackListNotSaved) + QString::fromStdString(notSaved));
      break;
    case ImportOutcome::kFailed:
      ReportFailure(QString::fromStdString(result.failureText));
      break;
    case ImportOutcome::kAlreadyImported:
    case ImportOutcome::kDatesNotAccepted:
      break;  // the user has just said so
  }
  // Short-dated rows and batches with two expiries, once the rows were booked
  // or tried.
  const std::string datesNote = DatesNote(result.dateFindings);
  if (!datesNote.empty() &&
      (result.outcome == ImportOutcome::kCommitted || result.outcome == ImportOutcome::kRolledBack))
    Tell(QString::fromStdString(datesNote));
  for (const std::string& note : result.historyNotes) Tell(QString::fromStdString(note));
}

void TFpldr::RzBitBtn2Click() { close(); }

void TFpldr::RzBitBtn3Click() {
  OpenDialog1->setDefaultSuffix(QStringLiteral("xls"));
  OpenDialog1->setOption(QFileDialog::HideNameFilterDetails);
  OpenDialog1->setNameFilter(QString::fromUtf8(kWorkbookFilter) + QString::fromUtf8(kWorkbookPatterns));
  if (!lastChosenFile_.isEmpty()) OpenDialog1->selectFile(lastChosenFile_);
  if (OpenDialog1->exec() != QDialog::Accepted) return;
  const QStringList chosen = OpenDialog1->selectedFiles();
  if (chosen.isEmpty()) return;
  lastChosenFile_ = chosen.first();
  ui_->excel->setText(QDir::toNativeSeparators(lastChosenFile_));
}

void TFpldr::RzURLLabel1Click() {
  widgets::WaitCursor hourglass;
  const std::filesystem::path file = programFolder_ / common::PathFromUtf8(kErrorListFileName);
  // A missing list opens nothing and says nothing; the desktop's opener would
  // only complain on its own.
  std::error_code ignored;
  if (std::filesystem::is_regular_file(file, ignored)) openFile_(file);
}

// The picture and the transparent panel fill the client area, the bar keeps to
// the bottom edge, the top panel to the top and the status line to that
// panel's bottom, whatever size the user gives the window.
void TFpldr::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const QRect client = rect();
  ui_->Image2->setGeometry(client);
  ui_->RzPanel1->setGeometry(client);
  const int barHeight = ui_->ProgressBar1->height();
  ui_->ProgressBar1->setGeometry(0, client.height() - barHeight, client.width(), barHeight);
  const int panelHeight = ui_->RzPanel2->height();
  ui_->RzPanel2->setGeometry(0, 0, client.width(), panelHeight);
  const int linkHeight = ui_->RzURLLabel1->height();
  ui_->RzURLLabel1->setGeometry(0, panelHeight - linkHeight, client.width(), linkHeight);
}

void TFpldr::Tell(const QString& text) { desktop_.Tell(this, QString::fromUtf8(kTitle), text); }

void TFpldr::ReportFailure(const QString& text) { desktop_.ReportFailure(this, QApplication::applicationName(), text); }

}  // namespace stockimport
