// winsim: the registry calls.
// One family of the Win32 subset that winsim/win32_api.h gathers, written
// from the platform's public documentation.
#ifndef WINSIM_API_REGISTRY_H
#define WINSIM_API_REGISTRY_H

#include "winsim/api/types.h"

// ---------------------------------------------------------------- registry
#define HKEY_CLASSES_ROOT ((HKEY)(uintptr_t)0x80000000u)
#define HKEY_CURRENT_USER ((HKEY)(uintptr_t)0x80000001u)
#define HKEY_LOCAL_MACHINE ((HKEY)(uintptr_t)0x80000002u)
#define HKEY_USERS ((HKEY)(uintptr_t)0x80000003u)

#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_CREATE_LINK 0x0020
#define KEY_WOW64_64KEY 0x0100
#define KEY_WOW64_32KEY 0x0200
#define READ_CONTROL 0x00020000L
#define WRITE_DAC 0x00040000L
#define WRITE_OWNER 0x00080000L
#define STANDARD_RIGHTS_READ READ_CONTROL
#define STANDARD_RIGHTS_WRITE READ_CONTROL
#define STANDARD_RIGHTS_ALL 0x001F0000L
#define SYNCHRONIZE 0x00100000L
#define KEY_READ ((STANDARD_RIGHTS_READ | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY) & ~SYNCHRONIZE)
#define KEY_WRITE ((STANDARD_RIGHTS_WRITE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY) & ~SYNCHRONIZE)
#define KEY_ALL_ACCESS                                                                                   \
  ((STANDARD_RIGHTS_ALL | KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_ENUMERATE_SUB_KEYS | \
    KEY_NOTIFY | KEY_CREATE_LINK) &                                                                      \
   ~SYNCHRONIZE)

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_MULTI_SZ 7
#define REG_OPTION_NON_VOLATILE 0x00000000L
#define REG_CREATED_NEW_KEY 0x00000001L
#define REG_OPENED_EXISTING_KEY 0x00000002L

// Every Reg* call returns its error and leaves the last error alone. On a
// Wow64 machine HKLM\Software goes to its 32-bit view (Wow6432Node) unless
// KEY_WOW64_64KEY is given; without admin rights HKLM and HKCR refuse writes
// (5). A handle whose key was deleted gives ERROR_KEY_DELETED (1018).
//
// No subkey returns a predefined key itself, or a new handle to an open key;
// a leading backslash gives 161 on NT (Windows 9x skips it).
LONG WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
// Creates every missing level at once; the disposition says whether the last
// level was new. Leading backslash as RegOpenKeyExA.
LONG WINAPI RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions,
                            REGSAM samDesired, LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                            LPDWORD lpdwDisposition);
// A buffer too small gives ERROR_MORE_DATA with *lpcbData set to the size
// needed and the buffer untouched. Data comes back as stored: a string stored
// without its NUL is returned without one.
LONG WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                             LPDWORD lpcbData);
// NT stores cbData bytes as given; Windows 9x stores a REG_SZ up to its first
// NUL (plus the NUL) whatever cbData says.
LONG WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                           DWORD cbData);
// Subkeys in sorted order (compared upper-cased). *lpcchName must leave room
// for the NUL, else ERROR_MORE_DATA with nothing written.
LONG WINAPI RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                          LPSTR lpClass, LPDWORD lpcchClass, LPFILETIME lpftLastWriteTime);
// Values in the order they were set. A short data buffer gives ERROR_MORE_DATA
// with the type and *lpcbData the size needed, the name untouched; else a
// short name buffer gives it with the name cut and NUL-terminated, its count,
// the type and the data untouched (Wine writes those too).
LONG WINAPI RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName,
                          LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);
LONG WINAPI RegDeleteValueA(HKEY hKey, LPCSTR lpValueName);
// NT: a key with subkeys cannot be deleted (5); Windows 9x deletes the tree.
LONG WINAPI RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey);
// A predefined key closes without error; an unknown handle gives 6.
LONG WINAPI RegCloseKey(HKEY hKey);


#endif  // WINSIM_API_REGISTRY_H
