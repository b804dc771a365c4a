#pragma once
// The property filter and the event collector with its filter, registered after a successful
// connect of the "UpdateThread" instance. They raise {connectionException, ...} on failure.

#include "vcenter/OmbrixSm.h"

namespace Ombrix {

void createPropFilter(const Mox::Ptr<OmbrixSm>& sm);
void createEventFilter(const Mox::Ptr<OmbrixSm>& sm);

}  // namespace Ombrix
