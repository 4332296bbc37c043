// TFpldr: StockImport's one window. It holds the workbook path (`excel`) and
// the worksheet name (`RzEdit2`), the chooser "。。。", the buttons "确定" and
// "关闭", the status line `RzURLLabel1` that links to the error list, the
// progress bar and the hidden error-list buffer `Memo1`. The layout lives in
// Fpldr.ui; this class only turns the window's events into calls of the import
// core and shows what the core reports.
//
// Creation runs FormCreate, which connects to the clinic database through
// `connectDatabase`. When that throws (anything at all), the user is told
// "数据连接失败！", the failure's own text goes to standard error, and
// IsConnected() stays false: the caller must then end the program without
// showing the window.
//
// Every handler runs on the window's thread. The import run keeps that thread
// until it ends and repaints only the status line and the progress bar, so no
// other event of the window (a second click) is handled meanwhile. Message
// boxes go through the `Desktop` given, modal to the window; it must outlive
// the window.
#pragma once

#include <QString>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>

#include "common/time/clock.h"
#include "stockimport/core/db/database.h"
#include "widgets/desktop.h"

class QFileDialog;
namespace Ui {
class TFpldr;
}

namespace stockimport {

class TFpldr : public QWidget {
  Q_OBJECT

 public:
  // Opens the clinic database of the program folder it is given; throws on
  // any failure.
  using ConnectFunction = std::function<std::unique_ptr<db::Connection>(const std::filesystem::path&)>;
  // Hands a file to the desktop's opener; the result is ignored.
  using OpenFunction = std::function<bool(const std::filesystem::path&)>;

  // `programFolder` is where the error list is saved and looked for (and
  // StockImport.ini's [Import] settings, read at each import);
  // `openFile` serves the status-line link (common::ShellOpen in the program).
  // Imports take today and now from `clock`, which must outlive the window.
  TFpldr(std::filesystem::path programFolder, ConnectFunction connectDatabase, OpenFunction openFile,
         widgets::Desktop& desktop, const common::Clock& clock = common::SystemClock(), QWidget* parent = nullptr);
  ~TFpldr() override;

  // True once FormCreate has opened the clinic database.
  bool IsConnected() const { return ADOCon != nullptr; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void FormCreate(const ConnectFunction& connectDatabase);
  void RzBitBtn1Click();    // "确定": the import run
  void RzBitBtn2Click();    // "关闭"
  void RzBitBtn3Click();    // "。。。": the workbook chooser
  void RzURLLabel1Click();  // the status line: opens the error list

  // A box titled "系统提示" with the information icon and OK, modal to the window.
  void Tell(const QString& text);
  // The report of a failure no handler expects: its own text in a critical box
  // titled with the application's name.
  void ReportFailure(const QString& text);

  std::unique_ptr<Ui::TFpldr> ui_;
  QFileDialog* OpenDialog1;
  std::filesystem::path programFolder_;
  OpenFunction openFile_;
  widgets::Desktop& desktop_;
  const common::Clock& clock_;
  std::unique_ptr<db::Connection> ADOCon;
  QString lastChosenFile_;
};

}  // namespace stockimport
