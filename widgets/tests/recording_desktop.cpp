#include "widgets/tests/recording_desktop.h"

#include <QApplication>

namespace widgets {

RecordingDesktop::RecordingDesktop() : sharedLog_(nullptr) {}

RecordingDesktop::RecordingDesktop(QStringList& log) : sharedLog_(&log) {}

void RecordingDesktop::Tell(QWidget* owner, const QString& title, const QString& text) {
  Record(owner, "tell " + title + "|" + text);
}

void RecordingDesktop::ReportFailure(QWidget* owner, const QString& title, const QString& text) {
  Record(owner, "fail " + title + "|" + text);
}

bool RecordingDesktop::Ask(QWidget* owner, const QString& title, const QString& text) {
  Record(owner, "ask " + title + "|" + text);
  return answer;
}

bool RecordingDesktop::AskDefaultNo(QWidget* owner, const QString& title, const QString& text) {
  Record(owner, "ask-no " + title + "|" + text);
  return answer;
}

void RecordingDesktop::OpenLink(const QString& url) { Record(nullptr, "link " + url); }

QStringList RecordingDesktop::Lines() const {
  QStringList lines;
  for (const Call& call : calls) lines << call.line;
  return lines;
}

void RecordingDesktop::Record(const QWidget* owner, const QString& line) {
  calls.push_back({line, owner, QApplication::overrideCursor() != nullptr});
  if (sharedLog_) *sharedLog_ << line;
}

}  // namespace widgets
