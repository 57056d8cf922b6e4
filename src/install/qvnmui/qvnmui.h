// The client's message library: loads the localised resource module for the
// program and wraps the platform calls that show messages.
#ifndef QVNMUI_H
#define QVNMUI_H

#include "win32.h"

#if defined(_WIN32) && defined(QVNMUI_BUILDING)
#define QVNMUI_API extern "C" __declspec(dllexport)
#elif defined(_WIN32)
#define QVNMUI_API extern "C" __declspec(dllimport)
#else
#define QVNMUI_API extern "C"
#endif

// Takes the switches the library understands from the program's command line
// ("/quiet": no message boxes, texts go to the debugger output). Gives TRUE.
QVNMUI_API BOOL WINAPI QVNMUI_ParseCommandLineA(LPCSTR pszCommandLine);

// Loads Resource\<lang>\ + the first six characters of the program's module
// name + "UI.DLL" from the program's folder, for the user's UI language among
// en de fr es ja, falling back to English. pszFolder and pszModuleName, when
// not null, replace the program's folder and module name. Gives non-zero with
// *phModule set, or zero with *phModule null.
QVNMUI_API BOOL WINAPI QVNMUI_LoadResourceLibraryW(HINSTANCE hInstance, LPCWSTR pszFolder, LPCWSTR pszModuleName,
                                                   HMODULE* phModule);

// FormatMessageA, with the same parameters and result.
QVNMUI_API DWORD WINAPI QVNMUI_FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId,
                                              DWORD dwLanguageId, LPSTR lpBuffer, DWORD nSize, va_list* Arguments);

// MessageBoxA, unless the run is unattended: with QVNMUI_MESSAGE_LOG set the
// text is appended to that file; with "/quiet" it goes to the debugger
// output. Both give IDOK.
QVNMUI_API int WINAPI QVNMUI_MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType);

#endif  // QVNMUI_H
