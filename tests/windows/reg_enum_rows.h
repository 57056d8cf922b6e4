// Registry enumeration at its edges: RegEnumKeyExA and RegEnumValueA with
// short buffers, size queries and the end of the list, and the calls on a
// handle whose key was deleted or that lacks the right a call needs. One
// table and one runner for two programs: the winsim unit test
// (tests/unit/winsim/registry/enum_edges_test.cpp) checks winsim's column,
// tests/windows/reg_enum_conformance.cpp runs the rows under Wine and checks
// Wine's.
//
// Each row builds its key through the API, HKCU\Software\QvnEnum\<row>:
//   subkeys  "abcdef" (holding the value "x"), "zz"
//   values   "v1sz"    REG_SZ "hello" with its NUL (6 bytes)
//            "v2nonul" REG_SZ "abc" given with cbData 3 (no NUL)
//            "v3empty" REG_SZ, cbData 0
//            "v4bin0"  REG_BINARY, cbData 0
// (names that sort in the order they are set, so that an index names the
// same value on a platform that sorts values and on one that keeps their
// order), then makes one call on it. Buffers are filled with '#' first, the
// counts and the type set to markers, so an untouched byte or count shows.
//
// An outcome reads "rc name=... cch=N type=T cb=N data=...": a buffer shown
// up to its untouched '#' tail (NUL as \0), "-" for a buffer or count the
// call was not given, and for a type left alone.
//
// The documentation of RegEnumValueA says of a short buffer only that the
// call fails with ERROR_MORE_DATA: the rows hold what Wine does, and winsim
// follows it except where the reason is given on the row.
#ifndef TESTS_WINDOWS_REG_ENUM_ROWS_H
#define TESTS_WINDOWS_REG_ENUM_ROWS_H

#include <stdio.h>
#include <string.h>

#include <string>

namespace reg_enum {

enum Op {
  kEnumKey,            // RegEnumKeyExA(key, index, name, &cch, ...)
  kEnumValue,          // RegEnumValueA(key, index, name, &cch, 0, &type, data, &cb)
  kEnumKeyNoRight,     // RegEnumKeyExA through a handle opened with KEY_QUERY_VALUE only
  kEnumValueNoRight,   // RegEnumValueA through a handle opened with KEY_ENUMERATE_SUB_KEYS only
  kEnumKeyDeleted,     // the calls through a handle to "abcdef", deleted by another handle
  kEnumValueDeleted,
  kQueryMissing,       // RegQueryValueExA(key, "nope")
  kQueryDeleted,       // RegQueryValueExA(h, "x")
  kSetDeleted,         // RegSetValueExA(h, "y", REG_SZ "1")
  kCreateDeleted,      // RegCreateKeyExA(h, "n")
  kOpenDeleted,        // RegOpenKeyExA(h, NULL): a new handle to the key itself
};

const DWORD kNone = 0xFFFFFFFF;  // as cb: lpcbData NULL
const DWORD kNoData = 0xFFFFFFFE;  // as cb: lpData NULL, lpcbData given holding 0

struct Row {
  const char* what;
  Op op;
  DWORD index;
  DWORD cch;  // the name buffer's count
  DWORD cb;   // the data buffer's count, kNone or kNoData
  const char* wine;
  const char* winsim;  // nullptr: as Wine
  const char* reason;  // why winsim differs
};

const size_t kBuf = 16;

// The reasons winsim differs from Wine.
const char kNameShort[] =
    "the documentation leaves everything but the error undefined when a buffer is short: winsim writes only the cut "
    "name, so that a caller using the type or data of a failed call is caught";
const char kFailedType[] =
    "the documentation defines the type only for a call that succeeds: winsim leaves it alone, so that a caller "
    "reading it after a failure is caught";

// The rows. Name and data buffers hold 16 bytes; cch and cb are what the
// call is told.
const Row kRows[] = {
    // RegEnumKeyExA: "abcdef", "zz".
    {"key, room", kEnumKey, 0, 16, kNone, "0 name=abcdef\\0 cch=6", nullptr, nullptr},
    {"key, exact fit", kEnumKey, 0, 7, kNone, "0 name=abcdef\\0 cch=6", nullptr, nullptr},
    {"key, no room for the NUL", kEnumKey, 0, 6, kNone, "234 name= cch=6", nullptr, nullptr},
    {"key, three short", kEnumKey, 0, 3, kNone, "234 name= cch=3", nullptr, nullptr},
    {"key, cch 0", kEnumKey, 0, 0, kNone, "234 name= cch=0", nullptr, nullptr},
    {"key, second", kEnumKey, 1, 16, kNone, "0 name=zz\\0 cch=2", nullptr, nullptr},
    {"key, past the end", kEnumKey, 2, 16, kNone, "259 name= cch=16", nullptr, nullptr},
    // RegEnumValueA: data buffer edges.
    {"value, room", kEnumValue, 0, 16, 16, "0 name=v1sz\\0 cch=4 type=1 cb=6 data=hello\\0", nullptr, nullptr},
    {"value, exact fits", kEnumValue, 0, 5, 6, "0 name=v1sz\\0 cch=4 type=1 cb=6 data=hello\\0", nullptr, nullptr},
    {"value, data one short", kEnumValue, 0, 16, 5, "234 name= cch=16 type=1 cb=6 data=", nullptr, nullptr},
    {"value, data cb 0", kEnumValue, 0, 16, 0, "234 name= cch=16 type=1 cb=6 data=", nullptr, nullptr},
    {"value, lpData NULL: the size", kEnumValue, 0, 16, kNoData, "0 name=v1sz\\0 cch=4 type=1 cb=6 data=-", nullptr,
     nullptr},
    {"value, lpData and lpcbData NULL", kEnumValue, 0, 16, kNone, "0 name=v1sz\\0 cch=4 type=1 cb=- data=-", nullptr,
     nullptr},
    // RegEnumValueA: name buffer edges.
    // A short name buffer gets the name cut and terminated, its count left
    // alone; Wine writes the type and the data (and their size) as well.
    {"value, name no room for the NUL", kEnumValue, 0, 4, 16, "234 name=v1s\\0 cch=4 type=1 cb=6 data=hello\\0",
     "234 name=v1s\\0 cch=4 type=- cb=16 data=", kNameShort},
    {"value, name two short", kEnumValue, 0, 2, 16, "234 name=v\\0 cch=2 type=1 cb=6 data=hello\\0",
     "234 name=v\\0 cch=2 type=- cb=16 data=", kNameShort},
    {"value, name cch 1", kEnumValue, 0, 1, 16, "234 name=\\0 cch=1 type=1 cb=6 data=hello\\0",
     "234 name=\\0 cch=1 type=- cb=16 data=", kNameShort},
    {"value, name cch 0", kEnumValue, 0, 0, 16, "234 name= cch=0 type=1 cb=6 data=hello\\0",
     "234 name= cch=0 type=- cb=16 data=", kNameShort},
    // Both short: the data is told first (its size needed, the name
    // untouched), so a caller growing both buffers learns the data's size.
    {"value, name and data short", kEnumValue, 0, 2, 2, "234 name= cch=2 type=1 cb=6 data=", nullptr, nullptr},
    // RegEnumValueA: the stored forms.
    {"value, REG_SZ set without its NUL", kEnumValue, 1, 16, 16, "0 name=v2nonul\\0 cch=7 type=1 cb=4 data=abc\\0",
     "0 name=v2nonul\\0 cch=7 type=1 cb=3 data=abc",
     "Wine adds the NUL when storing; the documentation says the string is stored as given and a reader must "
     "cope with its absence"},
    {"value, REG_SZ of 0 bytes", kEnumValue, 2, 16, 16, "0 name=v3empty\\0 cch=7 type=1 cb=0 data=", nullptr, nullptr},
    {"value, REG_BINARY of 0 bytes", kEnumValue, 3, 16, 16, "0 name=v4bin0\\0 cch=6 type=3 cb=0 data=", nullptr, nullptr},
    {"value, past the end", kEnumValue, 4, 16, 16, "259 name= cch=16 type=- cb=16 data=", nullptr, nullptr},
    // Rights.
    {"enum keys without KEY_ENUMERATE_SUB_KEYS", kEnumKeyNoRight, 0, 16, kNone, "5 name= cch=16", nullptr, nullptr},
    {"enum values without KEY_QUERY_VALUE", kEnumValueNoRight, 0, 16, 16, "5 name= cch=16 type=- cb=16 data=", nullptr,
     nullptr},
    // A key deleted through another handle.
    {"enum keys, key deleted", kEnumKeyDeleted, 0, 16, kNone, "1018 name= cch=16", nullptr, nullptr},
    {"enum values, key deleted", kEnumValueDeleted, 0, 16, 16, "1018 name= cch=16 type=- cb=16 data=", nullptr,
     nullptr},
    // Wine sets the type to 0 (REG_NONE) when a query fails.
    {"query, missing value", kQueryMissing, 0, 0, 16, "2 type=0 cb=16 data=", "2 type=- cb=16 data=", kFailedType},
    {"query, key deleted", kQueryDeleted, 0, 0, 16, "1018 type=0 cb=16 data=", "1018 type=- cb=16 data=", kFailedType},
    {"set, key deleted", kSetDeleted, 0, 0, kNone, "1018", nullptr, nullptr},
    {"create below, key deleted", kCreateDeleted, 0, 0, kNone, "1018", nullptr, nullptr},
    {"open itself, key deleted", kOpenDeleted, 0, 0, kNone, "1018", nullptr, nullptr},
};

// A buffer's bytes up to its untouched '#' tail, NUL written as \0.
inline std::string Shown(const char* buf, size_t n) {
  while (n > 0 && buf[n - 1] == '#') --n;
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    if (buf[i] == '\0') out += "\\0";
    else out += buf[i];
  }
  return out;
}

inline std::string Count(DWORD n) {
  char text[16];
  snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(n));
  return text;
}

inline LONG SetSz(HKEY h, const char* name, DWORD type, const char* data, DWORD cb) {
  return RegSetValueExA(h, name, 0, type, reinterpret_cast<const BYTE*>(data), cb);
}

// Makes the row's key; returns a handle with every right, or nullptr.
inline HKEY MakeKey(const std::string& path) {
  HKEY key = nullptr, sub = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != 0)
    return nullptr;
  bool ok = RegCreateKeyExA(key, "abcdef", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr) == 0;
  if (ok) {
    ok = SetSz(sub, "x", REG_SZ, "1", 2) == 0;
    RegCloseKey(sub);
  }
  if (ok && RegCreateKeyExA(key, "zz", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr) == 0) RegCloseKey(sub);
  else ok = false;
  ok = ok && SetSz(key, "v1sz", REG_SZ, "hello", 6) == 0 && SetSz(key, "v2nonul", REG_SZ, "abc", 3) == 0 &&
       SetSz(key, "v3empty", REG_SZ, "", 0) == 0 && SetSz(key, "v4bin0", REG_BINARY, "", 0) == 0;
  if (!ok) {
    RegCloseKey(key);
    return nullptr;
  }
  return key;
}

// Runs row number n on its own key and describes the outcome ("setup
// failed" when the key could not be made).
inline std::string Run(size_t n) {
  const Row& row = kRows[n];
  const std::string path = "Software\\QvnEnum\\" + Count(static_cast<DWORD>(n));
  HKEY key = MakeKey(path);
  if (!key) return "setup failed";
  HKEY h = nullptr, out = nullptr;
  std::string result;
  char name[kBuf], data[kBuf];
  memset(name, '#', sizeof name);
  memset(data, '#', sizeof data);
  DWORD cch = row.cch, cb = row.cb == kNoData ? 0 : row.cb, type = 99;
  BYTE* pData = row.cb == kNone || row.cb == kNoData ? nullptr : reinterpret_cast<BYTE*>(data);
  DWORD* pcb = row.cb == kNone ? nullptr : &cb;
  LONG rc = 0;
  switch (row.op) {
    case kEnumKey: case kEnumKeyNoRight: case kEnumKeyDeleted: case kEnumValueNoRight: case kEnumValueDeleted:
    case kQueryDeleted: case kSetDeleted: case kCreateDeleted: case kOpenDeleted: {
      const bool deleted = row.op != kEnumKey && row.op != kEnumKeyNoRight && row.op != kEnumValueNoRight;
      const REGSAM sam = row.op == kEnumKeyNoRight ? KEY_QUERY_VALUE
                         : row.op == kEnumValueNoRight ? KEY_ENUMERATE_SUB_KEYS
                                                       : KEY_ALL_ACCESS;
      if (RegOpenKeyExA(key, deleted ? "abcdef" : nullptr, 0, sam, &h) != 0 ||
          (deleted && RegDeleteKeyA(key, "abcdef") != 0)) {
        result = "setup failed";
        goto done;
      }
      break;
    }
    case kEnumValue: case kQueryMissing:
      h = key;
      break;
  }
  switch (row.op) {
    case kEnumKey: case kEnumKeyNoRight: case kEnumKeyDeleted:
      rc = RegEnumKeyExA(h, row.index, name, &cch, nullptr, nullptr, nullptr, nullptr);
      result = Count(rc) + " name=" + Shown(name, sizeof name) + " cch=" + Count(cch);
      break;
    case kEnumValue: case kEnumValueNoRight: case kEnumValueDeleted:
      rc = RegEnumValueA(h, row.index, name, &cch, nullptr, &type, pData, pcb);
      result = Count(rc) + " name=" + Shown(name, sizeof name) + " cch=" + Count(cch) +
               " type=" + (type == 99 ? "-" : Count(type)) + " cb=" + (pcb ? Count(cb) : "-") +
               " data=" + (pData ? Shown(data, sizeof data) : "-");
      break;
    case kQueryMissing: case kQueryDeleted:
      rc = RegQueryValueExA(h, row.op == kQueryMissing ? "nope" : "x", nullptr, &type, pData, pcb);
      result = Count(rc) + " type=" + (type == 99 ? "-" : Count(type)) + " cb=" + Count(cb) +
               " data=" + Shown(data, sizeof data);
      break;
    case kSetDeleted:
      result = Count(SetSz(h, "y", REG_SZ, "1", 2));
      break;
    case kCreateDeleted:
      result = Count(RegCreateKeyExA(h, "n", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &out, nullptr));
      break;
    case kOpenDeleted:
      result = Count(RegOpenKeyExA(h, nullptr, 0, KEY_READ, &out));
      break;
  }
done:
  if (out) RegCloseKey(out);
  if (h && h != key) RegCloseKey(h);
  RegCloseKey(key);
  return result;
}

}  // namespace reg_enum

#endif  // TESTS_WINDOWS_REG_ENUM_ROWS_H
