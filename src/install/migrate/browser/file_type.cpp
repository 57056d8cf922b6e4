// The client file type, the browser plug-in files and the client engine.
// This step is not migrated yet: it changes nothing.
#include "steps.h"

void RegisterFileTypeAndPlugins(const char* pszInstallDir) { (void)pszInstallDir; }
