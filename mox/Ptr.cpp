#include "mox/Ptr.h"
