// Placeholder: replaced by the file system implementation.
#include "fs.h"

namespace winsim {
bool FileSystem::Load(const std::string& dir, std::string*) {
  dir_ = dir;
  return true;
}
void FileSystem::Store(MachineConfig&) {}
}  // namespace winsim
