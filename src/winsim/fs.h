// The image's file system: drive folders DIR/drive_c, DIR/drive_d ... mapped
// to drive letters, with Windows path rules over a case-sensitive host tree.
#ifndef WINSIM_FS_H
#define WINSIM_FS_H

#include <map>
#include <string>
#include <vector>

#include "machine.h"

namespace winsim {

class FileSystem {
 public:
  explicit FileSystem(Machine& machine) : machine_(machine) {}

  // Maps DIR/drive_<letter> folders; reads the [Attributes] and [ShortNames]
  // sections of machine.ini (already in machine.config().sections).
  bool Load(const std::string& dir, std::string* error);
  // Puts the [Attributes] and [ShortNames] sections back into the config
  // before machine.ini is written: attributes other than plain ARCHIVE, and
  // 8.3 names the next load would not derive by itself.
  void Store(MachineConfig& config);

  // Makes a Windows path absolute against the current directory: drive
  // letters, "\" and "/", "." and "..", repeated separators. False for an
  // empty or unusable path, with the error the platform gives (3, 161, 123).
  bool FullPath(const std::string& path, std::string* full, DWORD* error) const;

  struct Node {
    std::string full;       // absolute Windows path, components in on-disk case
    std::string host;       // host path (for a missing last component: the name as given)
    bool exists = false;    // the last component exists
    bool isDir = false;
    bool parentExists = false;  // every directory before the last component exists
  };
  // Resolves a path case-insensitively, through long or 8.3 names. A path
  // whose parent is missing gives parentExists false (error 3 for callers).
  Node Resolve(const std::string& path) const;

  // Whole-file access for the profile API and the message library's log.
  // ReadFile: 0, or 2 (missing), 3 (missing directory), 5 (a directory),
  // 32 (locked by another process).
  DWORD ReadFile(const std::string& path, std::string* data) const;
  // WriteFile creates or replaces the file: 0, or 3, 5 (read-only, a
  // directory, or under the Windows folder without admin rights), 32 (in use).
  DWORD WriteFile(const std::string& path, const std::string& data);
  // Appends to a file, creating it (for logs); same errors as WriteFile.
  DWORD AppendFile(const std::string& path, const std::string& data);

  // How another process holds the file (machine.ini [InUse]).
  InUse HeldAs(const std::string& fullPath) const;
  // True when writes to the path are refused because the machine has no
  // admin rights and the path is under the Windows folder.
  bool WriteRefused(const std::string& fullPath) const;

  // The 8.3 name of the last component of an existing path ("" when the
  // long name is already a valid 8.3 name).
  std::string ShortName(const std::string& fullPath) const;

 private:
  Machine& machine_;
  std::string dir_;
  // Upper-cased full Windows path -> attributes other than the default.
  std::map<std::string, DWORD> attributes_;
  // Upper-cased full Windows path -> 8.3 alias.
  std::map<std::string, std::string> shortNames_;
  friend class FileApi;
};

}  // namespace winsim

#endif  // WINSIM_FS_H
