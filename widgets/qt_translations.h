// Qt's own words (the boxes' buttons, the file chooser) in the user's
// language.
#pragma once

class QCoreApplication;

namespace widgets {

// Installs Qt's translation for the system's locale into `app`, from Qt's
// installed translations. Where none is installed Qt's English stays.
void InstallQtTranslations(QCoreApplication& app);

}  // namespace widgets
