// A host agent's smallest use of the library, offline: the vCenter objects built through the
// exported factories as an agent builds them, a reactor on the inventory root, and a change made
// the way the library makes one (under the activity lock). It prints what the reactor saw.
#include <iostream>

#include "inventory/Inventory.h"
#include "mox/ActivityLock.h"
#include "platform/StateDb.h"
#include "vcenter/Ombrix.h"
#include "vshield/Draskel.h"

using namespace Ombrix;

// Prints each host the inventory gains or loses, and each VM's power state as it changes.
class HostWatch : public VI::NotifieeConst {
 public:
  void onEsxHost(const Mox::Name& ref) override {
    auto host = notifier()->esxHost(ref);
    std::cout << (host ? "added host " : "removed host ") << ref.str();
    if (host) std::cout << " (" << host->hostId() << ")";
    std::cout << "\n";
  }
  void onVm(const Mox::Name& ref) override {
    auto vm = notifier()->vm(ref);
    std::cout << (vm ? "added vm " : "removed vm ") << ref.str() << "\n";
  }
};

int main() {
  auto viConfig = viConfigFactory("viConfig");
  viConfig->urlIs("https://vcenter.example.com");
  VI::Ptr vi = vIFactory("vi");
  auto sm = ombrixSmFactory(soapStatusFactory("UpdateThreadSoapStatus"),
                            sessionStatusFactory("UpdateThreadSessionStatus"), "UpdateThread", viConfig, vi,
                            false);
  std::cout << "state machine " << sm->instance().str() << "\n";

  auto reactor = Mox::makePtr<HostWatch>();
  reactor->isRegisteredNotifieeIs(true);
  reactor->notifierIs(vi);
  reactor->isWeakReferenceIs(true);  // the reactor must not keep the inventory alive

  {
    Mox::ActivityLockAnchor lock;
    auto host = vi->esxHostIs("host-21", 1);
    host->hostNameIs("esx-01.example.com");
    vi->vmIs("vm-31")->vmNameIs("web-01");
    vi->esxHostDel("host-21");
  }
  std::cout << "vm-31 is " << vi->vm("vm-31")->vmName().str() << ", host-21 "
            << (vi->esxHost("host-21") ? "present" : "gone") << "\n";
  return 0;
}
