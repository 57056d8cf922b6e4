// The code-page calls of kernel32 and the C runtime's multibyte text
// functions, over the conversions and character rules of codepage.h.
#include <cerrno>
#include <cstring>
#include <string>

#include "core/codepage.h"
#include "core/machine.h"
#include "core/text.h"

using winsim::ActiveCodePage;
using winsim::AsciiLower;
using winsim::AsciiUpper;
using winsim::IsLeadByte;

UINT WINAPI GetACP(void) { return ActiveCodePage(); }

BOOL WINAPI IsDBCSLeadByte(BYTE c) { return IsLeadByte(ActiveCodePage(), c) ? TRUE : FALSE; }

int WINAPI MultiByteToWideChar(UINT codePage, DWORD, LPCCH src, int cb, LPWSTR dst, int cch) {
  if (WINSIM_FAULT(MultiByteToWideChar)) return 0;
  if (src == nullptr || cb == 0 || cch < 0) {
    winsim::SetError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (codePage == CP_ACP || codePage == CP_OEMCP) codePage = ActiveCodePage();
  std::string in = cb < 0 ? std::string(src, std::strlen(src) + 1) : std::string(src, cb);
  std::u16string wide;
  wide = winsim::AnsiToUtf16(in, codePage);
  int need = static_cast<int>(wide.size());
  if (cch == 0) return need;
  if (need > cch) {
    winsim::SetError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  for (int i = 0; i < need; ++i) dst[i] = wide[i];
  return need;
}

int WINAPI WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR src, int cch, LPSTR dst, int cb, LPCCH,
                               LPBOOL usedDefault) {
  if (WINSIM_FAULT(WideCharToMultiByte)) return 0;
  if (src == nullptr || cch == 0 || cb < 0) {
    winsim::SetError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (codePage == CP_ACP || codePage == CP_OEMCP) codePage = ActiveCodePage();
  std::u16string wide;
  if (cch < 0) {
    for (const WCHAR* p = src;; ++p) {
      wide += static_cast<char16_t>(*p);
      if (*p == 0) break;
    }
  } else {
    wide.assign(reinterpret_cast<const char16_t*>(src), cch);
  }
  bool used = false;
  std::string out = winsim::Utf16ToAnsi(wide, codePage, &used);
  if (usedDefault) *usedDefault = used ? TRUE : FALSE;
  int need = static_cast<int>(out.size());
  if (cb == 0) return need;
  if (need > cb) {
    winsim::SetError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(dst, out.data(), need);
  return need;
}

// ------------------------------------------------------------ C runtime

namespace {

// Length in bytes of the character at p (1 or 2); a lead byte before the
// terminating NUL counts as one byte, as the runtime treats a cut character.
size_t CharLen(const unsigned char* p) {
  if (IsLeadByte(ActiveCodePage(), *p) && p[1] != 0) return 2;
  return 1;
}

unsigned int CharAt(const unsigned char* p, size_t len) { return len == 2 ? (p[0] << 8) | p[1] : p[0]; }

// Letters fold as names fold (core/charset.h): single-byte ASCII letters,
// and the double-byte letters of code page 932 as whole characters.
unsigned int FoldChar(unsigned int c) { return winsim::FoldCode(ActiveCodePage(), c); }

}  // namespace

unsigned char* _mbschr(const unsigned char* str, unsigned int c) {
  for (const unsigned char* p = str;;) {
    size_t len = CharLen(p);
    if (CharAt(p, len) == c) return const_cast<unsigned char*>(p);
    if (*p == 0) return nullptr;
    p += len;
  }
}

unsigned char* _mbsrchr(const unsigned char* str, unsigned int c) {
  const unsigned char* found = nullptr;
  for (const unsigned char* p = str;;) {
    size_t len = CharLen(p);
    if (CharAt(p, len) == c) found = p;
    if (*p == 0) break;
    p += len;
  }
  return const_cast<unsigned char*>(found);
}

unsigned char* _mbsstr(const unsigned char* str, const unsigned char* search) {
  size_t n = std::strlen(reinterpret_cast<const char*>(search));
  if (n == 0) return const_cast<unsigned char*>(str);
  for (const unsigned char* p = str; *p;) {
    if (std::strncmp(reinterpret_cast<const char*>(p), reinterpret_cast<const char*>(search), n) == 0)
      return const_cast<unsigned char*>(p);
    p += CharLen(p);
  }
  return nullptr;
}

int _mbsnbicmp(const unsigned char* a, const unsigned char* b, size_t count) {
  size_t i = 0;
  while (i < count) {
    size_t la = CharLen(a + i), lb = CharLen(b + i);
    unsigned int ca = CharAt(a + i, la), cb = CharAt(b + i, lb);
    if (la == 2 && i + 1 >= count) ca = a[i];  // the byte count cuts the character
    if (lb == 2 && i + 1 >= count) cb = b[i];
    ca = FoldChar(ca);
    cb = FoldChar(cb);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
    i += la;
  }
  return 0;
}

int _mbsicmp(const unsigned char* a, const unsigned char* b) { return _mbsnbicmp(a, b, static_cast<size_t>(-1)); }

int _stricmp(const char* a, const char* b) { return _strnicmp(a, b, static_cast<size_t>(-1)); }

int _strnicmp(const char* a, const char* b, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    int ca = AsciiLower(static_cast<unsigned char>(a[i]));
    int cb = AsciiLower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca - cb;
    if (ca == 0) return 0;
  }
  return 0;
}

namespace winsim {

// The tool calls no setlocale, so the runtime converts in the "C" locale:
// each character below 0x100 is its own byte, any other one fails (EILSEQ).
size_t Wcstombs(char* dest, const WCHAR* src, size_t count) {
  if (src == nullptr) {
    errno = EINVAL;
    return static_cast<size_t>(-1);
  }
  size_t n = 0;
  for (const WCHAR* p = src; *p != 0; ++p, ++n) {
    if (*p > 0xFF) {
      errno = EILSEQ;
      return static_cast<size_t>(-1);
    }
    if (dest != nullptr) {
      if (n >= count) return n;
      dest[n] = static_cast<char>(*p);
    }
  }
  if (dest != nullptr && n < count) dest[n] = '\0';
  return n;
}

}  // namespace winsim
