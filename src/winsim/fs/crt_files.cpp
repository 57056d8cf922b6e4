// The C runtime's _access and fopen over the image's file system, with the
// runtime's text mode.
#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/machine.h"
#include "fs/file_system.h"

namespace winsim {

namespace {

using Node = FileSystem::Node;

int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    default: return EINVAL;
  }
}

// Text mode of the C runtime: "\n" is written as "\r\n"; reading turns
// "\r\n" into "\n" and stops at Ctrl-Z.
struct TextStream {
  FILE* host;
  bool ended = false;
};

ssize_t TextRead(void* cookie, char* buf, size_t size) {
  TextStream* t = static_cast<TextStream*>(cookie);
  size_t n = 0;
  while (n < size && !t->ended) {
    int c = std::fgetc(t->host);
    if (c == EOF) break;
    if (c == 0x1A) {
      t->ended = true;
      break;
    }
    if (c == '\r') {
      int next = std::fgetc(t->host);
      if (next == '\n') c = '\n';
      else if (next != EOF) std::ungetc(next, t->host);
    }
    buf[n++] = static_cast<char>(c);
  }
  if (n == 0 && std::ferror(t->host)) return -1;
  return static_cast<ssize_t>(n);
}

ssize_t TextWrite(void* cookie, const char* buf, size_t size) {
  TextStream* t = static_cast<TextStream*>(cookie);
  for (size_t i = 0; i < size; ++i) {
    if (buf[i] == '\n' && std::fputc('\r', t->host) == EOF) return -1;
    if (std::fputc(static_cast<unsigned char>(buf[i]), t->host) == EOF) return -1;
  }
  // The stream above has its own buffer and calls this when the program
  // flushes it: what it flushed reaches the file then, as on the platform.
  if (std::fflush(t->host) != 0) return -1;
  return static_cast<ssize_t>(size);
}

int TextSeek(void* cookie, off64_t* offset, int whence) {
  TextStream* t = static_cast<TextStream*>(cookie);
  if (fseeko(t->host, *offset, whence) != 0) return -1;
  t->ended = false;
  *offset = ftello(t->host);
  return 0;
}

int TextClose(void* cookie) {
  TextStream* t = static_cast<TextStream*>(cookie);
  int r = std::fclose(t->host);
  delete t;
  return r;
}

}  // namespace

}  // namespace winsim

namespace winsim {

int Access(const char* path, int mode) {
  Machine* m = CurrentMachine();
  if (WINSIM_FAULT(_access)) {
    errno = ErrnoOf(m->lastError);
    return -1;
  }
  if (!path) {
    errno = EINVAL;
    return -1;
  }
  // The runtime opens the file through the ANSI calls: MAX_PATH holds, and
  // a longer name reads as missing.
  if (m->fs().LengthError(path) != 0) {
    errno = ENOENT;
    return -1;
  }
  Node n = m->fs().Resolve(path);
  if (!n.exists) {
    errno = ENOENT;
    return -1;
  }
  // The runtime looks at the read-only attribute only.
  if ((mode & 2) && (m->fs().Attributes(n) & FILE_ATTRIBUTE_READONLY)) {
    errno = EACCES;
    return -1;
  }
  return 0;
}

// The runtime opens the file with CreateFileA: a failure there leaves that
// call's error as the last error (missing folder 3, missing file 2, a folder
// or a read-only file 5, a held file 32), beside errno.
FILE* Fopen(const char* path, const char* mode) {
  Machine* m = CurrentMachine();
  WINSIM_CHANGES(fopen);
  if (WINSIM_FAULT(fopen)) {
    errno = ErrnoOf(m->lastError);
    return nullptr;
  }
  auto fail = [&](int err, DWORD error) -> FILE* {
    errno = err;
    m->lastError = error;
    return nullptr;
  };
  // A bad argument or mode is refused before any file call: the last error
  // stays as it was.
  if (!path || !mode || (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a')) {
    errno = EINVAL;
    return nullptr;
  }
  bool plus = false, binary = false;
  for (const char* c = mode + 1; *c; ++c) {
    if (*c == '+') plus = true;
    else if (*c == 'b') binary = true;
    else if (!std::strchr("tcnSRTDN", *c)) {
      errno = EINVAL;
      return nullptr;
    }
  }
  if (DWORD lengthError = m->fs().LengthError(path)) return fail(ENOENT, lengthError);
  FileSystem& fs = m->fs();
  Node n = fs.Resolve(path);
  if (!n.parentExists) return fail(ENOENT, ERROR_PATH_NOT_FOUND);
  // A directory cannot be opened (measured: ENOENT).
  if (n.isDir) return fail(ENOENT, ERROR_ACCESS_DENIED);
  if (mode[0] == 'r' && !n.exists) return fail(ENOENT, ERROR_FILE_NOT_FOUND);
  const bool write = mode[0] != 'r' || plus;
  // The runtime opens with read and write sharing: a locked file refuses
  // every mode, a shared one none, a running module writing.
  const InUse held = n.exists ? fs.HeldAs(n.full) : InUse::kNone;
  if (held == InUse::kLocked || (write && held == InUse::kLoaded)) return fail(EACCES, ERROR_SHARING_VIOLATION);
  if (write && ((n.exists && (fs.Attributes(n) & FILE_ATTRIBUTE_READONLY)) || fs.WriteRefused(n.full)))
    return fail(EACCES, ERROR_ACCESS_DENIED);
  // Creating the file here gives it its alias; an existing one written to
  // gets its archive attribute.
  if (write && !fs.CreateFile(n, "", true)) return fail(EACCES, ERROR_ACCESS_DENIED);
  char hostMode[4] = {mode[0], 0, 0, 0};
  if (plus) hostMode[1] = '+';
  FILE* host = std::fopen(n.host.c_str(), hostMode);
  if (!host) return nullptr;
  if (binary) return host;
  TextStream* t = new TextStream{host};
  cookie_io_functions_t io = {TextRead, TextWrite, TextSeek, TextClose};
  FILE* f = fopencookie(t, hostMode, io);
  if (!f) {
    std::fclose(host);
    delete t;
  }
  return f;
}

}  // namespace winsim
