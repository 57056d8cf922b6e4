// The Reg* functions over the machine's registry.
//
// Like the platform's, these functions return their error code and leave the
// thread's last error alone (measured under Wine: no registry call changed it).
//
// A call names a key by a base (a predefined root or an open handle) and a
// subkey path. The program's path ("logical") is mapped to the key in the
// tree ("physical") by the Wow64 registry redirector on a Wow64 machine: the
// 32-bit view of HKLM\Software\X is HKLM\Software\Wow6432Node\X, except the
// keys shared by both views.
#include <cstring>

#include "core/machine.h"
#include "registry/registry.h"
#include "registry/wow64.h"
#include "security/key_security.h"

namespace winsim {

namespace {

constexpr REGSAM kDelete = 0x00010000;
constexpr REGSAM kMaximumAllowed = 0x02000000;
constexpr REGSAM kGenericAll = 0x10000000;
constexpr REGSAM kGenericExecute = 0x20000000;
constexpr REGSAM kGenericWrite = 0x40000000;
constexpr REGSAM kGenericRead = 0x80000000;
// Rights a user without administrator rights is not granted on HKLM keys.
constexpr REGSAM kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | kDelete | WRITE_DAC | WRITE_OWNER;

const char kHklm[] = "HKEY_LOCAL_MACHINE";

// The key a call starts from.
struct Base {
  RegKey* key = nullptr;              // null only for a predefined key missing from the tree
  std::vector<std::string> logical;   // the program's path of the base
  bool view32 = true;
  REGSAM access = 0;
  bool predefined = false;
};

Registry& Reg() { return CurrentMachine()->registry(); }
const MachineConfig& Config() { return CurrentMachine()->config(); }

RegKey* Walk(const std::vector<std::string>& comps) {
  if (comps.empty()) return nullptr;
  RegKey* key = Reg().Root(comps[0]);
  for (size_t i = 1; key && i < comps.size(); ++i) key = key->Find(comps[i]);
  return key;
}

std::string Join(const std::vector<std::string>& comps) {
  std::string out;
  for (const std::string& c : comps) out += (out.empty() ? "" : "\\") + c;
  return out;
}

std::vector<std::string> Redirect(const std::vector<std::string>& comps, bool view32) {
  const MachineConfig& config = Config();
  const bool windows7 = config.nt && (config.major > 6 || (config.major == 6 && config.minor >= 1));
  return Wow64Path(comps, config.wow64 && view32, windows7);
}

bool UnderHklm(const std::vector<std::string>& physical) {
  return !physical.empty() && EqualNoCase(physical[0], kHklm);
}

bool UnderHklm(const RegKey* key) {
  while (key->parent) key = key->parent;
  return EqualNoCase(key->name, kHklm);
}

// Without administrator rights, HKLM (and so HKCR) refuses every write.
bool WriteRefused(bool underHklm) { return underHklm && !Config().admin; }

// Generic and MAXIMUM_ALLOWED requests turned into key rights; the view
// flags are not rights.
REGSAM GrantedRights(REGSAM sam, bool underHklm) {
  REGSAM rights = sam & ~(KEY_WOW64_64KEY | KEY_WOW64_32KEY | kMaximumAllowed | kGenericAll | kGenericExecute |
                          kGenericWrite | kGenericRead);
  if (sam & (kGenericRead | kGenericExecute)) rights |= KEY_READ;
  if (sam & kGenericWrite) rights |= KEY_WRITE;
  if (sam & kGenericAll) rights |= KEY_ALL_ACCESS;
  if (sam & kMaximumAllowed) rights |= WriteRefused(underHklm) ? KEY_READ : KEY_ALL_ACCESS;
  return rights;
}

// The view a call works in: an explicit flag, else the base's.
bool ViewOf(REGSAM sam, bool inherited) {
  if (sam & KEY_WOW64_64KEY) return false;
  if (sam & KEY_WOW64_32KEY) return true;
  return inherited;
}

// Resolves a base key: 6 for an unknown handle, 1018 for a deleted key.
LONG ResolveBase(HKEY hKey, Base* base) {
  const char* root = nullptr;
  if (hKey == HKEY_CLASSES_ROOT || hKey == HKEY_LOCAL_MACHINE) root = kHklm;
  else if (hKey == HKEY_CURRENT_USER) root = "HKEY_CURRENT_USER";
  else if (hKey == HKEY_USERS) root = "HKEY_USERS";
  if (root) {
    base->logical = {root};
    if (hKey == HKEY_CLASSES_ROOT) base->logical.insert(base->logical.end(), {"Software", "Classes"});
    base->key = Walk(base->logical);
    base->view32 = true;  // the program is a 32-bit process
    base->access = KEY_ALL_ACCESS;
    base->predefined = true;
    return ERROR_SUCCESS;
  }
  KeyHandle* h = Reg().FindHandle(hKey);
  if (!h) return ERROR_INVALID_HANDLE;
  if (h->key->deleted) return ERROR_KEY_DELETED;
  base->key = h->key;
  base->logical = h->logical;
  base->view32 = h->view32;
  base->access = h->access;
  return ERROR_SUCCESS;
}

// The components of a subkey name. A leading backslash is refused on NT
// (161) and skipped on Windows 9x; empty components (a trailing or doubled
// backslash) are skipped.
LONG ParseSubKey(LPCSTR lpSubKey, std::vector<std::string>* comps) {
  comps->clear();
  if (!lpSubKey) return ERROR_SUCCESS;
  if (lpSubKey[0] == '\\' && Config().nt) return ERROR_BAD_PATHNAME;
  *comps = SplitKeyPath(lpSubKey);
  return ERROR_SUCCESS;
}

// The key a handle operates on itself, created for a predefined key that the
// tree lacks (only HKEY_CLASSES_ROOT can be missing) when CREATE is set.
RegKey* SelfKey(Base& base, bool create) {
  if (!base.key && create) base.key = Reg().CreateKey(Join(base.logical));
  return base.key;
}

HKEY NewHandle(RegKey* key, const std::vector<std::string>& logical, bool view32, REGSAM access) {
  KeyHandle kh;
  kh.key = key;
  kh.logical = logical;
  kh.view32 = view32;
  kh.access = access;
  HKEY h = Reg().AddHandle(kh);
  CurrentMachine()->OpenHandle(h, HandleKind::kKey, key->Path());
  return h;
}

bool Has(REGSAM granted, REGSAM needed) { return (granted & needed) == needed; }

}  // namespace

}  // namespace winsim

using namespace winsim;

LONG WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult) {
  (void)ulOptions;
  if (WINSIM_FAULT(RegOpenKeyExA)) return static_cast<LONG>(CurrentMachine()->lastError);
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  Base base;
  LONG rc = ResolveBase(hKey, &base);
  if (rc != ERROR_SUCCESS) return rc;
  std::vector<std::string> sub;
  if ((rc = ParseSubKey(lpSubKey, &sub)) != ERROR_SUCCESS) return rc;
  // No subkey on a predefined key gives that key back; on an open key, a
  // new handle to it.
  if (sub.empty() && base.predefined) {
    *phkResult = hKey;
    return ERROR_SUCCESS;
  }
  std::vector<std::string> logical = base.logical;
  logical.insert(logical.end(), sub.begin(), sub.end());
  const bool view32 = ViewOf(samDesired, base.view32);
  const std::vector<std::string> physical = Redirect(logical, view32);
  RegKey* key = sub.empty() ? base.key : Walk(physical);
  if (!key) return ERROR_FILE_NOT_FOUND;
  const REGSAM rights = GrantedRights(samDesired, UnderHklm(key));
  if ((rights & kWriteRights) && WriteRefused(UnderHklm(key))) return ERROR_ACCESS_DENIED;
  *phkResult = NewHandle(key, logical, view32, rights);
  return ERROR_SUCCESS;
}

LONG WINAPI RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions,
                            REGSAM samDesired, LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                            LPDWORD lpdwDisposition) {
  (void)Reserved;
  (void)lpClass;
  (void)dwOptions;
  (void)lpSecurityAttributes;
  WINSIM_CHANGES(RegCreateKeyExA);
  if (WINSIM_FAULT(RegCreateKeyExA)) return static_cast<LONG>(CurrentMachine()->lastError);
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  Base base;
  LONG rc = ResolveBase(hKey, &base);
  if (rc != ERROR_SUCCESS) return rc;
  std::vector<std::string> sub;
  if ((rc = ParseSubKey(lpSubKey, &sub)) != ERROR_SUCCESS) return rc;
  std::vector<std::string> logical = base.logical;
  logical.insert(logical.end(), sub.begin(), sub.end());
  const bool view32 = ViewOf(samDesired, base.view32);
  const std::vector<std::string> physical = sub.empty() ? std::vector<std::string>() : Redirect(logical, view32);
  RegKey* key = sub.empty() ? base.key : Walk(physical);
  const bool underHklm = UnderHklm(sub.empty() ? logical : physical);
  DWORD disposition = REG_OPENED_EXISTING_KEY;
  if (!key) {
    // Every missing level is made at once; nothing is made when refused.
    if (WriteRefused(underHklm)) return ERROR_ACCESS_DENIED;
    const std::vector<std::string>& made = sub.empty() ? logical : physical;
    size_t existing = 1;  // the levels that are there already
    while (existing < made.size() && Walk(std::vector<std::string>(made.begin(), made.begin() + existing + 1)))
      ++existing;
    key = Reg().CreateKey(Join(made));
    // Each new level gets what its parent passes on (security/key_security.h).
    for (size_t level = existing; level < made.size(); ++level) {
      const std::vector<std::string> parent(made.begin(), made.begin() + level);
      const std::vector<std::string> child(made.begin(), made.begin() + level + 1);
      CurrentMachine()->keySecurity().KeyCreated(Walk(parent)->Path(), Walk(child)->Path());
    }
    disposition = REG_CREATED_NEW_KEY;
    CurrentMachine()->NoteChange("created the key " + key->Path());
  }
  const REGSAM rights = GrantedRights(samDesired, underHklm);
  if ((rights & kWriteRights) && WriteRefused(underHklm)) return ERROR_ACCESS_DENIED;
  *phkResult = NewHandle(key, logical, view32, rights);
  if (lpdwDisposition) *lpdwDisposition = disposition;
  return ERROR_SUCCESS;
}

LONG WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                             LPDWORD lpcbData) {
  if (WINSIM_FAULT(RegQueryValueExA)) return static_cast<LONG>(CurrentMachine()->lastError);
  Base base;
  LONG rc = ResolveBase(hKey, &base);
  if (rc != ERROR_SUCCESS) return rc;
  if (!Has(base.access, KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  if (lpReserved || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
  RegKey* key = SelfKey(base, false);
  RegValue* value = key ? key->FindValue(lpValueName ? lpValueName : "") : nullptr;
  if (!value) return ERROR_FILE_NOT_FOUND;
  const DWORD size = static_cast<DWORD>(value->data.size());
  if (lpType) *lpType = value->type;
  if (lpData) {
    // Too small a buffer is left untouched and told the size needed.
    if (*lpcbData < size) {
      *lpcbData = size;
      return ERROR_MORE_DATA;
    }
    if (size) std::memcpy(lpData, value->data.data(), size);
  }
  if (lpcbData) *lpcbData = size;
  return ERROR_SUCCESS;
}

LONG WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                           DWORD cbData) {
  (void)Reserved;
  WINSIM_CHANGES(RegSetValueExA);
  if (WINSIM_FAULT(RegSetValueExA)) return static_cast<LONG>(CurrentMachine()->lastError);
  Base base;
  LONG rc = ResolveBase(hKey, &base);
  if (rc != ERROR_SUCCESS) return rc;
  if (!Has(base.access, KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  if (WriteRefused(UnderHklm(base.logical))) return ERROR_ACCESS_DENIED;
  RegValue value;
  value.name = lpValueName ? lpValueName : "";
  value.type = dwType;
  if (dwType == REG_SZ && !Config().nt) {
    // Windows 9x stores a string up to its first NUL, whatever cbData says.
    if (!lpData) return ERROR_INVALID_PARAMETER;
    const size_t n = std::strlen(reinterpret_cast<const char*>(lpData));
    value.data.assign(lpData, lpData + n);
    value.data.push_back(0);
  } else {
    // NT stores the bytes as given, a missing terminating NUL included: a
    // reader has to cope with strings stored without one.
    if (!lpData && cbData) return ERROR_INVALID_PARAMETER;
    if (cbData) value.data.assign(lpData, lpData + cbData);
  }
  RegKey* key = SelfKey(base, true);
  key->SetValue(value);
  CurrentMachine()->NoteChange("set the value " + key->Path() + " \"" + value.name + "\"");
  return ERROR_SUCCESS;
}

LONG WINAPI RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                          LPSTR lpClass, LPDWORD lpcchClass, LPFILETIME lpftLastWriteTime) {
  if (WINSIM_FAULT(RegEnumKeyExA)) return static_cast<LONG>(CurrentMachine()->lastError);
  Base base;
  LONG rc = ResolveBase(hKey, &base);
  if (rc != ERROR_SUCCESS) return rc;
  if (!Has(base.access, KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
  if (!lpName || !lpcchName || lpReserved || (lpClass && !lpcchClass)) return ERROR_INVALID_PARAMETER;
  RegKey* key = SelfKey(base, false);
  if (!key || dwIndex >= key->subkeys.size()) return ERROR_NO_MORE_ITEMS;
  const std::string& name = key->subkeys[dwIndex]->name;
  // The count must leave room for the NUL; else nothing is written.
  if (*lpcchName < name.size() + 1 || (lpClass && *lpcchClass < 1)) return ERROR_MORE_DATA;
  std::memcpy(lpName, name.c_str(), name.size() + 1);
  *lpcchName = static_cast<DWORD>(name.size());
  if (lpClass) {
    lpClass[0] = '\0';  // keys have no class
    *lpcchClass = 0;
  }
  if (lpftLastWriteTime) {
    lpftLastWriteTime->dwLowDateTime = 0;
    lpftLastWriteTime->dwHighDateTime = 0;
  }
  return ERROR_SUCCESS;
}

LONG WINAPI RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                          LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  if (WINSIM_FAULT(RegEnumValueA)) return static_cast<LONG>(CurrentMachine()->lastError);
  Base base;
  LONG rc = ResolveBase(hKey, &base);
  if (rc != ERROR_SUCCESS) return rc;
  if (!Has(base.access, KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  if (!lpValueName || !lpcchValueName || lpReserved || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
  RegKey* key = SelfKey(base, false);
  if (!key || dwIndex >= key->values.size()) return ERROR_NO_MORE_ITEMS;
  const RegValue& value = key->values[dwIndex];
  const DWORD size = static_cast<DWORD>(value.data.size());
  // A short data buffer is told first, with the type and the size needed,
  // the name left alone (measured under Wine): a caller whose buffers are
  // both short learns the data's size at once.
  if (lpData && *lpcbData < size) {
    if (lpType) *lpType = value.type;
    *lpcbData = size;
    return ERROR_MORE_DATA;
  }
  if (*lpcchValueName < value.name.size() + 1) {
    // A short name buffer gets the name cut and terminated, its count left
    // alone (as Wine does; the documentation only names the error). Wine
    // also writes the type and the data: winsim does not, so that a caller
    // using them after the failure is caught.
    if (*lpcchValueName > 0) {
      std::memcpy(lpValueName, value.name.data(), *lpcchValueName - 1);
      lpValueName[*lpcchValueName - 1] = '\0';
    }
    return ERROR_MORE_DATA;
  }
  std::memcpy(lpValueName, value.name.c_str(), value.name.size() + 1);
  *lpcchValueName = static_cast<DWORD>(value.name.size());
  if (lpType) *lpType = value.type;
  if (lpData && size) std::memcpy(lpData, value.data.data(), size);
  if (lpcbData) *lpcbData = size;
  return ERROR_SUCCESS;
}

LONG WINAPI RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) {
  WINSIM_CHANGES(RegDeleteValueA);
  if (WINSIM_FAULT(RegDeleteValueA)) return static_cast<LONG>(CurrentMachine()->lastError);
  Base base;
  LONG rc = ResolveBase(hKey, &base);
  if (rc != ERROR_SUCCESS) return rc;
  if (!Has(base.access, KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  if (WriteRefused(UnderHklm(base.logical))) return ERROR_ACCESS_DENIED;
  RegKey* key = SelfKey(base, false);
  if (!key || !key->DeleteValue(lpValueName ? lpValueName : "")) return ERROR_FILE_NOT_FOUND;
  CurrentMachine()->NoteChange("deleted the value " + key->Path() + " \"" + (lpValueName ? lpValueName : "") + "\"");
  return ERROR_SUCCESS;
}

LONG WINAPI RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
  WINSIM_CHANGES(RegDeleteKeyA);
  if (WINSIM_FAULT(RegDeleteKeyA)) return static_cast<LONG>(CurrentMachine()->lastError);
  Base base;
  LONG rc = ResolveBase(hKey, &base);
  if (rc != ERROR_SUCCESS) return rc;
  if (!lpSubKey) return ERROR_INVALID_PARAMETER;
  std::vector<std::string> sub;
  if ((rc = ParseSubKey(lpSubKey, &sub)) != ERROR_SUCCESS) return rc;
  RegKey* key = nullptr;
  if (sub.empty()) {
    // "" deletes the key of the handle itself; a predefined key is not deletable.
    if (base.predefined) return ERROR_ACCESS_DENIED;
    key = base.key;
  } else {
    std::vector<std::string> logical = base.logical;
    logical.insert(logical.end(), sub.begin(), sub.end());
    key = Walk(Redirect(logical, base.view32));
  }
  if (!key) return ERROR_FILE_NOT_FOUND;
  if (!key->parent || WriteRefused(UnderHklm(key))) return ERROR_ACCESS_DENIED;
  // NT deletes only a key without subkeys; Windows 9x deletes the whole tree.
  if (Config().nt && !key->subkeys.empty()) return ERROR_ACCESS_DENIED;
  const std::string path = key->Path();
  Reg().RemoveKey(key);
  CurrentMachine()->NoteChange("deleted the key " + path);
  return ERROR_SUCCESS;
}

LONG WINAPI RegCloseKey(HKEY hKey) {
  if (WINSIM_FAULT(RegCloseKey)) {
    CurrentMachine()->SetReleaseFailed(hKey, HandleKind::kKey);
    return static_cast<LONG>(CurrentMachine()->lastError);
  }
  if (hKey == HKEY_CLASSES_ROOT || hKey == HKEY_CURRENT_USER || hKey == HKEY_LOCAL_MACHINE || hKey == HKEY_USERS)
    return ERROR_SUCCESS;
  if (!Reg().RemoveHandle(hKey)) return ERROR_INVALID_HANDLE;
  CurrentMachine()->CloseHandle(hKey, HandleKind::kKey);
  return ERROR_SUCCESS;
}
