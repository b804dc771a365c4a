#pragma once
// Reading vim25 update data: the walk over an update set's object updates and the typed views of a
// PropertyChange value that the processors share. Only .cpp files include this (it brings gSOAP).

#include <string>

#include "mox/Trace.h"
#include "soapH.h"
#include "vcenter/UpdateDispatch.h"

namespace Ombrix::internal {

// Calls fn(objectUpdate, kind) for each object update of the set's "PropertyFilter" filter updates, in
// order, that has an object reference and a kind vim25 defines; the others are traced and left out.
template <class Fn>
void forEachObjectUpdate(ns2__UpdateSet* updateSet, const Mox::TraceHandle& trace, Fn&& fn) {
  if (updateSet == nullptr) return;
  for (ns2__PropertyFilterUpdate* filterUpdate : updateSet->filterSet) {
    if (filterUpdate == nullptr || filterUpdate->filter == nullptr || filterUpdate->filter->type != "PropertyFilter") {
      continue;
    }
    for (ns2__ObjectUpdate* update : filterUpdate->objectSet) {
      if (update == nullptr) continue;
      ObjectUpdateKind kind;
      if (update->obj == nullptr || !objectUpdateKindOf(update->kind, kind)) {
        MOX_TRACE(trace, 0, "Object update of kind " << update->kind << " without a known kind or object skipped");
        continue;
      }
      fn(update, kind);
    }
  }
}

// The text of a string value; null when the value is absent or of another type.
inline const std::string* textValue(const xsd__anyType* val) noexcept {
  const auto* s = dynamic_cast<const xsd__string_*>(val);
  return s ? &s->__item : nullptr;
}

// The value text of a managed-object reference value; null when absent or of another type.
inline const std::string* refValue(const xsd__anyType* val) noexcept {
  const auto* r = dynamic_cast<const ns2__ManagedObjectReference*>(val);
  return r ? &r->__item : nullptr;
}

}  // namespace Ombrix::internal
