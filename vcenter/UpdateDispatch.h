#pragma once
// Routing of the object updates of one vim25 UpdateSet to the processors that apply them to the
// inventory. Every function here runs inside the update loop's section under the activity lock.

#include <string>
#include <string_view>

#include "inventory/Inventory.h"

class ns2__UpdateSet;
class ns2__ObjectUpdate;

namespace Ombrix {

// vim25's ObjectUpdateKind, numbered in schema order.
enum class ObjectUpdateKind : Mox::U32 { modify = 0, enter = 1, leave = 2 };

// The kind a vim25 kind text names; false for a text vim25 does not define.
bool objectUpdateKindOf(const std::string& text, ObjectUpdateKind& kind) noexcept;

// Applies one object update to the inventory rooted at vi.
using UpdateProcessor = void (*)(ns2__ObjectUpdate* update, VI::Ptr vi);

// Which object updates one pass takes: those whose object type is exactly objType (no subtype rule: a
// "ClusterComputeResource" is not a "ComputeResource") and whose kind is `kind`, or any kind with
// allKinds set. The update loop's passes and processUpdates select by this one rule.
struct UpdateSelection {
  std::string_view objType;
  bool allKinds;
  ObjectUpdateKind kind;

  bool takes(std::string_view type, ObjectUpdateKind k) const noexcept {
    return (allKinds || k == kind) && type == objType;
  }
};

// Hands to processor, in the order of the set, every object update of a "PropertyFilter" filter
// update that the selection {objType, allKinds, kind} takes.
void processUpdates(VI::Ptr vi, ns2__UpdateSet* updateSet, UpdateProcessor processor, std::string_view objType,
                    bool allKinds, ObjectUpdateKind kind);

namespace internal {

// Calls processor with one object update. A SoapException goes on to the caller; any other failure
// (a std::exception) skips just this object update, with a level-0 trace, so that the rest of the
// update set is still applied.
void applyObjectUpdate(UpdateProcessor processor, ns2__ObjectUpdate* update, const VI::Ptr& vi);

// The trace line of one pass over an update set.
void traceProcessUpdates(const UpdateSelection& selection);

}  // namespace internal
}  // namespace Ombrix
