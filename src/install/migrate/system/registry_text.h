// The system folder read by the rule of the platform's folder calls, so that
// no step acts on a cut text (registry texts: ReadRegistryText, migrate.h).
#ifndef MIGRATE_SYSTEM_REGISTRY_TEXT_H
#define MIGRATE_SYSTEM_REGISTRY_TEXT_H

#include "migrate.h"

// The system folder into a buffer of cbDir bytes. A length of the buffer's
// size or more (the size the call needs) counts as a failure as well as 0:
// the buffer then holds nothing usable. FALSE with the buffer left as it was.
BOOL GetSystemDirectoryText(char* pszDir, UINT cbDir);

#endif  // MIGRATE_SYSTEM_REGISTRY_TEXT_H
