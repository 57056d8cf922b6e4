// Code pages and the C runtime's multibyte text functions, following the
// machine's ANSI code page: 1252 (single-byte) or 932 (lead bytes 0x81-0x9F
// and 0xE0-0xFC followed by one trail byte).
#include <iconv.h>

#include <cerrno>

#include <cstring>
#include <string>

#include "codepage.h"
#include "machine.h"
#include "util.h"

namespace winsim {

UINT ActiveCodePage() {
  Machine* m = CurrentMachine();
  return m ? m->config().codePage : 1252;
}

bool IsLeadByte(UINT codePage, unsigned char c) {
  return codePage == 932 && ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC));
}

namespace {

const char* IconvName(UINT codePage) {
  switch (codePage) {
    case 932: return "CP932";
    case 1252: return "CP1252";
    case CP_UTF8: return "UTF-8";
    default: return nullptr;
  }
}

// How much invalid input to step over before putting the replacement.
enum class Unit { kByte, kUtf8Sequence, kUtf16 };

size_t SkipLength(const char* src, size_t left, Unit unit) {
  size_t skip = unit == Unit::kUtf16 ? 2 : 1;
  if (unit == Unit::kUtf8Sequence)
    while (skip < left && (static_cast<unsigned char>(src[skip]) & 0xC0) == 0x80) ++skip;
  return skip < left ? skip : left;
}

// Converts with iconv; what has no form in the target, or is not valid in
// the source, becomes REPLACEMENT, as the platform's conversions put their
// default character.
bool Convert(const char* from, const char* to, const std::string& in, Unit unit, const std::string& replacement,
             std::string* out, bool* replaced) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  out->clear();
  if (replaced) *replaced = false;
  char* src = const_cast<char*>(in.data());
  size_t left = in.size();
  char buf[256];
  while (left > 0) {
    char* dst = buf;
    size_t room = sizeof(buf);
    size_t r = iconv(cd, &src, &left, &dst, &room);
    out->append(buf, dst - buf);
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      size_t skip = SkipLength(src, left, unit);
      src += skip;
      left -= skip;
      out->append(replacement);
      if (replaced) *replaced = true;
    }
  }
  iconv_close(cd);
  return true;
}

std::string Utf16Bytes(const std::u16string& wide) {
  std::string bytes;
  for (char16_t c : wide) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

std::u16string FromUtf16Bytes(const std::string& bytes) {
  std::u16string out;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    out += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
  return out;
}

}  // namespace

std::string Utf8ToAnsi(const std::string& utf8, UINT codePage) {
  const char* name = IconvName(codePage);
  std::string out;
  if (!name || !Convert("UTF-8", name, utf8, Unit::kUtf8Sequence, "?", &out, nullptr)) return utf8;
  return out;
}

std::string AnsiToUtf8(const std::string& ansi, UINT codePage) {
  const char* name = IconvName(codePage);
  std::string out;
  if (!name || !Convert(name, "UTF-8", ansi, Unit::kByte, "?", &out, nullptr)) return ansi;
  return out;
}

std::u16string AnsiToUtf16(const std::string& ansi, UINT codePage) {
  const char* name = IconvName(codePage);
  std::string bytes;
  if (!name || !Convert(name, "UTF-16LE", ansi, codePage == CP_UTF8 ? Unit::kUtf8Sequence : Unit::kByte,
                        std::string("\xFD\xFF", 2), &bytes, nullptr)) {
    std::u16string out;
    for (unsigned char c : ansi) out += static_cast<char16_t>(c);
    return out;
  }
  return FromUtf16Bytes(bytes);
}

std::string Utf16ToAnsi(const std::u16string& wide, UINT codePage, bool* usedDefault) {
  const char* name = IconvName(codePage);
  std::string out;
  if (!Convert("UTF-16LE", name ? name : "CP1252", Utf16Bytes(wide), Unit::kUtf16, "?", &out, usedDefault))
    out.clear();
  return out;
}

}  // namespace winsim

using winsim::ActiveCodePage;
using winsim::AsciiLower;
using winsim::AsciiUpper;
using winsim::IsLeadByte;

UINT WINAPI GetACP(void) { return ActiveCodePage(); }

BOOL WINAPI IsDBCSLeadByte(BYTE c) { return IsLeadByte(ActiveCodePage(), c) ? TRUE : FALSE; }

int WINAPI MultiByteToWideChar(UINT codePage, DWORD, LPCCH src, int cb, LPWSTR dst, int cch) {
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

unsigned int FoldChar(unsigned int c) { return c < 0x80 ? static_cast<unsigned int>(AsciiUpper(c)) : c; }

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
