// Shell shortcuts of the client: the shell link operations, the walk of the
// Start Menu and Desktop trees that points old shortcuts at the new
// connection manager and help file, the file class of the desktop
// shortcut, and the uninstall entry with its uninstaller shortcuts.
#ifndef MIGRATE_SHELL_SHELL_H
#define MIGRATE_SHELL_SHELL_H

#include "migrate.h"
#include "steps.h"

// ------------------------------------------------------ shell links (shell_links.cpp)

// Each operation creates its own shell link object and releases it before
// it returns; COM must be initialised on the thread. The link file's path
// goes to the object as UTF-16 in the ANSI code page: one that does not fit
// the conversion buffer (more than 258 characters for CreateShortcut, 260
// for the others, counted in UTF-16 units) fails before any COM call, and
// no file is touched.

// Writes a shortcut to pszTarget with the working directory and the
// description (null: none), over a file of that name. The result of Save.
HRESULT CreateShortcut(const char* pszLinkPath, const char* pszTarget, const char* pszWorkingDir,
                       const char* pszDescription);
// The target path and working directory of a shortcut (each at most
// cch - 1 characters, cut by the link object). Both outputs are empty when
// the file cannot be loaded as a shell link.
HRESULT ReadShortcutTarget(const char* pszLinkPath, char* pszTarget, int cchTarget, char* pszWorkingDir,
                           int cchWorkingDir);
// The arguments of a shortcut (at most cch - 1 characters); empty when the
// file cannot be loaded.
HRESULT ReadShortcutArguments(const char* pszLinkPath, char* pszArguments, int cchArguments);
// Replaces the arguments of a shortcut and saves it; its other fields stay.
HRESULT SetShortcutArguments(const char* pszLinkPath, const char* pszArguments);
// Loads a shortcut once, gives its arguments (at most cch - 1 characters,
// in a buffer of cch) to pfnEdit, and when that returns TRUE sets what it
// left in the buffer and saves the shortcut; its other fields stay. The
// result of the load, of GetArguments when the edit declines, else of Save.
typedef BOOL (*SHORTCUT_ARGUMENTS_EDIT)(char* pszArguments, size_t cchArguments, const void* pContext);
HRESULT EditShortcutArguments(const char* pszLinkPath, SHORTCUT_ARGUMENTS_EDIT pfnEdit, const void* pContext);

// The path of a shell folder ("Start Menu", "Desktop", "Programs"): the
// current user's on Windows 9x, the all users' ("Common " + name) on NT 4
// and later, none on NT before 4. Found only when the registry value is a
// terminated absolute path (a drive letter and ":\", or "\\"): an empty or
// relative value would send the callers into the current drive's root or
// the current directory. FALSE, with an empty path, when not found.
BOOL FindShellFolder(const char* pszFolderName, char* pszPath, size_t cchPath);

// ------------------------------------------------------ shortcut migration (shortcut_migration.cpp)

// The paths the walk compares targets with and points new shortcuts at,
// computed once per migration. An empty path never matches: a path that
// did not fit its buffer is not used at all.
typedef struct SHORTCUT_PATHS {
  char szFormerManager[MIGRATE_CCH_PATH];  // D\hxcmgr32.exe
  char szManager[MIGRATE_CCH_PATH];        // D\lx.exe
  char szFormerHelp[MAX_PATH];             // D\hxcpub.hlp (at most 259 characters)
  char szNewHelp[MAX_PATH];                // D\lxguide.hlp
  const char* pszItemTitle;                // names the connection manager's shortcuts
} SHORTCUT_PATHS;

// Fills the paths for the client directory. FALSE when the manager paths do
// not fit (then nothing may be walked); help paths that do not fit are left
// empty, both of them.
BOOL MakeShortcutPaths(SHORTCUT_PATHS* pPaths, const char* pszClientDir, const char* pszItemTitle);
// The client directory: the install directory without its backslash, or
// the current directory for ".\". FALSE, empty, when it cannot be had.
BOOL GetClientDirectory(const char* pszInstallDir, char* pszClientDir, size_t cchClientDir);
// The shortcuts directly in pszFolder: one to the former manager is
// replaced by "<item title>.lnk" in the same folder (the old working
// directory kept), one to the former help file is rewritten in place to the
// new help file. The new shortcut is written first, and the old one deleted
// only when that worked and it is another file.
void MigrateFolderShortcuts(const char* pszFolder, const SHORTCUT_PATHS* pPaths);
// MigrateFolderShortcuts on the folder, then on each subfolder, depth first,
// with one listing of each folder for both. A subfolder whose path or
// pattern does not fit is skipped.
void MigrateShortcutTree(const char* pszFolder, const SHORTCUT_PATHS* pPaths);
// The desktop shortcut of the connection manager re-created (or deleted
// when the manager is missing) and given its own file class.
void RecreateDesktopShortcut(const char* pszDesktop, const char* pszClientDir, const SHORTCUT_PATHS* pPaths);

// ------------------------------------------------------ shortcut classes (shortcut_classes.cpp)

// The desktop shortcut's names: base + ".lnk" and base + ".lnk2", each in
// MIGRATE_CCH_PATH bytes. FALSE, both empty, when either does not fit.
BOOL MakeDesktopLinkNames(const char* pszBasePath, char* pszLink, size_t cchLink, char* pszLink2, size_t cchLink2);
// Registers ".lnk2" and "lnkfile2" as copies of the shell's ".lnk" and
// "lnkfile" (the latter without "IsShortcut"), moves base + ".lnk" to
// base + ".lnk2" and records the new name in "DeskTopLink". Does nothing
// when the names do not fit.
void ConvertDesktopShortcut(const char* pszBasePath);
// Copies every subkey of hSource under hDestination, recursively, with its
// values; the values of hSource itself are not copied.
void CopyKeyTree(HKEY hSource, HKEY hDestination);
// Copies the values of hSource to hDestination, every name and value whole.
void CopyKeyValues(HKEY hSource, HKEY hDestination);

// ------------------------------------------------------ uninstall entries (uninstall_entries.cpp)

// TRUE when pszOption stands in the text as an option: at its start or
// after a blank ("-f x -c y" holds "-c"; "C:\my-corp\" does not).
BOOL HasOption(const char* pszText, const char* pszOption);
// Appends " -c<short current directory>\uninstlx.dll" to the arguments of
// every shortcut in the Start Menu's Programs\<folder> that carry "-f" and
// no "-c". Needs COM.
void UpdateUninstallShortcuts(const char* pszProgramFolder);

#endif  // MIGRATE_SHELL_SHELL_H
