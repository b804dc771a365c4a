// The update loop and the routing of each update set to the processors, in the fixed pass order.
#include "vcenter/UpdateLoop.h"

#include <array>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "mox/ActivityLock.h"
#include "mox/Trace.h"
#include "vcenter/DatacenterUpdates.h"
#include "vcenter/DvPorts.h"
#include "vcenter/DvsUpdates.h"
#include "vcenter/Events.h"
#include "vcenter/Faults.h"
#include "vcenter/FreeSoapMem.h"
#include "vcenter/HostUpdates.h"
#include "vcenter/UpdateDispatch.h"
#include "vcenter/VmUpdates.h"
#include "vcenter/internal/InventoryRoot.h"
#include "vcenter/internal/ModuleState.h"
#include "vcenter/internal/ObjectUpdates.h"
#include "vcenter/internal/SoapCall.h"
#include "vim25/VimBinding.h"

MOX_TRACE_HANDLE(trace, "Ombrix")

namespace Ombrix {

void OmbrixSm::handleCheckForUpdatesRequest(const Mox::Ptr<const CheckForUpdatesRequest>& request) {
  if (!initialized()) return;
  MOX_TRACE(trace(), 5, instance() << " void Ombrix::OmbrixSm::handleCheckForUpdatesRequest("
                                      "const Ombrix::CheckForUpdatesRequest::PtrConst&)");
  const Mox::Ptr<OmbrixSm> self(this);
  if (request->block()) {
    waitForUpdates(self);
  } else {
    checkForUpdates(self);
  }
}

namespace {

void hostUpdates(ns2__ObjectUpdate* update, VI::Ptr vi) { processHostUpdates(update, std::move(vi)); }

// What a complete update set enters, for the sweep of what it does not.
struct Entered {
  std::unordered_set<std::string_view> dvs, portGroups, datacenters, computeResources, hostFolders;
};
using EnteredSet = std::unordered_set<std::string_view> Entered::*;

// One pass of an update set: the object updates its selection takes, each handed to its processor.
struct Pass {
  UpdateSelection selection;
  UpdateProcessor processor;
  EnteredSet enters = nullptr;          // where a complete set records what this pass enters
  EnteredSet entersHostFolders = nullptr;  // where it records the host folders the entered objects name
  bool sweepAfter = false;              // the folder and switch layer ends with this pass
  bool continuationOnly = false;        // only for a set that continues the stream (non-empty version)
};

constexpr ObjectUpdateKind kAll = ObjectUpdateKind::modify;  // the kind that goes with allKinds
const std::array<Pass, 12> kPasses = {{
    {{"VmwareDistributedVirtualSwitch", true, kAll}, processDVSUpdates, &Entered::dvs},
    {{"Datacenter", true, kAll}, processDCUpdates, &Entered::datacenters, &Entered::hostFolders},
    {{"ComputeResource", true, kAll}, processCompResUpdates, &Entered::computeResources},
    {{"DistributedVirtualPortgroup", true, kAll}, processPortGroupUpdates, &Entered::portGroups},
    {{"ClusterComputeResource", true, kAll}, processCompResUpdates, &Entered::computeResources, nullptr, true},
    {{"VirtualMachine", false, ObjectUpdateKind::leave}, processVMUpdates},
    {{"HostSystem", false, ObjectUpdateKind::leave}, hostUpdates},
    {{"HostSystem", false, ObjectUpdateKind::enter}, hostUpdates},
    {{"VirtualMachine", false, ObjectUpdateKind::enter}, processVMUpdates},
    {{"HostSystem", false, ObjectUpdateKind::modify}, hostUpdates},
    {{"VirtualMachine", false, ObjectUpdateKind::modify}, processVMUpdates},
    {{"EventHistoryCollector", true, kAll}, processPortEvents, nullptr, nullptr, false, true},
}};

// The object updates of each pass, in set order: one walk over the set instead of one per pass.
struct Routes {
  std::array<std::vector<ns2__ObjectUpdate*>, kPasses.size()> pass;
};

void record(const Pass& p, const ns2__ObjectUpdate& update, Entered& entered) {
  (entered.*p.enters).insert(update.obj->__item);
  if (p.entersHostFolders == nullptr) return;
  for (const ns2__PropertyChange* change : update.changeSet) {
    if (change == nullptr || change->name != "hostFolder") continue;
    if (const std::string* folder = internal::refValue(change->val)) (entered.*p.entersHostFolders).insert(*folder);
  }
}

void route(ns2__UpdateSet* updateSet, Routes& routes, Entered* entered) {
  internal::forEachObjectUpdate(updateSet, trace(), [&](ns2__ObjectUpdate* update, ObjectUpdateKind kind) {
    for (std::size_t i = 0; i < kPasses.size(); ++i) {
      const Pass& p = kPasses[i];
      if (!p.selection.takes(update->obj->type, kind)) continue;
      routes.pass[i].push_back(update);
      if (entered != nullptr && p.enters != nullptr && kind != ObjectUpdateKind::leave) record(p, *update, *entered);
      break;
    }
  });
}

bool has(const std::unordered_set<std::string_view>& set, std::string_view key) { return set.count(key) != 0; }

// Entries of the folder and switch layer that a complete update set did not enter again belong to
// objects that vanished while the session was down; the clean-up before a connect keeps them.
void sweep(VI& vi, const Entered& entered) {
  for (auto it = vi.dvsIterator(); it; ++it) {
    if (has(entered.dvs, it->name().view())) continue;
    MOX_TRACE(trace(), 3, "Sweep DVS " << it->name());
    vi.dvsDel(it->name());
  }
  for (auto it = vi.portGroupIterator(); it; ++it) {
    if (has(entered.portGroups, it->name().view())) continue;
    MOX_TRACE(trace(), 3, "Sweep portgroup " << it->name());
    vi.portGroupDel(it->name());
  }
  for (auto it = vi.dcRefTodcNameIterator(); it; ++it) {
    if (has(entered.datacenters, it->key().view())) continue;
    MOX_TRACE(trace(), 3, "Sweep DC " << it->key());
    vi.dcRefTodcNameDel(it->key());
  }
  for (auto it = vi.hostFolderTodcRefIterator(); it; ++it) {
    if (has(entered.hostFolders, it->key().view())) continue;
    MOX_TRACE(trace(), 3, "Sweep host folder " << it->key());
    vi.hostFolderTodcRefDel(it->key());
  }
  for (auto it = vi.compResToHostFolderIterator(); it; ++it) {
    if (has(entered.computeResources, it->key().view())) continue;
    MOX_TRACE(trace(), 3, "Sweep compute resource " << it->key());
    vi.compResToHostFolderDel(it->key());
  }
}

void runPass(const Pass& p, const std::vector<ns2__ObjectUpdate*>& updates, const VI::Ptr& vi) {
  internal::traceProcessUpdates(p.selection);
  for (ns2__ObjectUpdate* update : updates) internal::applyObjectUpdate(p.processor, update, vi);
}

// WaitForUpdates and CheckForUpdates take the same request and give the same reply.
template <class Request, class Response>
int askForUpdates(VimBinding& vim, int (VimBinding::*op)(Request*, Response&), ns2__ManagedObjectReference& collector,
                  std::string& version, ns2__UpdateSet*& updateSet) {
  Request request;
  request._USCOREthis = &collector;
  request.version = &version;
  Response response;
  const int result = (vim.*op)(&request, response);
  updateSet = response.returnval;
  return result;
}

// One turn of the loop: the shut-down ports, one call, its update set, the pending ports. The turn's
// gSOAP data is released when it ends, also by an exception.
void turn(const Mox::Ptr<OmbrixSm>& sm, bool wait) {
  OmbrixSm& m = *sm;
  FreeSoapMem release(m.vim());
  const int level = wait ? 8 : 6;
  MOX_TRACE(trace(), 6, "Waiting for update.");
  applyConfig(sm);

  std::string version = m.version().str();
  ns2__ManagedObjectReference collector;
  const MorText pc = moduleRef(ModuleRef::propertyCollector);
  collector.__item = pc.value;
  collector.type = pc.type;
  MOX_TRACE(trace(), 6, "Version: " << version);
  ns2__UpdateSet* updateSet = nullptr;
  internal::soapCall(m, waitForUpdatesMsg, SoapException::fatalRpcException, wait ? "WaitForUpdates" : "CheckForUpdates",
                     [&] {
                       VimBinding& vim = *m.vim();
                       const int result =
                           wait ? askForUpdates(vim, &VimBinding::WaitForUpdates, collector, version, updateSet)
                                : askForUpdates(vim, &VimBinding::CheckForUpdates, collector, version, updateSet);
                       return result == SOAP_OK;
                     });
  MOX_TRACE(trace(), level, (wait ? "WaitForUpdates" : "CheckForUpdates") << " successful");
  if (updateSet != nullptr) {
    MOX_TRACE(trace(), level, "Filter set size: " << updateSet->filterSet.size());
    processUpdateSet(sm, updateSet);
  }
  fetchDvPorts(sm);
}

}  // namespace

void applyUpdateSet(const VI::Ptr& vi, ns2__UpdateSet* updateSet, bool complete) {
  complete = complete && !(updateSet->truncated != nullptr && *updateSet->truncated);
  Routes routes;
  Entered entered;
  route(updateSet, routes, complete ? &entered : nullptr);
  for (std::size_t i = 0; i < kPasses.size(); ++i) {
    const Pass& p = kPasses[i];
    // An empty version marks a set that is no continuation of the stream; its events are not applied.
    if (p.continuationOnly && updateSet->version.empty()) continue;
    runPass(p, routes.pass[i], vi);
    if (complete && p.sweepAfter) sweep(*vi, entered);
  }
}

namespace internal {

std::vector<RoutedPass> routeUpdateSet(ns2__UpdateSet* updateSet) {
  Routes routes;
  route(updateSet, routes, nullptr);
  std::vector<RoutedPass> routed;
  for (std::size_t i = 0; i < kPasses.size(); ++i) routed.push_back({kPasses[i].selection, std::move(routes.pass[i])});
  return routed;
}

}  // namespace internal

void processUpdateSet(const Mox::Ptr<OmbrixSm>& sm, ns2__UpdateSet* updateSet) {
  MOX_TRACE(trace(), 5, sm->instance() << " void Ombrix::processUpdateSet(Ombrix::OmbrixSm::Ptr, ns2__UpdateSet*)");
  if (!internal::hasInventory(*sm, "the update set of version " + updateSet->version)) return;
  Mox::ActivityLockAnchor lock;
  const VI::Ptr& vi = sm->vi();
  applyUpdateSet(vi, updateSet, sm->version().empty());
  vi->initialWaitForUpdateIs(true);
  sm->versionIs(Mox::String8(updateSet->version));
}

void waitForUpdates(const Mox::Ptr<OmbrixSm>& sm) {
  MOX_TRACE(trace(), 5, sm->instance() << " void Ombrix::waitForUpdates(Ombrix::OmbrixSm::Ptr)");
  // vCenter answers only when something changes: the reply may take as long as it needs to begin, but
  // one that stops half-way is a client time-out.
  sm->vim()->setWaitForUpdatesUnbounded(true);
  for (;;) turn(sm, true);
}

void checkForUpdates(const Mox::Ptr<OmbrixSm>& sm) {
  MOX_TRACE(trace(), 5, sm->instance() << " void Ombrix::checkForUpdates(Ombrix::OmbrixSm::Ptr)");
  turn(sm, false);
}

}  // namespace Ombrix
