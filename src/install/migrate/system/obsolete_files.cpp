// Files of earlier releases that the new release no longer has, deleted
// from the install directory.
#include "migrate.h"
#include "steps.h"

#define OBSOLETE_CCH_PATH 256

static const char* const ObsoleteFiles[] = {
    "yrpredun.dll", "linkdesk.exe", "Seamhost.dll", "hxcdial.cnt", "hxcdial.hlp", "hxcmgr.cnt",   "hxcmgr.hlp",
    "hxcmodm.cnt",  "hxcmodm.hlp",  "hxcpub.hlp",   "hxcrun.cnt",  "hxcrun.hlp",  "hxcrunxx.exe",
};

void DeleteObsoleteFiles(const char* pszInstallDir) {
  char szPath[OBSOLETE_CCH_PATH];
  size_t i;
  if (pszInstallDir == NULL) return;
  for (i = 0; i < sizeof(ObsoleteFiles) / sizeof(ObsoleteFiles[0]); i++) {
    // A path that does not fit is skipped: a cut one would name another file.
    if (!CopyBounded(szPath, sizeof(szPath), pszInstallDir) ||
        !AppendBounded(szPath, sizeof(szPath), ObsoleteFiles[i])) {
      continue;
    }
    // A file that is missing, read-only or in use stays as it is.
    DeleteFileA(szPath);
  }
}
