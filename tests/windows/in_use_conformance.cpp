// Files held open by another handle, on a real Win32 (or Wine): the rows of
// in_use_rows.h, which the winsim unit tests check as well. Sharing is
// checked handle by handle, so the holder is a handle of this program: for
// each cell the file is written afresh in a folder of its own, opened as the
// column says (for reading and writing; a read-only file for reading), the
// call made with the last error (errno) set to a marker, the holder closed,
// and the effect checked.
//
// Under Wine (ntdll.dll exports wine_get_version) the second column of a row
// is used where it has one. Run as a user other than root: Wine run by root
// ignores the read-only attribute (tests/windows/probe_wine.sh sees to it).
//
// Prints one line per failing cell and "N passed, N failed"; exit code 1 on
// any failure.
#include <windows.h>

#include <errno.h>
#include <io.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "in_use_rows.h"

namespace {

using in_use::Op;

const DWORD kMarker = 0xDEADBEEF;
const int kErrnoMarker = 12345;
const char kBefore[] = "[S]\r\nk=v\r\n";

bool g_wine = false;
int g_passed = 0, g_failed = 0;

std::string Show(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    char tmp[8];
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c < 0x20 || c >= 0x80) {
      snprintf(tmp, sizeof tmp, "\\x%02X", c);
      out += tmp;
    } else out += static_cast<char>(c);
  }
  return out;
}

bool WriteBytes(const std::string& path, const char* bytes) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD len = static_cast<DWORD>(strlen(bytes)), done = 0;
  BOOL ok = WriteFile(h, bytes, len, &done, NULL) && done == len;
  CloseHandle(h);
  return ok != FALSE;
}

// The bytes of a file, or "<absent>".
std::string ReadBytes(const std::string& path) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  if (h == INVALID_HANDLE_VALUE) return "<absent>";
  std::string out;
  char chunk[512];
  DWORD got = 0;
  while (ReadFile(h, chunk, sizeof chunk, &got, NULL) && got > 0) out.append(chunk, got);
  CloseHandle(h);
  return out;
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void RemoveTree(const std::string& path) {
  DWORD attr = GetFileAttributesA(path.c_str());
  if (attr == INVALID_FILE_ATTRIBUTES) return;
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (!(attr & FILE_ATTRIBUTE_DIRECTORY)) {
    DeleteFileA(path.c_str());
    return;
  }
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((path + "\\*").c_str(), &fd);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      if (strcmp(fd.cFileName, ".") != 0 && strcmp(fd.cFileName, "..") != 0) RemoveTree(path + "\\" + fd.cFileName);
    } while (FindNextFileA(h, &fd));
    FindClose(h);
  }
  RemoveDirectoryA(path.c_str());
}

struct Paths {
  std::string dir, file, other, src, moved;
};

std::string CellText(int cell) { return cell == in_use::Y ? "ok" : "fail " + std::to_string(cell); }

// Makes the call; gives in_use::Y or the error, and the temporary name made.
int Call(Op op, const Paths& p, std::string* made) {
  const char* f = p.file.c_str();
  char buf[MAX_PATH];
  memset(buf, 0, sizeof buf);
  bool ok = false;
  errno = kErrnoMarker;
  SetLastError(kMarker);
  switch (op) {
    case in_use::kCopyFrom: ok = CopyFileA(f, p.other.c_str(), FALSE) != FALSE; break;
    case in_use::kCopyOver: ok = CopyFileA(p.src.c_str(), f, FALSE) != FALSE; break;
    case in_use::kMoveFrom: ok = MoveFileA(f, p.other.c_str()) != FALSE; break;
    case in_use::kMoveOnto: ok = MoveFileA(p.src.c_str(), f) != FALSE; break;
    case in_use::kReplaceOnto: ok = MoveFileExA(p.src.c_str(), f, MOVEFILE_REPLACE_EXISTING) != FALSE; break;
    case in_use::kReplaceFrom: ok = MoveFileExA(f, p.other.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE; break;
    case in_use::kDeleteNow: ok = MoveFileExA(f, NULL, 0) != FALSE; break;
    case in_use::kDelete: ok = DeleteFileA(f) != FALSE; break;
    case in_use::kDelayDelete: ok = MoveFileExA(f, NULL, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE; break;
    case in_use::kSetAttr: ok = SetFileAttributesA(f, FILE_ATTRIBUTE_NORMAL) != FALSE; break;
    case in_use::kGetAttr: ok = GetFileAttributesA(f) != INVALID_FILE_ATTRIBUTES; break;
    case in_use::kFopenRb: case in_use::kFopenAb: case in_use::kFopenWb: {
      FILE* file = fopen(f, op == in_use::kFopenRb ? "rb" : op == in_use::kFopenAb ? "ab" : "wb");
      ok = file != NULL;
      if (file && op != in_use::kFopenRb) fputs("X", file);
      if (file) fclose(file);
      break;
    }
    case in_use::kAccess0: ok = _access(f, 0) == 0; break;
    case in_use::kAccess2: ok = _access(f, 2) == 0; break;
    case in_use::kProfileRead:
      ok = GetPrivateProfileStringA("S", "k", "D", buf, sizeof buf, f) == 1 && strcmp(buf, "v") == 0;
      break;
    case in_use::kProfileWrite: ok = WritePrivateProfileStringA("S", "k", "w", f) != FALSE; break;
    case in_use::kTempName:
      ok = GetTempFileNameA(p.dir.c_str(), "QVN", 0, buf) != 0;
      *made = buf;
      break;
    case in_use::kMoveFolder: ok = MoveFileA(p.dir.c_str(), p.moved.c_str()) != FALSE; break;
  }
  if (ok) return in_use::Y;
  if (in_use::IsCrt(op)) return errno;
  return static_cast<int>(GetLastError());
}

// What the call did, once the holder has let the file go; "" when right.
std::string Effect(Op op, bool ok, const Paths& p, const std::string& made) {
  const std::string now = ReadBytes(p.file);
  const bool there = now != "<absent>";
  switch (op) {
    case in_use::kCopyFrom:
      if (ok != Exists(p.other)) return " the copy";
      break;
    case in_use::kCopyOver: case in_use::kMoveOnto: case in_use::kReplaceOnto:
      if (ok != (now == "SRC")) return " the file holds \"" + Show(now) + "\"";
      break;
    case in_use::kMoveFrom: case in_use::kReplaceFrom: case in_use::kDeleteNow: case in_use::kDelete:
      if (ok == there) return there ? " the file is still there" : " the file is gone";
      break;
    case in_use::kSetAttr:
      if (ok && (GetFileAttributesA(p.file.c_str()) & FILE_ATTRIBUTE_READONLY)) return " still read-only";
      break;
    case in_use::kFopenAb:
      if (now != (ok ? std::string(kBefore) + "X" : std::string(kBefore))) return " the file holds \"" + Show(now) + "\"";
      break;
    case in_use::kFopenWb:
      if (now != (ok ? std::string("X") : std::string(kBefore))) return " the file holds \"" + Show(now) + "\"";
      break;
    case in_use::kProfileWrite:
      if (now != (ok ? std::string("[S]\r\nk=w\r\n") : std::string(kBefore))) return " the file holds \"" + Show(now) + "\"";
      break;
    case in_use::kTempName:
      if (ok && !Exists(made)) return " no " + made;
      break;
    case in_use::kMoveFolder:
      if (ok != Exists(p.moved + "\\F.INI")) return " the folder";
      break;
    default:
      if (!there) return " the file is gone";
  }
  return "";
}

std::string RunCell(int index, const in_use::Row& row, int hold, int want) {
  char tag[48];
  snprintf(tag, sizeof tag, "C:\\inuse-%lu\\r%02d-%d", GetCurrentProcessId(), index, hold);
  Paths p;
  p.dir = tag;
  p.file = p.dir + "\\F.INI";
  p.other = p.dir + "\\OTHER.INI";
  p.src = p.dir + "\\SRC.INI";
  p.moved = p.dir + "-moved";
  RemoveTree(p.dir);
  RemoveTree(p.moved);
  if (!CreateDirectoryA(p.dir.c_str(), NULL) || !WriteBytes(p.file, kBefore) || !WriteBytes(p.src, "SRC"))
    return " cannot make the fixture";
  if (row.readOnly && !SetFileAttributesA(p.file.c_str(), FILE_ATTRIBUTE_READONLY)) return " cannot make it read-only";
  HANDLE holder = INVALID_HANDLE_VALUE;
  if (hold != in_use::kFree) {
    const DWORD share = hold == in_use::kShared ? FILE_SHARE_READ | FILE_SHARE_WRITE : 0;
    const DWORD access = row.readOnly ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    holder = CreateFileA(p.file.c_str(), access, share, NULL, OPEN_EXISTING, 0, NULL);
    if (holder == INVALID_HANDLE_VALUE) return " cannot hold the file (error " + std::to_string(GetLastError()) + ")";
  }
  std::string made;
  const int got = Call(row.op, p, &made);
  if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);
  WritePrivateProfileStringA(NULL, NULL, NULL, NULL);  // let Wine's profile cache go
  std::string problems;
  if (got != want) problems = " " + CellText(got) + " (want " + CellText(want) + ")";
  problems += Effect(row.op, got == in_use::Y, p, made);
  RemoveTree(p.dir);
  RemoveTree(p.moved);
  return problems;
}

}  // namespace

int main() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  g_wine = ntdll != NULL && GetProcAddress(ntdll, "wine_get_version") != NULL;
  char root[48];
  snprintf(root, sizeof root, "C:\\inuse-%lu", GetCurrentProcessId());
  if (!CreateDirectoryA(root, NULL)) {
    printf("cannot create %s (error %lu)\n", root, GetLastError());
    return 1;
  }
  printf("running under %s\n", g_wine ? "Wine" : "Windows");
  // A read-only file that takes a write shows a run that ignores the attribute.
  const std::string probe = std::string(root) + "\\probe.txt";
  WriteBytes(probe, "x");
  SetFileAttributesA(probe.c_str(), FILE_ATTRIBUTE_READONLY);
  HANDLE h = CreateFileA(probe.c_str(), GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    printf("a read-only file opens for writing here (Wine run by root?): the read-only rows cannot be run\n");
    RemoveTree(root);
    return 1;
  }
  for (int i = 0; i < in_use::kRowCount; ++i) {
    const in_use::Row& row = in_use::kRows[i];
    const int* want = g_wine && row.wine[0] != in_use::S ? row.wine : row.doc;
    for (int hold = 0; hold < in_use::kHolds; ++hold) {
      const std::string problems = RunCell(i, row, hold, want[hold]);
      if (problems.empty()) {
        ++g_passed;
      } else {
        ++g_failed;
        printf("FAIL row %d %s, %s%s:%s\n", i, in_use::kOpNames[row.op], in_use::kHoldNames[hold],
               row.readOnly ? ", read-only" : "", problems.c_str());
      }
    }
  }
  RemoveTree(root);
  printf("%d passed, %d failed\n", g_passed, g_failed);
  return g_failed ? 1 : 0;
}
