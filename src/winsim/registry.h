// The image's registry: a tree of keys read from and written to a REGEDIT4
// file. Paths use the full root names ("HKEY_LOCAL_MACHINE\Software\...").
// On a Wow64 machine the tree holds the 64-bit view, with the 32-bit view of
// redirected keys under Wow6432Node, as the file does.
#ifndef WINSIM_REGISTRY_H
#define WINSIM_REGISTRY_H

#include <memory>
#include <string>
#include <vector>

#include "machine.h"

namespace winsim {

struct RegValue {
  std::string name;  // "" is the default value ("@" in the file)
  DWORD type = REG_SZ;
  std::vector<BYTE> data;
};

struct RegKey {
  std::string name;                               // as first spelled
  std::vector<RegValue> values;                   // in the order they were set
  std::vector<std::unique_ptr<RegKey>> subkeys;   // sorted without regard to case
  bool deleted = false;                           // set when deleted while a handle is open
  RegKey* Find(const std::string& child) const;   // case-insensitive
  RegValue* FindValue(const std::string& value);  // case-insensitive
};

class Registry {
 public:
  Registry();
  ~Registry();
  // Reads a REGEDIT4 file. A missing file is an empty registry. A malformed
  // one gives false with "FILE:LINE: reason".
  bool Load(const std::string& file, std::string* error);
  bool Save(const std::string& file, std::string* error) const;
  // The text of a REGEDIT4 file for the tree.
  std::string ToText() const;

  // The roots: HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_USERS.
  RegKey* Root(const std::string& rootName);
  const std::vector<std::unique_ptr<RegKey>>& roots() const { return roots_; }

  // Internal access by full path (no views applied).
  RegKey* FindKey(const std::string& path) const;
  RegKey* CreateKey(const std::string& path);
  bool GetValue(const std::string& path, const std::string& name, RegValue* out) const;
  void SetValue(const std::string& path, const RegValue& value);

  // .reg notation of one value line: "name"=... or @=...
  static std::string FormatValue(const RegValue& value);

 private:
  std::vector<std::unique_ptr<RegKey>> roots_;
};

}  // namespace winsim

#endif  // WINSIM_REGISTRY_H
