#pragma once
// What the tests of distributed ports and network hints share: the inventory the vim25 fixtures
// describe, the fixtures themselves, and a reactor that records the port state attributes of NICs.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "inventory/Inventory.h"
#include "tests/support/Watch.h"

namespace ombrix::test {

inline constexpr const char* kDvs51Uuid = "50 1e 2a 3b 4c 5d 6e 7f-80 91 a2 b3 c4 d5 e6 f7";

// The text of a fixture of tests/fixtures/vim25.
inline std::string vimFixture(const std::string& name) {
  std::ifstream in(std::string(OMBRIX_FIXTURES_DIR) + "/vim25/" + name);
  std::ostringstream text;
  text << in.rdbuf();
  if (text.str().empty()) ADD_FAILURE() << "no fixture " << name;
  return text.str();
}

// The inventory behind the fixtures: switch dvs-51; host-21 with vmnic0 (uplink port 10), vmnic1
// (no uplink) and its VMkernel VM with vmk1 (port 12); host-22 with vmnic1 (uplink 15); vm-31
// (web-01) with NICs 4000 (port 11) and 4002 (port 14). All ports are dvs-51's.
struct FixtureInventory {
  Mox::Ptr<Ombrix::VI> vi = Ombrix::vIFactory("vi");

  FixtureInventory() {
    vi->dvsIs("dvs-51")->uuIdIs(kDvs51Uuid);
    auto h21 = vi->esxHostIs("host-21", 1);
    h21->hostNameIs("esx-01.example.test");
    h21->networkIdIs("networkSystem-21");
    uplink(h21, "vmnic0", 1, "10");
    h21->pnicIs("vmnic1", 2);
    auto kernel = vi->vmIs("host-21");
    kernel->vmNameIs("VMKernel");
    h21->vmIs(kernel);
    port(kernel->vnicIs("vmk1"), "12");
    auto h22 = vi->esxHostIs("host-22", 2);
    h22->hostNameIs("esx-02.example.test");
    h22->networkIdIs("networkSystem-22");
    uplink(h22, "vmnic1", 1, "15");
    auto vm = vi->vmIs("vm-31");
    vm->vmNameIs("web-01");
    port(vm->vnicIs("4000"), "11");
    port(vm->vnicIs("4002"), "14");
  }

  static void port(const Mox::Ptr<Ombrix::Vnic>& nic, const char* key) {
    nic->portKeyIs(key);
    nic->switchIdIs(kDvs51Uuid);
  }
  static Mox::Ptr<Ombrix::Pnic> uplink(const Mox::Ptr<Ombrix::EsxHost>& host, const char* device, Mox::U8 id,
                                       const char* key) {
    auto nic = host->pnicIs(device, id);
    nic->uplinkPortKeyIs(key);
    nic->switchIdIs(kDvs51Uuid);
    return nic;
  }

  Mox::Ptr<Ombrix::Vnic> vnic(const char* vm, const char* key) const { return vi->vm(vm)->vnic(key); }
  Mox::Ptr<Ombrix::Pnic> pnic(const char* host, const char* device) const { return vi->esxHost(host)->pnic(device); }
};

// Records, in order, the port state callbacks of one NIC (Vnic or Pnic): "operStatus", "linkStatus",
// "mtu", "stats", "counterRefreshTime".
template <class Nic>
class PortStateWatcher : public Nic::Notifiee {
 public:
  void onOperStatus() override { calls.push_back("operStatus"); }
  void onLinkStatus() override { calls.push_back("linkStatus"); }
  void onMtu() override { calls.push_back("mtu"); }
  void onStats() override { calls.push_back("stats"); }
  void onCounterRefreshTime() override { calls.push_back("counterRefreshTime"); }
  std::vector<std::string> calls;
};

template <class Nic>
Mox::Ptr<PortStateWatcher<Nic>> watchPortState(const Mox::Ptr<Nic>& nic) {
  return MoxTest::watch<PortStateWatcher<Nic>>(nic);
}

}  // namespace ombrix::test
