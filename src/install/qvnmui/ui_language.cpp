// The folder name under Resource\ for the user's UI language. The UI
// language call exists from Windows 2000 on, so it is looked up at run time;
// older systems give the user's locale language instead.
#include "ui_language.h"

const char* GetUiLanguageFolder(void) {
  typedef LANGID(WINAPI * PFN_GETUSERDEFAULTUILANGUAGE)(void);
  PFN_GETUSERDEFAULTUILANGUAGE pfnGetUILanguage = NULL;
  HMODULE hKernel = GetModuleHandleA("kernel32.dll");  // not counted: never freed
  if (hKernel != NULL) {
    // Through void (*)(void), the generic function pointer, to the real type.
    pfnGetUILanguage =
        (PFN_GETUSERDEFAULTUILANGUAGE)(void (*)(void))GetProcAddress(hKernel, "GetUserDefaultUILanguage");
  }
  LANGID langId = (pfnGetUILanguage != NULL) ? pfnGetUILanguage() : GetUserDefaultLangID();
  switch (PRIMARYLANGID(langId)) {
    case LANG_GERMAN:
      return "de";
    case LANG_FRENCH:
      return "fr";
    case LANG_SPANISH:
      return "es";
    case LANG_JAPANESE:
      return "ja";
    default:
      return "en";
  }
}
