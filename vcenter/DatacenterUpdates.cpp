// Datacenter and compute-resource updates.
#include "vcenter/DatacenterUpdates.h"

#include "mox/Trace.h"
#include "vcenter/internal/ObjectUpdates.h"

MOX_TRACE_HANDLE(trace, "Ombrix")

namespace Ombrix {

using internal::refValue;
using internal::textValue;

void processDCUpdates(ns2__ObjectUpdate* update, VI::Ptr vi) {
  MOX_TRACE(trace(), 5, "void Ombrix::processDCUpdates(ns2__ObjectUpdate*, Ombrix::VI::Ptr)");
  const Mox::String8 dc(update->obj->__item);
  if (update->kind == "leave") {
    vi->dcRefTodcNameDel(dc);
    for (auto it = vi->hostFolderTodcRefIterator(); it; ++it) {
      if (it->value() == dc) vi->hostFolderTodcRefDel(it->key());
    }
    return;
  }
  int i = 0;
  for (const ns2__PropertyChange* change : update->changeSet) {
    if (change == nullptr) continue;
    MOX_TRACE(trace(), 7, "Processing changeset: " << i << " attribName: " << change->name);
    ++i;
    if (change->name == "name") {
      if (const std::string* name = textValue(change->val)) {
        vi->dcRefTodcNameIs(dc, Mox::String8(*name));
      } else {
        MOX_TRACE(trace(), 0, "Datacenter " << dc << " name without a text value ignored");
      }
    } else if (change->name == "hostFolder") {
      if (const std::string* folder = refValue(change->val)) {
        vi->hostFolderTodcRefIs(Mox::String8(*folder), dc);
      } else {
        MOX_TRACE(trace(), 0, "Datacenter " << dc << " hostFolder without a reference ignored");
      }
    }
  }
  MOX_TRACE(trace(), 6, "Updated DC Ref to Name");
  if (trace().isOn(7)) {
    for (auto it = vi->dcRefTodcNameIteratorConst(); it; ++it) {
      MOX_TRACE(trace(), 7, "DC Ref: " << it->key() << " Name: " << it->value());
    }
  }
}

void processCompResUpdates(ns2__ObjectUpdate* update, VI::Ptr vi) {
  MOX_TRACE(trace(), 5, "void Ombrix::processCompResUpdates(ns2__ObjectUpdate*, Ombrix::VI::Ptr)");
  const Mox::String8 cr(update->obj->__item);
  if (update->kind == "leave") {
    vi->compResToHostFolderDel(cr);
    return;
  }
  for (const ns2__PropertyChange* change : update->changeSet) {
    if (change == nullptr || change->name != "parent") continue;
    if (const std::string* folder = refValue(change->val)) {
      vi->compResToHostFolderIs(cr, Mox::String8(*folder));
    } else {
      MOX_TRACE(trace(), 0, "Compute resource " << cr << " parent without a reference ignored");
    }
  }
  MOX_TRACE(trace(), 6, "Comp ref " << cr);
}

}  // namespace Ombrix
