// The language of the user's interface, as the folder name below "Resource"
// that holds its resource module: one rule for the message library, which
// loads the module, and for capture.exe, which records the language the
// tool would pick on the machine it images.
#ifndef QVNMUI_UI_LANGUAGE_H
#define QVNMUI_UI_LANGUAGE_H

#include "win32.h"

// "de", "fr", "es", "ja" for those languages, "en" for every other.
const char* GetUiLanguageFolder(void);

#endif  // QVNMUI_UI_LANGUAGE_H
