#pragma once
// The update loop: WaitForUpdates for ever (or one CheckForUpdates), each update set applied to the
// inventory in one section under the activity lock, in a fixed order of passes.

#include <vector>

#include "inventory/Inventory.h"
#include "vcenter/OmbrixSm.h"
#include "vcenter/UpdateDispatch.h"

class ns2__UpdateSet;
class ns2__ObjectUpdate;

namespace Ombrix {

// Turns of WaitForUpdates without a receive time-out until a call or a processor fails; leaves only
// by an exception.
void waitForUpdates(const Mox::Ptr<OmbrixSm>& sm);

// One turn with CheckForUpdates.
void checkForUpdates(const Mox::Ptr<OmbrixSm>& sm);

// Under the activity lock: applies updateSet to sm's inventory, sets initialWaitForUpdate and stores
// the set's version. A set applied while the stored version is empty is the complete contents of
// the filters (the first after a connect), and is swept as applyUpdateSet says.
void processUpdateSet(const Mox::Ptr<OmbrixSm>& sm, ns2__UpdateSet* updateSet);

// The passes of one update set, in order: switches, datacenters, compute resources, port groups and
// clusters (all kinds); leaving VMs, leaving hosts, entering hosts, entering VMs, modified hosts,
// modified VMs; then, when the set's version is not empty, the events. With complete set (and the
// set not truncated), the root's dvs, portGroup, dcRefTodcName, hostFolderTodcRef and
// compResToHostFolder entries that the set does not enter again are removed after the first five
// passes, so that what vanished while the session was down does not stay. The caller holds the
// activity lock.
void applyUpdateSet(const VI::Ptr& vi, ns2__UpdateSet* updateSet, bool complete);

namespace internal {

// The routing applyUpdateSet uses, without applying anything: each pass in order with the object
// updates it takes, in set order. Lets a test hold it against processUpdates.
struct RoutedPass {
  UpdateSelection selection;
  std::vector<ns2__ObjectUpdate*> updates;
};
std::vector<RoutedPass> routeUpdateSet(ns2__UpdateSet* updateSet);

}  // namespace internal

}  // namespace Ombrix
