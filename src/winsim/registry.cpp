// Placeholder: replaced by the registry implementation.
#include "registry.h"

namespace winsim {
Registry::Registry() {}
Registry::~Registry() {}
bool Registry::Load(const std::string&, std::string*) { return true; }
bool Registry::Save(const std::string&, std::string*) const { return true; }
}  // namespace winsim
