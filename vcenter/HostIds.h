#pragma once
// Small ids for the inventory's ESX hosts. A host that enters gets the lowest free id, a host
// that leaves gives its id back, and the clean-up before a connect gives every id back.
//
// The table is process-wide and not locked: it is used only under the activity lock, by the
// worker that applies the inventory updates and runs the clean-up.

#include "mox/Ptr.h"

namespace Ombrix {

// Number of entries of hostIds; the usable ids are 1 to kHostIdCount - 1 (id 0 is never handed out).
inline constexpr Mox::U32 kHostIdCount = 4096;

// One flag per id, non-zero while the id is in use.
extern Mox::U8 hostIds[kHostIdCount];

// The lowest free id from 1 to 4095, now marked in use. When every id is in use: 4096, and nothing
// is marked, so every further host gets 4096 too until an id is freed.
Mox::U32 getHostId();
// Marks id free; an id outside 1 to 4095 changes nothing.
void freeHostId(Mox::U32 id);
// Marks every id free.
void freeAllHostIds();

}  // namespace Ombrix
