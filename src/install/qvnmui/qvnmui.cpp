// Placeholder message library.
#include "qvnmui.h"
