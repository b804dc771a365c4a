#pragma once
// A state machine can be made without an inventory root (its factory takes a null one). Such a state
// machine still connects and keeps its session, but it serves no work that reads or writes the
// inventory; every handler refuses that work alike: a level-0 trace, and no vim25 call for it.

#include <string_view>

#include "mox/Trace.h"
#include "vcenter/OmbrixSm.h"

namespace Ombrix::internal {

MOX_TRACE_HANDLE(inventoryRootTrace, "Ombrix")

// Whether sm has an inventory root; when not, traces that work is not served.
inline bool hasInventory(const OmbrixSm& sm, std::string_view work) {
  if (sm.vi()) return true;
  MOX_TRACE(inventoryRootTrace(), 0, sm.instance() << " has no inventory root: " << work << " not served");
  return false;
}

}  // namespace Ombrix::internal
