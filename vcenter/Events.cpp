#include "vcenter/Events.h"

#include "mox/ActivityLock.h"
#include "mox/Log.h"
#include "mox/Trace.h"
#include "soapH.h"
#include "vcenter/LogCatalogue.h"
#include "vcenter/internal/PortNics.h"

MOX_TRACE_HANDLE(trace, "Ombrix")

namespace Ombrix {

namespace {

const std::string& argName(const ns2__EntityEventArgument* arg) {
  static const std::string none;
  return arg != nullptr ? arg->name : none;
}

const std::string& refValue(const ns2__ManagedObjectReference* ref) {
  static const std::string none;
  return ref != nullptr ? ref->__item : none;
}

// The VM a migration event names, when the inventory has it.
Mox::Ptr<Vm> eventVm(VI& vi, const ns2__Event& event) {
  const std::string& vmRef = refValue(event.vm != nullptr ? event.vm->vm : nullptr);
  MOX_TRACE(trace(), 7, "VM: " << vmRef);
  return vmRef.empty() ? nullptr : vi.vm(Mox::Name(vmRef));
}

void vmFailedMigrate(VI& vi, const ns2__VmFailedMigrateEvent& event) {
  MOX_TRACE(trace(), 6, "VmFailedMigrateEvent");
  Mox::Ptr<Vm> vm = eventVm(vi, event);
  if (!vm) return;
  vm->vmotionFailedIs(true);
  vm->vmotionDstIs(Mox::String8());
  vm->inVmotionIs(false);
}

void vmMigrated(VI& vi, const ns2__VmMigratedEvent& event) {
  MOX_TRACE(trace(), 6, "VmMigratedEvent");
  Mox::Ptr<Vm> vm = eventVm(vi, event);
  if (!vm) return;
  vm->vmotionFailedIs(false);
  vm->inVmotionIs(false);
  Mox::log(ombrixLogs().vmotionEnd, vm->vmName(), argName(event.host));
}

void vmBeingHotMigrated(VI& vi, const ns2__VmBeingHotMigratedEvent& event) {
  MOX_TRACE(trace(), 6, "VmBeingHotMigratedEvent");
  Mox::Ptr<Vm> vm = eventVm(vi, event);
  if (!vm) return;
  const std::string& source = argName(event.host);
  const std::string& dest = argName(event.destHost);
  const std::string& sourceRef = refValue(event.host != nullptr ? event.host->host : nullptr);
  const std::string& destRef = refValue(event.destHost != nullptr ? event.destHost->host : nullptr);
  MOX_TRACE(trace(), 7, "Hosts: " << source << " --> " << dest);
  MOX_TRACE(trace(), 7, "Host references: " << sourceRef << " --> " << destRef);
  vm->vmotionFailedIs(false);
  vm->vmotionDstIs(Mox::String8(destRef));
  vm->inVmotionIs(true);
  Mox::log(ombrixLogs().vmotionStarted, vm->vmName(), source, dest);
}

}  // namespace

void processPortEvents(ns2__ObjectUpdate* update, VI::Ptr vi) {
  MOX_TRACE(trace(), 5, "void Ombrix::processPortEvents(ObjectUpdate*, Mox::Ptr<Ombrix::VI>)");
  if (update == nullptr || update->kind == "leave" || update->changeSet.empty()) return;
  for (ns2__PropertyChange* change : update->changeSet) {
    if (change == nullptr) continue;
    MOX_TRACE(trace(), 6, "Property: " << change->name);
    if (change->name.find("latestPage") == std::string::npos || change->val == nullptr) continue;
    if (auto* page = dynamic_cast<ns2__ArrayOfEvent*>(change->val)) {
      MOX_TRACE(trace(), 7, "Events in page: " << page->Event.size());
      // The page lists the newest event first; apply them as they happened.
      for (auto it = page->Event.rbegin(); it != page->Event.rend(); ++it) processEvent(vi, *it);
    } else if (auto* event = dynamic_cast<ns2__Event*>(change->val)) {
      MOX_TRACE(trace(), 7, "One event in page");
      processEvent(vi, event);
    }
  }
}

void processEvent(VI::Ptr vi, ns2__Event* event) {
  if (event == nullptr) return;
  MOX_TRACE(trace(), 5, "void Ombrix::processEvent(Mox::Ptr<Ombrix::VI>, Event*) created " << event->createdTime);
  switch (event->soap_type()) {
    case SOAP_TYPE_ns2__VmFailedMigrateEvent:
      vmFailedMigrate(*vi, static_cast<const ns2__VmFailedMigrateEvent&>(*event));
      break;
    case SOAP_TYPE_ns2__VmMigratedEvent:
      vmMigrated(*vi, static_cast<const ns2__VmMigratedEvent&>(*event));
      break;
    case SOAP_TYPE_ns2__VmBeingHotMigratedEvent:
      vmBeingHotMigrated(*vi, static_cast<const ns2__VmBeingHotMigratedEvent&>(*event));
      break;
    case SOAP_TYPE_ns2__DvsRenamedEvent:
      MOX_TRACE(trace(), 6, "DvsRenamedEvent");
      break;
    case SOAP_TYPE_ns2__DvsDestroyedEvent:
      MOX_TRACE(trace(), 6, "DvsDestroyedEvent");
      break;
    default:
      processPortEvent(vi, event);
      break;
  }
}

void processPortEvent(VI::Ptr vi, ns2__Event* event) {
  MOX_TRACE(trace(), 5, "void Ombrix::processPortEvent(Mox::Ptr<Ombrix::VI>, Event*)");
  if (event == nullptr) return;
  switch (event->soap_type()) {
    case SOAP_TYPE_ns2__DvsPortLinkUpEvent: {
      const std::string& key = static_cast<const ns2__DvsPortLinkUpEvent*>(event)->portKey;
      MOX_TRACE(trace(), 6, "Port linkup event port " << key);
      updateLinkStatus(vi, key, Interface::LinkStatus::linkUp);
      break;
    }
    case SOAP_TYPE_ns2__DvsPortLinkDownEvent: {
      const std::string& key = static_cast<const ns2__DvsPortLinkDownEvent*>(event)->portKey;
      MOX_TRACE(trace(), 6, "Port linkdown event port " << key);
      updateLinkStatus(vi, key, Interface::LinkStatus::linkDown);
      break;
    }
    default:
      MOX_TRACE(trace(), 0, "Unknown event type " << event->soap_type());
      break;
  }
}

void updateLinkStatus(VI::Ptr vi, const std::string& portKey, Interface::LinkStatus status) {
  MOX_TRACE(trace(), 5, "void Ombrix::updateLinkStatus(Mox::Ptr<Ombrix::VI>, std::string, Interface::LinkStatus)");
  // A VM NIC on a standard network has no port key; an event without one names no NIC.
  if (portKey.empty()) return;
  Mox::ActivityLockAnchor lock;
  internal::PortNicsFound nics = internal::portNics(*vi, portKey);
  if (!nics.vnics.empty()) {
    nics.vnics.front()->linkStatusIs(status);
    return;
  }
  for (const Pnic::Ptr& nic : nics.uplinks) nic->linkStatusIs(status);
}

}  // namespace Ombrix
