// Process-wide state and the operations that the migration steps share.
#ifndef MIGRATE_MIGRATE_H
#define MIGRATE_MIGRATE_H

#include "win32.h"

#define MIGRATE_CCH_PATH 261      // paths: at most 260 characters
#define MIGRATE_CCH_VALUE 271     // profile values: at most 270 characters
#define MIGRATE_CCH_PORTNAME 71   // serial-port connection names: at most 70 characters
#define MIGRATE_CCH_MESSAGE 521   // formatted messages
#define MIGRATE_CCH_FORMAT 256    // message format texts
#define MIGRATE_CCH_TITLE 128     // caption and item title

// String IDs of the resource module.
#define IDS_CAPTION 0
#define IDS_MOVE_FAILED 2
#define IDS_COPY_FAILED 3
#define IDS_NO_MEMORY 7
#define IDS_WRITE_FAILED 9
#define IDS_MISSING_SECTION 10
#define IDS_ITEM_TITLE 11
#define IDS_DESKTOP_LINK_KEY 12
#define IDS_RESTART_NEEDED 14
#define IDS_DIRECTORY_TOO_LONG 15
#define IDS_READ_FAILED 16

// The program's own module, as the entry point received it.
extern HINSTANCE g_hInstance;
// The resource module that the message library loaded (string lookups).
extern HMODULE g_hResourceModule;

// Full migration (the default mode). Cuts the command line in place.
int RunMigration(LPSTR pszCommandLine);

// FormatBounded, CopyBounded, AppendBounded.
#include "bounded_text.h"

// Paths (paths.cpp). A backslash is found by character, never by byte: on
// code page 932 the byte 0x5C can be the second byte of a double-byte
// character, and such a character is no backslash.

// The last backslash of the path, or null when it has none.
const char* FindLastBackslash(const char* pszPath);
char* FindLastBackslash(char* pszPath);
// TRUE when the path's last character is a backslash.
BOOL EndsWithBackslash(const char* pszPath);
// TRUE for an absolute path: a drive letter followed by ":\", or "\\" (a
// network share). Only such folders are acted on: an empty or relative value
// would stand for the current directory or the current drive's root.
BOOL IsAbsolutePath(const char* pszPath);
// The short form of the path into cbBuffer bytes, or the path itself when
// the call fails or its result does not fit. FALSE when neither fits.
BOOL GetShortFormOrSame(const char* pszPath, char* pszBuffer, DWORD cbBuffer);
// The directory and the name joined into a buffer of cbBuffer bytes, with a
// backslash between them only when the directory does not end with one (an
// empty directory gives the name alone; an empty name gives the directory
// with its backslash). pszDirectory may be pszBuffer itself, to append in
// place. FALSE, with an empty buffer, when the whole path does not fit, a
// text is null, or the directory ends in half a double-byte character
// (its lead byte alone), where the backslash would be read as the
// character's second byte: a cut path would name another file.
BOOL JoinPath(char* pszBuffer, size_t cbBuffer, const char* pszDirectory, const char* pszName);

// Reads a registry value as text into a buffer of cbText bytes, zeroed
// first so that data stored without a NUL end within it. FALSE, with an
// empty buffer, when the value is missing, does not fit, is zero-length, or
// fills the whole buffer without a NUL (a text without its end). *pdwType
// (may be null) receives the value's type; the caller decides which types it
// takes as text.
BOOL ReadRegistryText(HKEY hKey, const char* pszName, char* pszText, size_t cbText, DWORD* pdwType);

// The platform as GetVersionExA reports it: its id (VER_PLATFORM_WIN32_NT,
// VER_PLATFORM_WIN32_WINDOWS) and major version. FALSE when it cannot be had.
// Between BeginPlatformScope and EndPlatformScope (the program's run) it is
// asked once; outside them on every call.
BOOL GetPlatformVersion(DWORD* pdwPlatform, DWORD* pdwMajor);
void BeginPlatformScope(void);
void EndPlatformScope(void);
BOOL IsWindowsNT(void);
BOOL IsWindows9x(void);
BOOL IsNTBefore4(void);

#endif  // MIGRATE_MIGRATE_H
