// COM and the shell link object on a real Win32 (or Wine): the rows of
// shell_link_rows.h, which the winsim unit tests run as well. Under Wine
// (ntdll.dll exports wine_get_version) a row's Wine column is used where it
// has one. Run as a user other than root: Wine run by root ignores the
// read-only attribute (tests/windows/probe_wine.sh, which runs this program
// too, sees to it).
//
// Prints one line per row (the case, the result, what it showed) and
// "N passed, N failed"; exit code 1 on any failure.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <stdio.h>

#include <string>

#include "shell_link_rows.h"

namespace {

using namespace shell_link_rows;

// The files of the probe folder, and a second handle that holds one open.
struct Env {
  HANDLE held = INVALID_HANDLE_VALUE;
  void Write(const char* path, const std::string& bytes) {
    SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
    HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE) return;
    DWORD done = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &done, NULL);
    CloseHandle(h);
  }
  std::string Read(const char* path) {
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
    if (h == INVALID_HANDLE_VALUE) return "<absent>";
    std::string out;
    char chunk[512];
    DWORD got = 0;
    while (ReadFile(h, chunk, sizeof chunk, &got, NULL) && got > 0) out.append(chunk, got);
    CloseHandle(h);
    return out;
  }
  void Hold(const char* path, bool shareReadWrite) {
    held = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, shareReadWrite ? FILE_SHARE_READ | FILE_SHARE_WRITE : 0,
                       NULL, OPEN_EXISTING, 0, NULL);
  }
  void Unhold() {
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    held = INVALID_HANDLE_VALUE;
  }
};

}  // namespace

int main() {
  const bool wine = GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != NULL;
  Env env;
  CreateDirectoryA(kFolder, NULL);
  env.Write(kTarget, kTargetBytes);
  env.Write(kNoLink, kNoLinkBytes);
  int passed = 0, failed = 0;
  for (const Row& row : kRows) {
    const Outcome got = Run(row.c, env);
    const HRESULT hr = wine && row.wineHr != kSame ? row.wineHr : row.hr;
    const std::string out = wine && row.wineOut ? row.wineOut : row.out;
    const bool ok = got.hr == hr && got.out == out;
    printf("%-4s %-52s 0x%08lX %s\n", ok ? "ok" : "FAIL", row.name, static_cast<unsigned long>(got.hr),
           got.out.c_str());
    if (!ok) printf("     expected 0x%08lX %s\n", static_cast<unsigned long>(hr), out.c_str());
    (ok ? passed : failed)++;
  }
  printf("%d passed, %d failed\n", passed, failed);
  return failed ? 1 : 0;
}
