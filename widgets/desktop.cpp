#include "widgets/desktop.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>

namespace widgets {

void SystemDesktop::Tell(QWidget* owner, const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, owner);
  box.exec();
}

void SystemDesktop::ReportFailure(QWidget* owner, const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, owner);
  box.exec();
}

bool SystemDesktop::Ask(QWidget* owner, const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Yes | QMessageBox::No, owner);
  return box.exec() == QMessageBox::Yes;
}

bool SystemDesktop::AskDefaultNo(QWidget* owner, const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Yes | QMessageBox::No, owner);
  box.setDefaultButton(QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

void SystemDesktop::OpenLink(const QString& url) { QDesktopServices::openUrl(QUrl(url)); }

}  // namespace widgets
