// Qt's own words (the boxes' buttons, the file chooser) in the user's
// language.
#pragma once

class QCoreApplication;
class QLocale;

namespace widgets {

// Installs Qt's translation for the system's locale into `app`. Where none is
// found Qt's English stays.
void InstallQtTranslations(QCoreApplication& app);

// The same for `locale`: Qt's installed translations first, then the ones
// the program carries inside (the Windows programs carry the Simplified
// Chinese one, since a static Qt has no translations folder on the clinic's
// computer). Returns whether one was installed.
bool InstallQtTranslations(QCoreApplication& app, const QLocale& locale);

}  // namespace widgets
