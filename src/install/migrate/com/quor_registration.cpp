// Registration of the single-sign-on component.
// This step is not migrated yet: it changes nothing.
#include "steps.h"

HRESULT RegisterQuorCom(const char* pszProgramDir) {
  (void)pszProgramDir;
  return 0;
}
