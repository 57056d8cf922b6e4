// The private-profile calls over the image's file system. The parsing,
// lookups and edits are the text model of profile_text.h; this layer finds
// the file, reads it whole on every call (so a file changed behind the calls
// is seen at once, as on Windows), fills the caller's buffers and sets the
// last error.
#include <iconv.h>

#include <cerrno>
#include <string>
#include <vector>

#include "fs.h"
#include "machine.h"
#include "profile_text.h"
#include "winsim/win32_api.h"

namespace winsim {

namespace {

// ------------------------------------------------------------ character sets
// A UTF-16LE profile file is edited as UTF-8 text (every byte outside the
// touched lines survives the round trip); the caller's ANSI strings are
// converted to and from the machine's code page.

const char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void AppendUtf8(uint32_t cp, std::string* out) {
  if (cp < 0x80) {
    *out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out += static_cast<char>(0xC0 | (cp >> 6));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out += static_cast<char>(0xE0 | (cp >> 12));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (cp >> 18));
    *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes one UTF-8 sequence at s[*i] (lone surrogates, as written for
// unpaired UTF-16 units, are accepted). False on a malformed sequence.
bool NextUtf8(const std::string& s, size_t* i, uint32_t* cp) {
  unsigned char c = static_cast<unsigned char>(s[*i]);
  int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
  if (extra < 0 || *i + extra >= s.size()) return false;
  uint32_t v = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
  for (int k = 1; k <= extra; ++k) {
    unsigned char t = static_cast<unsigned char>(s[*i + k]);
    if ((t & 0xC0) != 0x80) return false;
    v = (v << 6) | (t & 0x3F);
  }
  *i += 1 + extra;
  *cp = v;
  return true;
}

// UTF-16LE bytes (after the byte order mark) to UTF-8; false when the file
// has an odd number of bytes or a NUL character.
bool Utf16ToUtf8(const std::string& bytes, size_t from, std::string* out) {
  if ((bytes.size() - from) % 2 != 0) return false;
  out->clear();
  for (size_t i = from; i < bytes.size(); i += 2) {
    uint32_t u = static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    if (u == 0) return false;
    if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size()) {
      uint32_t lo = static_cast<unsigned char>(bytes[i + 2]) | (static_cast<unsigned char>(bytes[i + 3]) << 8);
      if (lo >= 0xDC00 && lo < 0xE000) {
        u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
        i += 2;
      }
    }
    AppendUtf8(u, out);
  }
  return true;
}

std::string Utf8ToUtf16(const std::string& text) {
  std::string out;
  out.reserve(text.size() * 2);
  auto unit = [&out](uint32_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  };
  for (size_t i = 0; i < text.size();) {
    uint32_t cp;
    if (!NextUtf8(text, &i, &cp)) {
      cp = '?';
      ++i;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      unit(0xD800 + (cp >> 10));
      unit(0xDC00 + (cp & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return out;
}

// Converts with iconv, one character at a time past anything it cannot
// convert, which becomes "?" in the output.
std::string Iconv(const char* to, const char* from, const std::string& in, bool fromUtf8) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return in;
  std::string out;
  char chunk[256];
  char* src = const_cast<char*>(in.data());
  size_t left = in.size();
  while (left > 0) {
    char* dst = chunk;
    size_t room = sizeof chunk;
    size_t r = iconv(cd, &src, &left, &dst, &room);
    out.append(chunk, dst - chunk);
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      out += '?';
      size_t skip = 1;
      if (fromUtf8) {
        std::string rest(src, left);
        size_t i = 0;
        uint32_t cp;
        if (NextUtf8(rest, &i, &cp)) skip = i;
      }
      src += skip;
      left -= skip;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(cd);
  return out;
}

std::string AnsiToUtf8(const std::string& s, UINT codePage) {
  if (codePage == 932) return Iconv("UTF-8", "CP932", s, false);
  std::string out;
  for (unsigned char c : s) AppendUtf8(c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : c, &out);
  return out;
}

std::string Utf8ToAnsi(const std::string& s, UINT codePage) {
  if (codePage == 932) return Iconv("CP932", "UTF-8", s, true);
  std::string out;
  for (size_t i = 0; i < s.size();) {
    uint32_t cp;
    if (!NextUtf8(s, &i, &cp)) {
      out += '?';
      ++i;
      continue;
    }
    char c = '?';
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
      c = static_cast<char>(cp);
    } else {
      for (int k = 0; k < 32; ++k)
        if (kCp1252High[k] == cp) c = static_cast<char>(0x80 + k);
    }
    out += c;
  }
  return out;
}

// ------------------------------------------------------------ the file

// A profile file as the calls see it. NULL names win.ini; a name without
// "\" or "/" is in the Windows folder (as documented); any other name is a
// path, relative ones against the current directory (".\x.ini").
class ProfileFile {
 public:
  explicit ProfileFile(LPCSTR lpFileName) : machine_(*CurrentMachine()) {
    std::string name = lpFileName ? lpFileName : "win.ini";
    if (FindSeparator(name) != std::string::npos) {
      path_ = name;
    } else {
      // "" leaves the Windows folder itself, which reads and writes as error 5.
      path_ = machine_.config().windowsDir;
      if (!EndsWithSeparator(path_)) path_ += '\\';
      path_ += name;
    }
    charset_.dbcs = machine_.config().codePage == 932;
  }

  // Reads the file: 0, or the file system's error (2, 3, 5, 32), or 87 for
  // a file with a NUL character, which no call can use (it reads as missing
  // and is never rewritten).
  DWORD Load() {
    std::string bytes;
    DWORD error = machine_.fs().ReadFile(path_, &bytes);
    if (error != 0) return error;
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
      utf16_ = true;
      charset_.dbcs = false;
      if (!Utf16ToUtf8(bytes, 2, &text_)) return ERROR_INVALID_PARAMETER;
    } else {
      if (bytes.find('\0') != std::string::npos) return ERROR_INVALID_PARAMETER;
      text_ = std::move(bytes);
    }
    return 0;
  }

  const std::string& text() const { return text_; }
  const profile::Charset& charset() const { return charset_; }

  // The caller's ANSI text in the form the model edits, and back.
  std::string In(LPCSTR s) const {
    std::string a = s ? s : "";
    return utf16_ ? AnsiToUtf8(a, machine_.config().codePage) : a;
  }
  std::string Out(std::string_view s) const {
    return utf16_ ? Utf8ToAnsi(std::string(s), machine_.config().codePage) : std::string(s);
  }
  std::vector<std::string> Out(const std::vector<std::string>& list) const {
    std::vector<std::string> out;
    for (const std::string& s : list) out.push_back(Out(s));
    return out;
  }

  DWORD Store(const std::string& text) {
    return machine_.fs().WriteFile(path_, utf16_ ? std::string("\xFF\xFE") + Utf8ToUtf16(text) : text);
  }

 private:
  Machine& machine_;
  std::string path_;
  std::string text_;
  bool utf16_ = false;
  profile::Charset charset_;
};

// What GetPrivateProfileStringA finds, before it is copied into the
// caller's buffer: a list (section or key names) or one string (a value or
// the default). ERROR is an injected fault's error (0 if none); a fault
// reads as a file that cannot be opened. The last error of the read is in
// the result: 0, or 2 for a missing file and so on.
struct ReadResult {
  bool isList = false;
  std::vector<std::string> list;
  std::string text;
  DWORD error = 0;
};

ReadResult ReadProfile(DWORD error, LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault, LPCSTR lpFileName) {
  ReadResult r;
  ProfileFile file(lpFileName);
  if (error == 0) error = file.Load();
  r.error = error;
  const profile::Document doc(error ? std::string() : file.text(), file.charset());
  if (lpAppName == nullptr) {
    // The section list; key and default are not used.
    r.isList = true;
    r.list = file.Out(doc.SectionNames());
  } else if (lpKeyName == nullptr) {
    // The key list. A section with no keys, or no such section, gives the
    // default instead.
    r.list = file.Out(doc.KeyNames(file.In(lpAppName)));
    r.isList = !r.list.empty();
    if (!r.isList) r.text = profile::DefaultValue(lpDefault);
  } else {
    std::string value;
    if (doc.Lookup(file.In(lpAppName), file.In(lpKeyName), &value)) r.text = file.Out(profile::StripQuotes(value));
    else r.text = profile::DefaultValue(lpDefault);
  }
  return r;
}

// GetPrivateProfileStringA and GetPrivateProfileSectionNamesA after the
// fault check.
DWORD ReadProfileString(DWORD error, LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault, LPSTR lpReturnedString,
                        DWORD nSize, LPCSTR lpFileName) {
  if (lpReturnedString == nullptr || nSize == 0) return 0;  // nothing to write, the last error left alone
  const ReadResult r = ReadProfile(error, lpAppName, lpKeyName, lpDefault, lpFileName);
  DWORD ret;
  if (r.isList) {
    // Lists are cut as documented: after nSize-2 bytes, two NULs, result
    // nSize-2 (an exact fit is complete), so a caller detects a cut list as
    // "result == nSize-2".
    bool truncated = false;
    ret = profile::CopyList(r.list, lpReturnedString, nSize, &truncated);
  } else {
    // One value: the enclosing quotes are already removed, so the cut to
    // nSize-1 characters keeps a quoted value that fits once unquoted whole.
    ret = profile::CopyString(r.text, lpReturnedString, nSize);
  }
  SetError(r.error);
  return ret;
}

}  // namespace

}  // namespace winsim

using winsim::CurrentMachine;
using winsim::ProfileFile;
using winsim::SetError;

DWORD WINAPI GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault, LPSTR lpReturnedString,
                                      DWORD nSize, LPCSTR lpFileName) {
  winsim::Machine* m = CurrentMachine();
  DWORD fault = m->FaultFires("GetPrivateProfileStringA") ? m->lastError : 0;
  return winsim::ReadProfileString(fault, lpAppName, lpKeyName, lpDefault, lpReturnedString, nSize, lpFileName);
}

DWORD WINAPI GetPrivateProfileSectionNamesA(LPSTR lpszReturnBuffer, DWORD nSize, LPCSTR lpFileName) {
  winsim::Machine* m = CurrentMachine();
  DWORD fault = m->FaultFires("GetPrivateProfileSectionNamesA") ? m->lastError : 0;
  return winsim::ReadProfileString(fault, nullptr, nullptr, nullptr, lpszReturnBuffer, nSize, lpFileName);
}

UINT WINAPI GetPrivateProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault, LPCSTR lpFileName) {
  winsim::Machine* m = CurrentMachine();
  DWORD fault = m->FaultFires("GetPrivateProfileIntA") ? m->lastError : 0;
  // The value is what GetPrivateProfileStringA reads (quotes removed; with
  // a NULL section or key the first name of the list, as Wine does). An
  // empty value gives the default; anything else is read as a number, and a
  // value that is not one gives 0.
  const winsim::ReadResult r = winsim::ReadProfile(fault, lpAppName, lpKeyName, "", lpFileName);
  SetError(r.error);
  const std::string value = !r.isList ? r.text : r.list.empty() ? std::string() : r.list.front();
  if (value.empty()) return static_cast<UINT>(nDefault);
  return winsim::profile::ParseInt(value);
}

DWORD WINAPI GetPrivateProfileSectionA(LPCSTR lpAppName, LPSTR lpReturnedString, DWORD nSize, LPCSTR lpFileName) {
  winsim::Machine* m = CurrentMachine();
  DWORD error = m->FaultFires("GetPrivateProfileSectionA") ? m->lastError : 0;
  if (lpReturnedString == nullptr || nSize == 0) return 0;
  if (lpAppName == nullptr) {
    SetError(ERROR_INVALID_PARAMETER);  // the buffer is left untouched, as under Wine
    return 0;
  }
  ProfileFile file(lpFileName);
  if (error == 0) error = file.Load();
  const winsim::profile::Document doc(error ? std::string() : file.text(), file.charset());
  std::vector<std::string> lines;
  if (error == 0) lines = file.Out(doc.SectionLines(file.In(lpAppName)));
  // Cut as documented: nSize-2 bytes and two NULs, result nSize-2, and the
  // last error 122 (an exact fit is complete). An empty or missing section
  // reads as two NULs.
  bool truncated = false;
  DWORD ret = winsim::profile::CopyList(lines, lpReturnedString, nSize, &truncated);
  if (lines.empty() && nSize >= 2) lpReturnedString[1] = '\0';
  SetError(truncated ? static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER) : error);
  return ret;
}

BOOL WINAPI WritePrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString, LPCSTR lpFileName) {
  winsim::Machine* m = CurrentMachine();
  if (m->FaultFires("WritePrivateProfileStringA")) return FALSE;
  ProfileFile file(lpFileName);
  if (lpAppName == nullptr) {
    // (NULL, NULL, ...) flushes the cache Windows keeps of the file: the
    // result is 0 as documented, with the last error 0 for a file that can
    // be read. winsim keeps no cache, so there is nothing to write.
    // (NULL, key, ...) writes nothing and fails with 2, as Wine does.
    DWORD error = lpKeyName ? static_cast<DWORD>(ERROR_FILE_NOT_FOUND) : file.Load();
    SetError(error);
    return FALSE;
  }

  // A missing file is made by a write; a delete on a missing file (or in a
  // missing folder) has nothing to do and succeeds without making one.
  DWORD error = file.Load();
  const bool deleting = lpKeyName == nullptr || lpString == nullptr;
  if (error != 0 && error != ERROR_FILE_NOT_FOUND && !(error == ERROR_PATH_NOT_FOUND && deleting)) {
    SetError(error);
    return FALSE;
  }
  const winsim::profile::Document doc(error ? std::string() : file.text(), file.charset());
  std::string text;
  if (lpKeyName == nullptr) {
    // Key NULL deletes the section, whatever the value.
    if (!doc.DeleteSection(file.In(lpAppName), &text)) return TRUE;  // nothing to delete: no file is made
  } else if (lpString == nullptr) {
    if (!doc.DeleteKey(file.In(lpAppName), file.In(lpKeyName), &text)) return TRUE;
  } else {
    // Written even when the value is unchanged, so a read-only file fails.
    text = doc.SetValue(file.In(lpAppName), file.In(lpKeyName), file.In(lpString));
  }
  error = file.Store(text);
  if (error != 0) {
    SetError(error);
    return FALSE;
  }
  return TRUE;  // the last error is left as it was
}
