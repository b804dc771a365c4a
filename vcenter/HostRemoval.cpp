#include "vcenter/HostRemoval.h"

#include "mox/Trace.h"
#include "vcenter/HostIds.h"

MOX_TRACE_HANDLE(trace, "Ombrix")

namespace Ombrix {

namespace {

// Walks a collection and deletes the members that are not kept. The iterator survives the deletion
// of its current member and goes on with the next one.
template <class Iterator, class Delete>
void sweep(Iterator it, bool onlyInactive, Delete&& del) {
  for (; it; ++it) {
    if (onlyInactive && it->active()) continue;
    del(it->name());
  }
}

}  // namespace

void delHost(const EsxHost::Ptr& host, const VI::Ptr& vi) {
  MOX_TRACE(trace(), 5,
            "void Ombrix::delHost(Ombrix::EsxHost::Ptr, Ombrix::VI::Ptr)"
                << " host " << host->hostName() << " id " << host->hostId());
  // Keep the host alive while its own entry goes.
  const EsxHost::Ptr keep = host;
  freeHostId(keep->hostId());
  vi->vmDel(keep->name());
  vi->esxHostDel(keep->name());
}

void delNics(const EsxHost::Ptr& host, const VI::Ptr& vi, bool onlyInactive) {
  MOX_TRACE(trace(), 5, "void Ombrix::delNics(Ombrix::EsxHost::Ptr, Ombrix::VI::Ptr, bool)");
  sweep(host->pnicIterator(), onlyInactive, [&](const Mox::Name& n) { host->pnicDel(n); });
  if (const Vm::Ptr vm = host->vm()) {
    sweep(vm->vnicIterator(), onlyInactive, [&](const Mox::Name& n) { vm->vnicDel(n); });
  }
  sweep(host->portGroupIterator(), onlyInactive, [&](const Mox::Name& n) { host->portGroupDel(n); });
}

}  // namespace Ombrix
