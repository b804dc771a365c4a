// The dispatcher of object updates to their processors.
#include "vcenter/UpdateDispatch.h"

#include <exception>

#include "mox/Trace.h"
#include "vcenter/internal/ObjectUpdates.h"

MOX_TRACE_HANDLE(trace, "Ombrix")

namespace Ombrix {

// Matches the exact lower-case text. On false, kind is left untouched, so the caller must not read
// it without checking the result.
bool objectUpdateKindOf(const std::string& text, ObjectUpdateKind& kind) noexcept {
  if (text == "modify") {
    kind = ObjectUpdateKind::modify;
  } else if (text == "enter") {
    kind = ObjectUpdateKind::enter;
  } else if (text == "leave") {
    kind = ObjectUpdateKind::leave;
  } else {
    return false;
  }
  return true;
}

void processUpdates(VI::Ptr vi, ns2__UpdateSet* updateSet, UpdateProcessor processor, std::string_view objType,
                    bool allKinds, ObjectUpdateKind kind) {
  // Holds a view of objType, not a copy; the caller's text must last until the pass ends, which it
  // does because the pass runs inside this call.
  const UpdateSelection selection{objType, allKinds, kind};
  internal::traceProcessUpdates(selection);
  internal::forEachObjectUpdate(updateSet, trace(), [&](ns2__ObjectUpdate* update, ObjectUpdateKind k) {
    // The type test reads update->obj without a null check, so the walk must hand over only
    // updates that have an object.
    if (selection.takes(update->obj->type, k)) internal::applyObjectUpdate(processor, update, vi);
  });
}

namespace internal {

void traceProcessUpdates(const UpdateSelection& selection) {
  MOX_TRACE(trace(), 5,
            "void Ombrix::processUpdates(Ombrix::VI::Ptr, ns2__UpdateSet*, Ombrix::UpdateProcessor, std::string_view, "
            "bool, Ombrix::ObjectUpdateKind) objType: "
                << selection.objType);
}

// Nothing is rolled back: what the processor wrote to the inventory before it threw stays there,
// and only the rest of this one update is lost.
void applyObjectUpdate(UpdateProcessor processor, ns2__ObjectUpdate* update, const VI::Ptr& vi) {
  try {
    processor(update, vi);
  } catch (const std::exception& e) {
    // SoapException is no std::exception: it goes on to the request dispatcher and ends the loop.
    MOX_TRACE(trace(), 0, "Update of " << update->obj->type << " " << update->obj->__item << " (" << update->kind
                                       << ") skipped: " << e.what());
  }
}

}  // namespace internal
}  // namespace Ombrix
