// Texts the steps of the browser and system settings read from the
// registry and the platform's folder calls, by one rule each, so that no
// step acts on a cut or unterminated text.
#ifndef MIGRATE_SYSTEM_REGISTRY_TEXT_H
#define MIGRATE_SYSTEM_REGISTRY_TEXT_H

#include "migrate.h"

// Reads the value of an open key as text into a buffer of cbText bytes. The
// buffer is zeroed first, so that data stored without a NUL end within it;
// the data with their NUL must leave the buffer's last byte free or hold a
// NUL of their own. FALSE, with an empty buffer, when the value is missing,
// does not fit, is zero-length, or fills the buffer without a NUL. The
// value's type is not looked at.
BOOL ReadRegistryText(HKEY hKey, const char* pszName, char* pszText, DWORD cbText);

// The system folder into a buffer of cbDir bytes. A length of the buffer's
// size or more (the size the call needs) counts as a failure as well as 0:
// the buffer then holds nothing usable. FALSE with the buffer left as it was.
BOOL GetSystemDirectoryText(char* pszDir, UINT cbDir);

#endif  // MIGRATE_SYSTEM_REGISTRY_TEXT_H
