#include "updater/app/desktop.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>

namespace updater {

void SystemDesktop::Tell(QWidget* owner, const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, owner);
  box.exec();
}

bool SystemDesktop::Ask(QWidget* owner, const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Yes | QMessageBox::No, owner);
  return box.exec() == QMessageBox::Yes;
}

void SystemDesktop::OpenLink(const QString& url) { QDesktopServices::openUrl(QUrl(url)); }

}  // namespace updater
