/*
 * Turns one FetchDVPorts reply into writes on inventory NICs. updateCounters walks the ports in a
 * single section under the activity lock and passes each connected one to applyToNic, which finds
 * the Pnic or Vnic named by the connectee and gives it to applyPortState for the writes. The null
 * checks are layered: updateCounters makes sure of the connectee and its connected entity, so
 * applyToNic dereferences both without testing them again.
 */
#include "vcenter/PortCounters.h"

#include "mox/ActivityLock.h"
#include "mox/Clock.h"
#include "mox/Trace.h"
#include "vcenter/internal/PortState.h"

MOX_TRACE_HANDLE(trace, "Ombrix")

namespace Ombrix {

namespace {

// Vnic and Pnic carry the same port state attributes; reactors see them in this order.
template <class Nic>
void applyPortState(Nic& nic, const ns2__DistributedVirtualPort& port, bool blocked, double now) {
  // Needs nothing from the port's state, so it runs before the null check; an unblocked port
  // leaves operStatus as it was.
  if (blocked) nic.operStatusIs(Interface::IntfOperStatus::intfOperDown);
  const ns2__DVPortState* state = port.state;
  if (state == nullptr) return;
  if (const ns2__DVPortStatus* runtime = state->runtimeInfo) {
    nic.linkStatusIs(internal::dvPortLinkStatus(runtime->linkUp, blocked));
    if (runtime->mtu != nullptr) {
      MOX_TRACE(trace(), 7, "MTU: " << *runtime->mtu);
      nic.mtuIs(static_cast<Mox::U32>(*runtime->mtu));
    }
  }
  // Counters and refresh time are written together: a port without statistics keeps its old time,
  // which still matches its old counters.
  if (state->stats != nullptr) {
    nic.statsIs(internal::intfStatistics(*state->stats));
    nic.counterRefreshTimeIs(now);
  }
}

// A vmkernel NIC is found on the VM object of its host. Null when the port has no proxy host, or
// the host is not in the inventory.
Mox::Ptr<Vm> vmkernelVm(VI& vi, const ns2__ManagedObjectReference* proxyHost) {
  if (proxyHost == nullptr) return nullptr;
  Mox::Ptr<EsxHost> host = vi.esxHost(Mox::Name(proxyHost->__item));
  return host ? host->vm() : nullptr;
}

// The port's NIC in the inventory, by the connectee's type; applies the state when there is one.
// Returns whether it found the NIC.
bool applyToNic(VI& vi, const ns2__DistributedVirtualPort& port, bool blocked, double now) {
  const ns2__DistributedVirtualSwitchPortConnectee& connectee = *port.connectee;
  if (connectee.type == nullptr || connectee.nicKey == nullptr) return false;
  const std::string& type = *connectee.type;
  const Mox::Name nicKey(*connectee.nicKey);
  MOX_TRACE(trace(), 7, "Connectee type: " << type);
  if (type == "pnic") {
    MOX_TRACE(trace(), 7, "Host: " << connectee.connectedEntity->__item << " pnic: " << *connectee.nicKey);
    Mox::Ptr<EsxHost> host = vi.esxHost(Mox::Name(connectee.connectedEntity->__item));
    Mox::Ptr<Pnic> pnic = host ? host->pnic(nicKey) : nullptr;
    if (!pnic) return false;
    applyPortState(*pnic, port, blocked, now);
    return true;
  }
  // Every type except "pnic" and "vmVnic" is treated as a vmkernel NIC and looked up through the
  // port's proxy host, not through the connected entity.
  Mox::Ptr<Vm> vm =
      type == "vmVnic" ? vi.vm(Mox::Name(connectee.connectedEntity->__item)) : vmkernelVm(vi, port.proxyHost);
  Mox::Ptr<Vnic> vnic = vm ? vm->vnic(nicKey) : nullptr;
  if (!vnic) return false;
  applyPortState(*vnic, port, blocked, now);
  return true;
}

}  // namespace

void updateCounters(const Mox::Ptr<VI>& vi, const _ns2__FetchDVPortsResponse& reply) {
  MOX_TRACE(trace(), 5, "void Ombrix::updateCounters(Ombrix::OmbrixSm::Ptr, _ns2__FetchDVPortsResponse&)");
  Mox::ActivityLockAnchor lock;
  const double now = Mox::now();
  for (const ns2__DistributedVirtualPort* port : reply.returnval) {
    if (port == nullptr) continue;
    const ns2__DistributedVirtualSwitchPortConnectee* connectee = port->connectee;
    // A port with no typed entity on its other end is not looked up, so it gets no "No NIC" trace;
    // its key is still traced below.
    const bool taken =
        connectee != nullptr && connectee->connectedEntity != nullptr && !connectee->connectedEntity->type.empty();
    if (taken && !applyToNic(*vi, *port, internal::dvPortBlocked(*port), now)) {
      MOX_TRACE(trace(), 7, "No NIC in the inventory for port " << port->key);
    }
    MOX_TRACE(trace(), 6, "Port key: " << port->key);
    if (connectee != nullptr && connectee->connectedEntity != nullptr) {
      MOX_TRACE(trace(), 6, "Connected entity: " << connectee->connectedEntity->__item);
    }
    if (connectee != nullptr && connectee->nicKey != nullptr) MOX_TRACE(trace(), 6, "Nic key: " << *connectee->nicKey);
  }
}

}  // namespace Ombrix
