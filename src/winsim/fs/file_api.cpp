// The file API over the image's file system: copy, move, delete, attributes,
// directory search, directories, temporary and short names.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/machine.h"
#include "fs/file_system.h"
#include "registry/registry.h"
#include "restart/pending.h"

namespace winsim {

namespace {

using Node = FileSystem::Node;

BOOL Fail(DWORD error) {
  SetError(error);
  return FALSE;
}

// The length check of a path argument: 206 past MAX_PATH (0 when it fits).
DWORD TooLong(const char* path, size_t maxChars = FileSystem::kMaxPath) {
  return path ? CurrentMachine()->fs().LengthError(path, maxChars) : 0;
}

bool SameDrive(const Node& a, const Node& b) {
  return AsciiUpper(static_cast<unsigned char>(a.full[0])) == AsciiUpper(static_cast<unsigned char>(b.full[0]));
}

// Copies TEXT into a buffer of SIZE bytes, cut if it must be, NUL-terminated.
void CopyName(char* out, size_t size, const std::string& text) {
  if (size == 0) return;
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

// Unix time to FILETIME (100 ns units since 1601).
FILETIME ToFileTime(const struct timespec& ts) {
  uint64_t t = (static_cast<uint64_t>(ts.tv_sec) + 11644473600ULL) * 10000000ULL + ts.tv_nsec / 100;
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(t & 0xFFFFFFFFu);
  ft.dwHighDateTime = static_cast<DWORD>(t >> 32);
  return ft;
}

WIN32_FIND_DATAA FindData(const std::string& name, const std::string& alias, DWORD attributes,
                          const std::string& host) {
  WIN32_FIND_DATAA d;
  std::memset(&d, 0, sizeof d);
  d.dwFileAttributes = attributes;
  struct stat st;
  if (::stat(host.c_str(), &st) == 0) {
    d.ftCreationTime = ToFileTime(st.st_mtim);
    d.ftLastWriteTime = ToFileTime(st.st_mtim);
    d.ftLastAccessTime = ToFileTime(st.st_atim);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      uint64_t size = static_cast<uint64_t>(st.st_size);
      d.nFileSizeHigh = static_cast<DWORD>(size >> 32);
      d.nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
    }
  }
  CopyName(d.cFileName, sizeof d.cFileName, name);
  CopyName(d.cAlternateFileName, sizeof d.cAlternateFileName, alias);
  return d;
}

struct FindState {
  std::vector<WIN32_FIND_DATAA> items;
  size_t next = 0;
};

// Search states by handle. They live here rather than with the machine so
// that one a program leaks is still freed at exit (the leak shows in the
// machine's handle table).
std::map<const void*, std::unique_ptr<FindState>>& FindStates() {
  static std::map<const void*, std::unique_ptr<FindState>> states;
  return states;
}

// The checks and the work of DeleteFileA, shared with MoveFileExA(src, NULL).
BOOL DeleteNode(FileSystem& fs, const Node& n) {
  if (!n.exists) return Fail(n.MissingError());
  if (n.isDir) return Fail(ERROR_ACCESS_DENIED);
  // The file is opened for deleting first, which a holder that shares no
  // deleting refuses (32) before the read-only attribute is looked at
  // (measured: a read-only file held locked or shared gives 32, not 5).
  InUse held = fs.HeldAs(n.full);
  if (held == InUse::kLocked || held == InUse::kShared) return Fail(ERROR_SHARING_VIOLATION);
  if (held == InUse::kLoaded) return Fail(ERROR_ACCESS_DENIED);  // a running module cannot be deleted
  if (fs.Attributes(n) & FILE_ATTRIBUTE_READONLY) return Fail(ERROR_ACCESS_DENIED);
  if (fs.WriteRefused(n.full)) return Fail(ERROR_ACCESS_DENIED);
  if (!fs.Remove(n)) return Fail(ERROR_ACCESS_DENIED);
  return TRUE;
}

// MOVEFILE_DELAY_UNTIL_REBOOT: the operation is appended to
// PendingFileRenameOperations as NT records it (restart/pending.h).
BOOL DelayMove(Machine& m, const char* existing, const char* newName, DWORD flags) {
  if (flags & MOVEFILE_COPY_ALLOWED) return Fail(ERROR_INVALID_PARAMETER);  // documented as not allowed together
  if (!m.config().admin) return Fail(ERROR_ACCESS_DENIED);
  PendingRename op;
  DWORD error = 0;
  if (!m.fs().FullPath(existing, &op.source, &error)) return Fail(error);
  if (newName && !m.fs().FullPath(newName, &op.target, &error)) return Fail(error);
  op.replace = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
  RegValue value;
  m.registry().GetValue(kSessionManagerKey, kPendingRenamesValue, &value);
  value.name = kPendingRenamesValue;
  value.type = REG_MULTI_SZ;
  value.data = AppendPendingRename(value.data, op);
  m.registry().SetValue(kSessionManagerKey, value);
  m.NoteChange("recorded for the restart: " + op.source + " -> " + (newName ? op.target : "(delete)"));
  return TRUE;
}

// MoveFileA and MoveFileExA without DELAY_UNTIL_REBOOT.
BOOL MoveNow(Machine& m, const char* existing, const char* newName, DWORD flags) {
  FileSystem& fs = m.fs();
  Node src = fs.Resolve(existing);
  if (!newName) return DeleteNode(fs, src);  // MoveFileExA(src, NULL, 0) deletes at once
  if (!src.exists) return Fail(src.MissingError());
  Node dst = fs.Resolve(newName);
  if (dst.error) return Fail(dst.error);
  if (!dst.parentExists) return Fail(ERROR_PATH_NOT_FOUND);
  if (src.isRoot) return Fail(ERROR_INVALID_PARAMETER);  // measured
  InUse held = fs.HeldAs(src.full);
  // Renaming needs delete access, which neither holder shares.
  if (held == InUse::kLocked || held == InUse::kShared) return Fail(ERROR_SHARING_VIOLATION);
  // A running module can be renamed on NT; Windows 9x keeps it open.
  if (held == InUse::kLoaded && !m.config().nt) return Fail(ERROR_SHARING_VIOLATION);
  const bool same = dst.exists && EqualNoCase(src.full, dst.full);
  if (dst.exists && !same) {
    if (!(flags & MOVEFILE_REPLACE_EXISTING)) return Fail(ERROR_ALREADY_EXISTS);
    if (dst.isDir || src.isDir) return Fail(ERROR_ACCESS_DENIED);
    if (fs.Attributes(dst) & FILE_ATTRIBUTE_READONLY) return Fail(ERROR_ACCESS_DENIED);
    if (fs.HeldAs(dst.full) != InUse::kNone) return Fail(ERROR_ACCESS_DENIED);
  }
  if (src.isDir && !same && IsUnder(dst.full, src.full)) return Fail(ERROR_INVALID_PARAMETER);
  if (fs.WriteRefused(src.full) || fs.WriteRefused(dst.full)) return Fail(ERROR_ACCESS_DENIED);
  if (!SameDrive(src, dst)) {
    if (!(flags & MOVEFILE_COPY_ALLOWED) || src.isDir) return Fail(ERROR_NOT_SAME_DEVICE);
    if (held != InUse::kNone) return Fail(ERROR_ACCESS_DENIED);  // the copy is made, the source stays
  }
  if (!fs.Rename(src, dst)) return Fail(ERROR_ACCESS_DENIED);
  return TRUE;
}

}  // namespace

}  // namespace winsim

using winsim::CurrentMachine;
using winsim::Fail;
using winsim::Node;

BOOL WINAPI CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists) {
  winsim::Machine* m = CurrentMachine();
  WINSIM_CHANGES(CopyFileA);
  if (WINSIM_FAULT(CopyFileA)) return FALSE;
  if (!lpExistingFileName || !lpNewFileName) return Fail(ERROR_INVALID_PARAMETER);
  if (DWORD e = winsim::TooLong(lpExistingFileName)) return Fail(e);
  if (DWORD e = winsim::TooLong(lpNewFileName)) return Fail(e);
  winsim::FileSystem& fs = m->fs();
  Node src = fs.Resolve(lpExistingFileName);
  if (!src.exists) return Fail(src.MissingError());
  Node dst = fs.Resolve(lpNewFileName);
  if (dst.error) return Fail(dst.error);
  if (!dst.parentExists) return Fail(ERROR_PATH_NOT_FOUND);
  if (src.isDir) return Fail(ERROR_ACCESS_DENIED);
  if (fs.HeldAs(src.full) == winsim::InUse::kLocked) return Fail(ERROR_SHARING_VIOLATION);
  if (dst.exists) {
    if (dst.isDir) return Fail(ERROR_ACCESS_DENIED);
    if (bFailIfExists) return Fail(ERROR_FILE_EXISTS);
    if (winsim::EqualNoCase(src.full, dst.full)) return Fail(ERROR_SHARING_VIOLATION);  // onto itself
    // Documented: a hidden or read-only destination is refused.
    if (fs.Attributes(dst) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN)) return Fail(ERROR_ACCESS_DENIED);
  }
  if (fs.WriteRefused(dst.full)) return Fail(ERROR_ACCESS_DENIED);
  // A shared target is open with write sharing, and is overwritten.
  const winsim::InUse dstHeld = dst.exists ? fs.HeldAs(dst.full) : winsim::InUse::kNone;
  if (dstHeld == winsim::InUse::kLocked || dstHeld == winsim::InUse::kLoaded) return Fail(ERROR_SHARING_VIOLATION);
  if (!fs.Copy(src, dst)) return Fail(ERROR_ACCESS_DENIED);
  return TRUE;
}

BOOL WINAPI MoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName) {
  winsim::Machine* m = CurrentMachine();
  WINSIM_CHANGES(MoveFileA);
  if (WINSIM_FAULT(MoveFileA)) return FALSE;
  if (!lpExistingFileName || !lpNewFileName) return Fail(ERROR_INVALID_PARAMETER);
  if (DWORD e = winsim::TooLong(lpExistingFileName)) return Fail(e);
  if (DWORD e = winsim::TooLong(lpNewFileName)) return Fail(e);
  // MoveFile moves files to another drive, but not directories.
  return winsim::MoveNow(*m, lpExistingFileName, lpNewFileName, MOVEFILE_COPY_ALLOWED);
}

BOOL WINAPI MoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags) {
  winsim::Machine* m = CurrentMachine();
  WINSIM_CHANGES(MoveFileExA);
  if (WINSIM_FAULT(MoveFileExA)) return FALSE;
  if (!m->config().nt) return Fail(ERROR_CALL_NOT_IMPLEMENTED);  // Windows 9x: use wininit.ini
  if (!lpExistingFileName) return Fail(ERROR_INVALID_PARAMETER);
  if (DWORD e = winsim::TooLong(lpExistingFileName)) return Fail(e);
  if (DWORD e = winsim::TooLong(lpNewFileName)) return Fail(e);
  if (dwFlags & MOVEFILE_DELAY_UNTIL_REBOOT) return winsim::DelayMove(*m, lpExistingFileName, lpNewFileName, dwFlags);
  return winsim::MoveNow(*m, lpExistingFileName, lpNewFileName, dwFlags);
}

BOOL WINAPI DeleteFileA(LPCSTR lpFileName) {
  winsim::Machine* m = CurrentMachine();
  WINSIM_CHANGES(DeleteFileA);
  if (WINSIM_FAULT(DeleteFileA)) return FALSE;
  if (!lpFileName) return Fail(ERROR_INVALID_PARAMETER);
  if (DWORD e = winsim::TooLong(lpFileName)) return Fail(e);
  return winsim::DeleteNode(m->fs(), m->fs().Resolve(lpFileName));
}

DWORD WINAPI GetFileAttributesA(LPCSTR lpFileName) {
  winsim::Machine* m = CurrentMachine();
  if (WINSIM_FAULT(GetFileAttributesA)) return INVALID_FILE_ATTRIBUTES;
  if (!lpFileName) {
    winsim::SetError(ERROR_INVALID_PARAMETER);
    return INVALID_FILE_ATTRIBUTES;
  }
  if (DWORD e = winsim::TooLong(lpFileName)) {
    winsim::SetError(e);
    return INVALID_FILE_ATTRIBUTES;
  }
  Node n = m->fs().Resolve(lpFileName);
  if (!n.exists) {
    winsim::SetError(n.MissingError());
    return INVALID_FILE_ATTRIBUTES;
  }
  return m->fs().Attributes(n);
}

BOOL WINAPI SetFileAttributesA(LPCSTR lpFileName, DWORD dwFileAttributes) {
  winsim::Machine* m = CurrentMachine();
  WINSIM_CHANGES(SetFileAttributesA);
  if (WINSIM_FAULT(SetFileAttributesA)) return FALSE;
  if (!lpFileName) return Fail(ERROR_INVALID_PARAMETER);
  if (DWORD e = winsim::TooLong(lpFileName)) return Fail(e);
  Node n = m->fs().Resolve(lpFileName);
  if (!n.exists) return Fail(n.MissingError());
  if (m->fs().WriteRefused(n.full)) return Fail(ERROR_ACCESS_DENIED);
  m->fs().SetAttributes(n, dwFileAttributes);
  m->NoteChange("set the attributes of " + n.full);
  return TRUE;
}

HANDLE WINAPI FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData) {
  winsim::Machine* m = CurrentMachine();
  if (WINSIM_FAULT(FindFirstFileA)) return INVALID_HANDLE_VALUE;
  auto fail = [](DWORD error) {
    winsim::SetError(error);
    return INVALID_HANDLE_VALUE;
  };
  if (!lpFileName || !lpFindFileData) return fail(ERROR_INVALID_PARAMETER);
  if (DWORD e = winsim::TooLong(lpFileName)) return fail(e);
  const std::string path = lpFileName;
  // "" and a name ending in a separator find nothing.
  if (path.empty() || winsim::EndsWithSeparator(path)) return fail(ERROR_FILE_NOT_FOUND);
  winsim::FileSystem& fs = m->fs();
  size_t cut = winsim::FindLastSeparator(path);
  if (cut == std::string::npos && path.size() >= 2 && path[1] == ':') cut = 1;
  const std::string dirPart = cut == std::string::npos ? "" : path.substr(0, cut + 1);
  const std::string last = cut == std::string::npos ? path : path.substr(cut + 1);

  std::unique_ptr<winsim::FindState> state(new winsim::FindState());
  if (last.find_first_of("*?") == std::string::npos) {
    // A plain name finds that entry; "dir\." and "dir\.." name a directory.
    Node n = fs.Resolve(path);
    if (n.error) return fail(n.error);
    if (n.isRoot) return fail(ERROR_FILE_NOT_FOUND);  // the root has no entry of its own
    if (!n.exists) return fail(n.MissingError());
    state->items.push_back(winsim::FindData(n.name, n.alias, fs.Attributes(n), n.host));
  } else {
    Node dir = fs.Resolve(dirPart.empty() ? "." : dirPart);
    if (dir.error) return fail(dir.error);
    if (!dir.exists || !dir.isDir) return fail(ERROR_PATH_NOT_FOUND);
    if (!dir.isRoot && winsim::MatchPattern(last, ".")) {
      DWORD a = fs.Attributes(dir);
      state->items.push_back(winsim::FindData(".", "", a, dir.host));
      Node parent = fs.Resolve(dir.full + "\\..");
      state->items.push_back(winsim::FindData("..", "", fs.Attributes(parent), parent.host));
    }
    for (const auto& e : fs.List(dir)) {
      if (!winsim::MatchPattern(last, e.name) && (e.alias.empty() || !winsim::MatchPattern(last, e.alias))) continue;
      Node entry;
      entry.full = (dir.isRoot ? dir.full : dir.full + "\\") + e.name;
      entry.host = dir.host + "/" + e.name;
      entry.isDir = e.isDir;
      state->items.push_back(winsim::FindData(e.name, e.alias, fs.Attributes(entry), entry.host));
    }
    if (state->items.empty()) return fail(ERROR_FILE_NOT_FOUND);
  }
  *lpFindFileData = state->items[0];
  state->next = 1;
  HANDLE h = state.get();
  m->OpenHandle(h, winsim::HandleKind::kFind, path);
  winsim::FindStates()[h] = std::move(state);
  return h;
}

BOOL WINAPI FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData) {
  winsim::Machine* m = CurrentMachine();
  if (WINSIM_FAULT(FindNextFileA)) return FALSE;
  auto& states = winsim::FindStates();
  auto it = states.find(hFindFile);
  if (!m->IsOpen(hFindFile, winsim::HandleKind::kFind) || it == states.end()) return Fail(ERROR_INVALID_HANDLE);
  if (!lpFindFileData) return Fail(ERROR_INVALID_PARAMETER);
  winsim::FindState& s = *it->second;
  if (s.next >= s.items.size()) return Fail(ERROR_NO_MORE_FILES);
  *lpFindFileData = s.items[s.next++];
  return TRUE;
}

BOOL WINAPI FindClose(HANDLE hFindFile) {
  winsim::Machine* m = CurrentMachine();
  if (WINSIM_FAULT(FindClose)) {
    m->SetReleaseFailed(hFindFile, winsim::HandleKind::kFind);
    return FALSE;
  }
  if (!m->CloseHandle(hFindFile, winsim::HandleKind::kFind)) return Fail(ERROR_INVALID_HANDLE);
  winsim::FindStates().erase(hFindFile);
  return TRUE;
}

BOOL WINAPI CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES) {
  winsim::Machine* m = CurrentMachine();
  WINSIM_CHANGES(CreateDirectoryA);
  if (WINSIM_FAULT(CreateDirectoryA)) return FALSE;
  if (!lpPathName) return Fail(ERROR_INVALID_PARAMETER);
  if (DWORD e = winsim::TooLong(lpPathName, winsim::FileSystem::kMaxDirectory)) return Fail(e);
  winsim::FileSystem& fs = m->fs();
  Node n = fs.Resolve(lpPathName);
  if (n.error) return Fail(n.error);
  if (n.exists) return Fail(ERROR_ALREADY_EXISTS);
  if (!n.parentExists) return Fail(ERROR_PATH_NOT_FOUND);
  if (fs.WriteRefused(n.full)) return Fail(ERROR_ACCESS_DENIED);
  if (!fs.CreateDir(n)) return Fail(ERROR_ACCESS_DENIED);
  return TRUE;
}

BOOL WINAPI RemoveDirectoryA(LPCSTR lpPathName) {
  winsim::Machine* m = CurrentMachine();
  WINSIM_CHANGES(RemoveDirectoryA);
  if (WINSIM_FAULT(RemoveDirectoryA)) return FALSE;
  if (!lpPathName) return Fail(ERROR_INVALID_PARAMETER);
  if (!*lpPathName) return Fail(ERROR_INVALID_NAME);  // measured: "" gives 123 here, not 3
  if (DWORD e = winsim::TooLong(lpPathName)) return Fail(e);
  winsim::FileSystem& fs = m->fs();
  Node n = fs.Resolve(lpPathName);
  if (!n.exists) return Fail(n.MissingError());
  if (!n.isDir) return Fail(ERROR_DIRECTORY);
  if (fs.Attributes(n) & FILE_ATTRIBUTE_READONLY) return Fail(ERROR_ACCESS_DENIED);
  if (!fs.List(n).empty()) return Fail(ERROR_DIR_NOT_EMPTY);  // also the root, measured
  if (n.isRoot) return Fail(ERROR_ACCESS_DENIED);
  Node cwd = fs.Resolve(m->config().currentDir);
  if (cwd.exists && winsim::IsUnder(cwd.full, n.full)) return Fail(ERROR_SHARING_VIOLATION);  // the process's own
  if (fs.WriteRefused(n.full)) return Fail(ERROR_ACCESS_DENIED);
  if (!fs.Remove(n)) return Fail(ERROR_ACCESS_DENIED);
  return TRUE;
}

UINT WINAPI GetTempFileNameA(LPCSTR lpPathName, LPCSTR lpPrefixString, UINT uUnique, LPSTR lpTempFileName) {
  winsim::Machine* m = CurrentMachine();
  WINSIM_CHANGES(GetTempFileNameA);
  if (WINSIM_FAULT(GetTempFileNameA)) return 0;
  if (!lpPathName || !lpTempFileName) return Fail(ERROR_INVALID_PARAMETER);
  const std::string dir = lpPathName;
  // The folder leaves room for the name: MAX_PATH - 14 characters at most.
  if (winsim::CharCount(dir) > MAX_PATH - 14) return Fail(ERROR_BUFFER_OVERFLOW);
  std::string base = dir;
  if (base.empty() || !winsim::EndsWithSeparator(base)) base += '\\';
  if (lpPrefixString) base += std::string(lpPrefixString).substr(0, 3);
  auto form = [&base](UINT n) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", n & 0xFFFFu);
    return base + hex + ".TMP";
  };
  if (uUnique != 0) {
    // Only the name is formed; nothing is checked or created.
    winsim::CopyName(lpTempFileName, MAX_PATH, form(uUnique));
    return uUnique & 0xFFFFu;
  }
  winsim::FileSystem& fs = m->fs();
  Node d = fs.Resolve(dir);
  if (dir.empty() || !d.exists || !d.isDir) return Fail(ERROR_DIRECTORY);
  UINT n = m->tickSeed & 0xFFFFu;
  if (n == 0) n = 1;
  // The file it makes must fit MAX_PATH too (a short relative folder may be deep).
  if (DWORD e = fs.LengthError(form(n))) return Fail(e);
  Node f;
  for (UINT tries = 0;; ++tries) {
    if (tries == 0xFFFF) return Fail(ERROR_FILE_EXISTS);
    f = fs.Resolve(form(n));
    if (f.error) return Fail(f.error);
    if (!f.exists) break;
    n = n % 0xFFFFu + 1;
  }
  if (fs.WriteRefused(f.full)) return Fail(ERROR_ACCESS_DENIED);
  if (!fs.CreateFile(f, "", false)) return Fail(ERROR_ACCESS_DENIED);
  winsim::CopyName(lpTempFileName, MAX_PATH, form(n));
  return n;
}

namespace winsim {

DWORD ShortPathOf(const std::string& in, std::string* shortPath) {
  Machine* m = CurrentMachine();
  if (DWORD e = TooLong(in.c_str())) return e;
  if (in.empty()) return ERROR_BAD_PATHNAME;
  FileSystem& fs = m->fs();
  Node whole = fs.Resolve(in);
  if (whole.error) return whole.error;
  if (!whole.exists) return ERROR_FILE_NOT_FOUND;

  // The text keeps its form (relative or absolute, its separators, "." and
  // ".."); each name is replaced by its alias or its on-disk spelling.
  std::string out;
  std::string dir;  // the full path of the directory reached so far
  size_t pos = 0;
  if (in.size() >= 2 && in[1] == ':') {
    pos = 2;
    if (pos < in.size() && IsSeparator(in[pos])) ++pos;
    out = in.substr(0, pos);
    if (!fs.FullPath(out, &dir, nullptr)) return ERROR_FILE_NOT_FOUND;
  } else if (IsSeparator(in[0])) {
    pos = 1;
    out = in.substr(0, 1);
    if (!fs.FullPath("\\", &dir, nullptr)) return ERROR_FILE_NOT_FOUND;
  } else if (!fs.FullPath(".", &dir, nullptr)) {
    return ERROR_FILE_NOT_FOUND;
  }
  while (pos < in.size()) {
    size_t end = FindSeparator(in, pos);
    if (end == std::string::npos) end = in.size();
    std::string comp = in.substr(pos, end - pos);
    std::string name = comp == "." || comp == ".." ? comp : TrimmedName(comp, end == in.size());
    if (comp.empty() || name == "." || name == "..") {
      out += comp;
      if (name == "..") {
        Node parent = fs.Resolve(dir + "\\..");
        dir = parent.full;
      }
    } else {
      Node at = fs.Resolve(dir);
      const FileSystem::Entry* match = nullptr;
      std::vector<FileSystem::Entry> entries = fs.List(at);
      for (const auto& e : entries)
        if (EqualNoCase(e.name, name) && (!match || e.name == name)) match = &e;
      if (!match)
        for (const auto& e : entries)
          if (!e.alias.empty() && EqualNoCase(e.alias, name)) match = &e;
      if (!match) return ERROR_FILE_NOT_FOUND;
      out += match->alias.empty() ? match->name : match->alias;
      dir = (EndsWithSeparator(dir) ? dir : dir + "\\") + match->name;
    }
    if (end < in.size()) out += in[end];
    pos = end + 1;
  }
  *shortPath = out;
  return 0;
}

}  // namespace winsim

DWORD WINAPI GetShortPathNameA(LPCSTR lpszLongPath, LPSTR lpszShortPath, DWORD cchBuffer) {
  if (WINSIM_FAULT(GetShortPathNameA)) return 0;
  if (!lpszLongPath) return Fail(ERROR_INVALID_PARAMETER);
  std::string out;
  if (DWORD e = winsim::ShortPathOf(lpszLongPath, &out)) return Fail(e);
  const DWORD length = static_cast<DWORD>(out.size());
  if (!lpszShortPath || cchBuffer <= length) return length + 1;  // the size needed, NUL included
  std::memmove(lpszShortPath, out.c_str(), out.size() + 1);
  return length;
}


DWORD WINAPI GetFullPathNameA(LPCSTR lpFileName, DWORD nBufferLength, LPSTR lpBuffer, LPSTR* lpFilePart) {
  winsim::Machine* m = CurrentMachine();
  if (lpFilePart) *lpFilePart = nullptr;
  if (WINSIM_FAULT(GetFullPathNameA)) return 0;
  if (!lpFileName) return Fail(ERROR_INVALID_PARAMETER);
  std::string full;
  DWORD error = 0;
  if (!m->fs().FullPath(lpFileName, &full, &error)) return Fail(error);
  if (winsim::CharCount(full) > winsim::FileSystem::kMaxPath) return Fail(ERROR_FILENAME_EXCED_RANGE);
  const DWORD length = static_cast<DWORD>(full.size());
  if (!lpBuffer || nBufferLength <= length) return length + 1;  // the size needed, NUL included
  std::memcpy(lpBuffer, full.c_str(), full.size() + 1);
  if (lpFilePart && !winsim::EndsWithSeparator(full)) {
    size_t cut = winsim::FindLastSeparator(full);
    *lpFilePart = lpBuffer + (cut == std::string::npos ? 0 : cut + 1);
  }
  return length;
}
