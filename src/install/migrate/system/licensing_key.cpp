// Access of the machine's users to the client-licensing key.
// This step is not migrated yet: it changes nothing.
#include "steps.h"

void GrantLicensingKeyAccess(void) {}
