/*
 * A linear scan over a table of flags hands out the lowest free number, and clearing a flag makes
 * that number available again.
 */
#include "vcenter/HostIds.h"

#include <algorithm>

#include "mox/Trace.h"

MOX_TRACE_HANDLE(trace, "Ombrix")

namespace Ombrix {

Mox::U8 hostIds[kHostIdCount] = {};

Mox::U32 getHostId() {
  for (Mox::U32 id = 1; id < kHostIdCount; ++id) {
    if (hostIds[id] == 0) {
      hostIds[id] = 1;
      MOX_TRACE(trace(), 5, "Hostid " << id);
      return id;
    }
  }
  return kHostIdCount;
}

void freeHostId(Mox::U32 id) {
  MOX_TRACE(trace(), 8, "Free Hostid " << id);
  // The upper bound also absorbs 4096, getHostId's answer when full.
  if (id >= 1 && id < kHostIdCount) hostIds[id] = 0;
}

void freeAllHostIds() { std::fill(std::begin(hostIds), std::end(hostIds), Mox::U8{0}); }

}  // namespace Ombrix
