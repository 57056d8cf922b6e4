// Fixture program for the Wine test of qvnmui.dll. The test copies it beside
// qvnmui.dll and the Resource folder as "migrate.exe", so that the library
// derives the same resource-module name as for the tool, and runs one mode:
//   migrate.exe exports         the four names resolve, the decorated ones not
//   migrate.exe load            the resource module the library picks
//   migrate.exe edges           path-length edges and bad arguments
//   migrate.exe box CMDLINE     two message boxes after ParseCommandLineA(CMDLINE)
//   migrate.exe format          FormatMessageA passes through
// Each mode prints "key=value" lines for the test script to compare.
#include <stdio.h>
#include <string.h>

#include "qvnmui.h"

namespace {

// The folder of this program, with its trailing backslash.
bool GetProgramFolder(char* folder, size_t size) {
  DWORD n = GetModuleFileNameA(NULL, folder, (DWORD)size);
  if (n == 0 || n >= size) return false;
  folder[n] = '\0';
  char* slash = strrchr(folder, '\\');
  if (slash == NULL) return false;
  slash[1] = '\0';
  return true;
}

int Exports() {
  char path[MAX_PATH];
  if (!GetProgramFolder(path, sizeof(path))) return 1;
  strncat(path, "qvnmui.dll", sizeof(path) - strlen(path) - 1);
  HMODULE h = LoadLibraryA(path);
  if (h == NULL) {
    printf("load=failed err=%lu\n", GetLastError());
    return 1;
  }
  static const char* const kNames[] = {"QVNMUI_ParseCommandLineA",   "QVNMUI_LoadResourceLibraryW",
                                       "QVNMUI_FormatMessageA",      "QVNMUI_MessageBoxA",
                                       "QVNMUI_ParseCommandLineA@4", "_QVNMUI_MessageBoxA@16"};
  for (const char* name : kNames) printf("%s=%s\n", name, GetProcAddress(h, name) != NULL ? "found" : "missing");
  FreeLibrary(h);
  return 0;
}

int Load() {
  char folder[MAX_PATH];
  if (!GetProgramFolder(folder, sizeof(folder))) return 1;
  HMODULE hModule = (HMODULE)1;  // must come back NULL on failure
  SetLastError(0xE0E0E0E0u);
  BOOL ok = QVNMUI_LoadResourceLibraryW(GetModuleHandleA(NULL), NULL, NULL, &hModule);
  DWORD err = GetLastError();
  printf("result=%d\n", ok ? 1 : 0);
  if (!ok) {
    printf("module=%s err=%lu\n", hModule == NULL ? "NULL" : "SET", err);
    return 0;
  }
  char path[MAX_PATH] = "";
  GetModuleFileNameA(hModule, path, sizeof(path));
  size_t cch = strlen(folder);
  printf("module=%s\n", _strnicmp(path, folder, cch) == 0 ? path + cch : path);
  static const UINT kIds[] = {0, 11, 12, 14};
  for (UINT id : kIds) {
    char text[256];
    int n = LoadStringA(hModule, id, text, sizeof(text));
    printf("string%u=%s\n", id, n > 0 ? text : "(missing)");
  }
  FreeLibrary(hModule);
  return 0;
}

// A folder override whose resource-module path is exactly cchPath characters
// long: "C:\" + a's + "\" + "Resource\en\" + "migratUI.DLL".
void PrintLongFolderRow(size_t cchPath) {
  const size_t cchFolder = cchPath - strlen("Resource\\en\\migratUI.DLL");
  WCHAR folder[MAX_PATH + 8];
  size_t i = 0;
  folder[i++] = L'C';
  folder[i++] = L':';
  folder[i++] = L'\\';
  while (i + 1 < cchFolder) folder[i++] = L'a';
  folder[i++] = L'\\';
  folder[i] = 0;
  HMODULE hModule = (HMODULE)1;
  SetLastError(0xE0E0E0E0u);
  BOOL ok = QVNMUI_LoadResourceLibraryW(NULL, folder, L"migrate.exe", &hModule);
  printf("path%lu=%d module=%s err=%lu\n", (unsigned long)cchPath, ok ? 1 : 0, hModule == NULL ? "NULL" : "SET", GetLastError());
}

int Edges() {
  PrintLongFolderRow(MAX_PATH - 1);  // fits: LoadLibraryA is asked and finds nothing
  PrintLongFolderRow(MAX_PATH);      // one too long: not asked at all
  SetLastError(0xE0E0E0E0u);
  BOOL ok = QVNMUI_LoadResourceLibraryW(NULL, NULL, NULL, NULL);
  printf("nullhandle=%d err=%lu\n", ok ? 1 : 0, GetLastError());
  HMODULE hModule = (HMODULE)1;
  SetLastError(0xE0E0E0E0u);
  ok = QVNMUI_LoadResourceLibraryW(NULL, L"Resource", L"migrate.exe", &hModule);
  printf("relative=%d module=%s err=%lu\n", ok ? 1 : 0, hModule == NULL ? "NULL" : "SET", GetLastError());
  return 0;
}

int Box(const char* commandLine) {
  QVNMUI_ParseCommandLineA(commandLine);
  int first = QVNMUI_MessageBoxA(NULL, "Back\\slash\ttab\r\nline two", "Cap\tion", MB_OK | MB_ICONEXCLAMATION);
  int second = QVNMUI_MessageBoxA(NULL, "second", "ZAD Client Setup", MB_OK);
  printf("box=%d,%d\n", first, second);
  return 0;
}

int Format() {
  char* text = NULL;
  DWORD n = QVNMUI_FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                                      FORMAT_MESSAGE_FROM_SYSTEM,
                                  NULL, ERROR_FILE_NOT_FOUND, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                  (LPSTR)&text, 0, NULL);
  printf("format=%s\n", n > 0 && text != NULL && strlen(text) == n ? "ok" : "failed");
  if (text != NULL) LocalFree(text);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  if (strcmp(argv[1], "exports") == 0) return Exports();
  if (strcmp(argv[1], "load") == 0) return Load();
  if (strcmp(argv[1], "edges") == 0) return Edges();
  if (strcmp(argv[1], "box") == 0) return Box(argc > 2 ? argv[2] : "");
  if (strcmp(argv[1], "format") == 0) return Format();
  return 2;
}
