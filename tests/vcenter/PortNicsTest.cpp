// The NICs behind a distributed port key: link events and the switches of pending ports must come out
// exactly as a walk over every NIC of the inventory gives them (the first VM NIC in collection order,
// otherwise every uplink on the port), on random inventories and event pages, whoever writes the port
// keys (the processors, the setters, generic writes) and however NICs, VMs and hosts leave.

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "mox/MoxType.h"
#include "tests/support/Generic.h"
#include "tests/vcenter/HostTestSupport.h"
#include "tests/vcenter/VcenterTestSupport.h"
#include "vcenter/Events.h"
#include "vcenter/HostRemoval.h"
#include "vcenter/PortSwitches.h"
#include "vcenter/Session.h"
#include "vcenter/VmUpdates.h"
#include "vcenter/internal/PortNics.h"

namespace ombrix::test {
namespace {

using Interface::LinkStatus;
using Ombrix::EsxHost;
using Ombrix::Pnic;
using Ombrix::VI;
using Ombrix::Vm;
using Ombrix::Vnic;
using Statuses = std::map<const Mox::Entity*, LinkStatus>;

// The rules as a walk over every NIC, in collection order.
void walkLinkStatus(const VI& vi, const std::string& key, LinkStatus status, Statuses& out) {
  if (key.empty()) return;
  for (auto vm = vi.vmIteratorConst(); vm; ++vm) {
    for (auto nic = vm->vnicIteratorConst(); nic; ++nic) {
      if (nic->portKey() == key) {
        out[nic.ptr()] = status;
        return;
      }
    }
  }
  for (auto host = vi.esxHostIteratorConst(); host; ++host) {
    for (auto nic = host->pnicIteratorConst(); nic; ++nic) {
      if (nic->uplinkPortKey() == key) out[nic.ptr()] = status;
    }
  }
}

Ombrix::DvPortsBySwitch walkBySwitch(const VI& vi, const std::vector<std::string>& keys) {
  Ombrix::DvPortsBySwitch bySwitch;
  for (const std::string& key : keys) {
    // A NIC without a port key is on no port.
    if (key.empty()) continue;
    std::set<std::string> uuids;
    for (auto vm = vi.vmIteratorConst(); vm; ++vm) {
      for (auto nic = vm->vnicIteratorConst(); nic; ++nic) {
        if (nic->portKey() == key && !nic->switchId().empty()) uuids.insert(nic->switchId().str());
      }
    }
    for (auto host = vi.esxHostIteratorConst(); host; ++host) {
      for (auto nic = host->pnicIteratorConst(); nic; ++nic) {
        if (nic->uplinkPortKey() == key && !nic->switchId().empty()) uuids.insert(nic->switchId().str());
      }
    }
    std::set<std::string> switches;
    for (auto dvs = vi.dvsIteratorConst(); dvs; ++dvs) {
      if (uuids.count(dvs->uuId().str()) != 0) switches.insert(dvs->name().str());
    }
    // Only a single switch ties a key.
    if (switches.size() == 1) bySwitch[*switches.begin()].push_back(key);
  }
  return bySwitch;
}

// A write through the generic interface, by attribute name, as an outside generic client makes it.
void genericWrite(Mox::Entity& e, const char* attr, const std::string& value) {
  const Mox::Ptr<Mox::GenericIf> g = Mox::MoxType::genericIf(&e, false);
  g->attributeOp(Mox::GenericIf::AttributeOp(g->attributeId(attr), Mox::GenericIf::AttributeOp::opSet), nullptr,
                 MoxTest::str(value));
}

Statuses linkStatuses(const VI& vi) {
  Statuses s;
  for (auto vm = vi.vmIteratorConst(); vm; ++vm) {
    for (auto nic = vm->vnicIteratorConst(); nic; ++nic) s[nic.ptr()] = nic->linkStatus();
  }
  for (auto host = vi.esxHostIteratorConst(); host; ++host) {
    for (auto nic = host->pnicIteratorConst(); nic; ++nic) s[nic.ptr()] = nic->linkStatus();
  }
  return s;
}

class PortNicsTest : public HostFixture {
 protected:
  // A page of link events, newest first as the collector sends it.
  ns2__ObjectUpdate* page(const std::vector<std::pair<std::string, bool>>& events) {
    auto* array = make<ns2__ArrayOfEvent>(soap);
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
      if (it->second) {
        auto* e = make<ns2__DvsPortLinkUpEvent>(soap);
        e->portKey = it->first;
        array->Event.push_back(e);
      } else {
        auto* e = make<ns2__DvsPortLinkDownEvent>(soap);
        e->portKey = it->first;
        array->Event.push_back(e);
      }
    }
    UpdateSetBuilder b(soap, "2");
    b.object("modify", "EventHistoryCollector", "session[1]1").change("latestPage", array);
    return b.build()->filterSet[0]->objectSet[0];
  }
  // The NICs a link-down event on key reaches, each named owner/nic.
  std::vector<std::string> reached(const std::string& key) {
    resetLinks();
    Ombrix::processPortEvents(page({{key, false}}), vi);
    std::vector<std::string> names;
    for (auto vm = vi->vmIteratorConst(); vm; ++vm) {
      for (auto nic = vm->vnicIteratorConst(); nic; ++nic) {
        if (nic->linkStatus() == LinkStatus::linkDown) names.push_back(vm->name().str() + "/" + nic->name().str());
      }
    }
    for (auto host = vi->esxHostIteratorConst(); host; ++host) {
      for (auto nic = host->pnicIteratorConst(); nic; ++nic) {
        if (nic->linkStatus() == LinkStatus::linkDown) names.push_back(host->name().str() + "/" + nic->name().str());
      }
    }
    return names;
  }
  void resetLinks() {
    for (auto vm = vi->vmIterator(); vm; ++vm) {
      for (auto nic = vm->vnicIterator(); nic; ++nic) nic->linkStatusIs(LinkStatus::linkUp);
    }
    for (auto host = vi->esxHostIterator(); host; ++host) {
      for (auto nic = host->pnicIterator(); nic; ++nic) nic->linkStatusIs(LinkStatus::linkUp);
    }
  }

  // A VM update whose hardware has one card per {key, port} (no port: a standard network).
  void vmUpdate(const std::string& kind, const std::string& ref, const std::vector<std::pair<int, std::string>>& cards) {
    auto* hw = make<ns2__VirtualHardware>(soap);
    for (const auto& [key, port] : cards) {
      auto* card = make<ns2__VirtualVmxnet3>(soap);
      card->key = key;
      if (port.empty()) {
        auto* b = make<ns2__VirtualEthernetCardNetworkBackingInfo>(soap);
        b->deviceName = "VM Network";
        card->backing = b;
      } else {
        auto* b = make<ns2__VirtualEthernetCardDistributedVirtualPortBackingInfo>(soap);
        b->port = make<ns2__DistributedVirtualSwitchPortConnection>(soap);
        b->port->switchUuid = "uuid-dvs";
        b->port->portKey = text(soap, port);
        card->backing = b;
      }
      hw->device.cards.push_back(card);
    }
    UpdateSetBuilder b(soap, "1");
    b.object(kind, "VirtualMachine", ref);
    if (kind != "leave") b.change("config.hardware", hw);
    Ombrix::processVMUpdates(b.build()->filterSet[0]->objectSet[0], vi);
  }
  // A host update whose network has the uplinks {device, port} on one distributed switch.
  void hostUpdate(const std::string& kind, const std::string& ref, const std::vector<std::pair<std::string, std::string>>& uplinks) {
    ns2__HostNetworkInfo* n = network();
    for (const auto& [device, port] : uplinks) n->pnic.push_back(data.pnic(device, "0000:01:00.0", "00:50:56:00:00:01"));
    n->proxySwitch = {data.proxySwitch("uuid-dvs", "DVS0", uplinks, {})};
    apply(kind, ref, {{"config.network", n}});
  }
};

TEST_F(PortNicsTest, AnswersAsTheWalkWhoeverWritesTheInventory) {
  const std::vector<std::string> keys = {"", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"};
  const std::vector<std::string> uuids = {"", "u1", "u2", "u3"};
  vi->dvsIs("dvs-1")->uuIdIs("u1");
  vi->dvsIs("dvs-2")->uuIdIs("u2");
  vi->dvsIs("dvs-3")->uuIdIs("u2");
  // Another root with NICs on every key: none of them is ever an answer for vi.
  VI::Ptr other = Ombrix::vIFactory("other");
  for (const std::string& key : keys) {
    other->vmIs("vm-1")->vnicIs("4" + key)->portKeyIs(key);
    other->esxHostIs("host-1", 1)->pnicIs("vmnic" + key, 1)->uplinkPortKeyIs(key);
  }
  const Statuses otherStatuses = linkStatuses(*other);
  for (unsigned seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    auto anyKey = [&] { return keys[pick(keys.size())]; };
    // Out of the root but still held (by the host agent, say): their keys may still change.
    std::vector<Mox::Ptr<Mox::Entity>> held;
    auto hold = [&](Mox::Ptr<Mox::Entity> e) {
      if (!e) return;
      held.push_back(std::move(e));
      // Dropping the oldest destroys it, and its NICs with it unless held too.
      if (held.size() > 6) held.erase(held.begin());
    };
    // A key written by the setter or by a generic write.
    auto vnicKey = [&](Vnic& nic) {
      const std::string key = anyKey();
      if (pick(2)) nic.portKeyIs(key);
      else genericWrite(nic, "portKey", key);
    };
    auto uplinkKey = [&](Pnic& nic) {
      const std::string key = anyKey();
      if (pick(2)) nic.uplinkPortKeyIs(key);
      else genericWrite(nic, "uplinkPortKey", key);
    };
    auto vmNic = [&](const Vm::Ptr& vm) {
      Vnic::Ptr nic = vm->vnicIs("400" + std::to_string(pick(4)));
      vnicKey(*nic);
      nic->switchIdIs(uuids[pick(uuids.size())]);
    };
    auto nthVm = [&]() -> Vm::Ptr {
      std::vector<Vm::Ptr> all;
      for (auto it = vi->vmIterator(); it; ++it) all.push_back(Vm::Ptr(it.ptr()));
      return all.empty() ? nullptr : all[pick(all.size())];
    };
    auto nthHost = [&]() -> EsxHost::Ptr {
      std::vector<EsxHost::Ptr> all;
      for (auto it = vi->esxHostIterator(); it; ++it) all.push_back(EsxHost::Ptr(it.ptr()));
      return all.empty() ? nullptr : all[pick(all.size())];
    };
    for (int round = 0; round < 80; ++round) {
      switch (pick(10)) {
        case 0:
        case 1: {  // a VM enters or changes a NIC
          Vm::Ptr vm = vi->vmIs("vm-" + std::to_string(pick(40)));
          vmNic(vm);
          break;
        }
        case 2: {  // a host enters or changes an uplink (with its VMkernel VM and NIC, and a NIC of its own)
          const std::string ref = "host-" + std::to_string(pick(6));
          EsxHost::Ptr host = vi->esxHost(ref);
          if (!host) host = vi->esxHostIs(ref, Ombrix::getHostId());
          if (!host->vm()) host->vmIs(vi->vmIs(ref));
          Pnic::Ptr nic = host->pnicIs("vmnic" + std::to_string(pick(4)), 1);
          uplinkKey(*nic);
          nic->switchIdIs(uuids[pick(uuids.size())]);
          vmNic(host->vm());
          vnicKey(*host->vnicIs("vmk" + std::to_string(pick(2))));
          break;
        }
        case 3:  // the processors remove a VM, or sweep NICs of one
          if (Vm::Ptr vm = nthVm(); vm && pick(2) && !vi->esxHost(vm->name())) {
            Ombrix::delVM(vm, vi);
          } else if (vm) {  // one NIC leaves with the sweep of the inactive ones
            bool first = true;
            for (auto nic = vm->vnicIterator(); nic; ++nic) nic->activeIs(!std::exchange(first, false) || pick(2));
            Ombrix::delVNics(vm, vi, true);
          }
          break;
        case 4:  // the processors remove a host, or sweep its NICs
          if (EsxHost::Ptr host = nthHost(); host && pick(2)) {
            Ombrix::delHost(host, vi);
          } else if (host) {
            for (auto nic = host->pnicIterator(); nic; ++nic) nic->activeIs(pick(2) != 0);
            if (host->vm()) {
              for (auto nic = host->vm()->vnicIterator(); nic; ++nic) nic->activeIs(pick(2) != 0);
            }
            Ombrix::delNics(host, vi, true);
          }
          break;
        case 5:  // a VM or a NIC of one leaves outside the processors, held or not
          if (Vm::Ptr vm = nthVm()) {
            switch (pick(8)) {
              case 0: vi->vmDelAll(); break;
              case 1: vm->vnicDelAll(); break;
              case 2:
              case 3: hold(vi->vmDel(vm->name())); break;
              default: {
                Vnic::Ptr nic = vm->vnic("400" + std::to_string(pick(4)));
                if (nic) nic = vm->vnicDel(nic->name());
                if (pick(2)) hold(nic);
                break;
              }
            }
          }
          break;
        case 6:  // a host or an uplink leaves outside the processors, held or not
          if (EsxHost::Ptr host = nthHost()) {
            switch (pick(6)) {
              case 0: vi->esxHostDelAll(); break;
              case 1: host->pnicDelAll(); break;
              case 2: hold(vi->esxHostDel(host->name())); break;
              default: hold(host->pnicDel("vmnic" + std::to_string(pick(4)))); break;
            }
          }
          break;
        case 7:  // what is held changes its keys
          for (const Mox::Ptr<Mox::Entity>& e : held) {
            if (auto* nic = dynamic_cast<Vnic*>(e.ptr())) vnicKey(*nic);
            if (auto* nic = dynamic_cast<Pnic*>(e.ptr())) uplinkKey(*nic);
            if (auto* vm = dynamic_cast<Vm*>(e.ptr())) vmNic(Vm::Ptr(vm));
            if (auto* host = dynamic_cast<EsxHost*>(e.ptr())) {
              for (auto nic = host->pnicIterator(); nic; ++nic) uplinkKey(*nic);
            }
          }
          break;
        default: {  // a page of events, and the switches of some pending ports
          std::vector<std::pair<std::string, bool>> events;
          for (int i = 0; i < 12; ++i) events.emplace_back(pick(6) == 0 ? "99" : anyKey(), pick(2) != 0);
          Statuses expected = linkStatuses(*vi);
          for (const auto& [key, up] : events) {
            walkLinkStatus(*vi, key, up ? LinkStatus::linkUp : LinkStatus::linkDown, expected);
          }
          Ombrix::processPortEvents(page(events), vi);
          ASSERT_EQ(linkStatuses(*vi), expected) << "round " << round;
          const std::vector<std::string> pending = {anyKey(), anyKey(), anyKey(), "99"};
          std::vector<Ombrix::UnresolvedPort> unresolved;
          ASSERT_EQ(Ombrix::dvPortsBySwitch(*vi, pending, {}, &unresolved), walkBySwitch(*vi, pending)) << "round " << round;
          break;
        }
      }
    }
    ASSERT_EQ(linkStatuses(*other), otherStatuses);
    vi->vmDelAll();
    vi->esxHostDelAll();
    held.clear();
    Ombrix::freeAllHostIds();
  }
}

TEST_F(PortNicsTest, FollowsTheProcessorsThroughKeyChangesAndRemovals) {
  vmUpdate("enter", "vm-1", {{4000, "7"}, {4001, ""}});
  hostUpdate("enter", "host-1", {{"vmnic0", "7"}, {"vmnic1", "20"}});
  EXPECT_EQ(reached("7"), (std::vector<std::string>{"vm-1/4000"}));
  EXPECT_EQ(reached("20"), (std::vector<std::string>{"host-1/vmnic1"}));

  // The card moves to port 8: port 7 is the uplink's alone now.
  vmUpdate("modify", "vm-1", {{4000, "8"}, {4001, ""}});
  EXPECT_EQ(reached("7"), (std::vector<std::string>{"host-1/vmnic0"}));
  EXPECT_EQ(reached("8"), (std::vector<std::string>{"vm-1/4000"}));
  // A standard network takes the card off its port; the card that leaves the hardware goes too.
  vmUpdate("modify", "vm-1", {{4000, ""}});
  EXPECT_TRUE(reached("8").empty());
  vmUpdate("modify", "vm-1", {{4001, "8"}});
  EXPECT_EQ(reached("8"), (std::vector<std::string>{"vm-1/4001"}));

  // The uplink's key changes, then the host leaves.
  hostUpdate("modify", "host-1", {{"vmnic0", "21"}, {"vmnic1", "20"}});
  EXPECT_TRUE(reached("7").empty());
  EXPECT_EQ(reached("21"), (std::vector<std::string>{"host-1/vmnic0"}));
  hostUpdate("modify", "host-1", {{"vmnic1", "21"}});
  EXPECT_EQ(reached("21"), (std::vector<std::string>{"host-1/vmnic1"}));
  apply("leave", "host-1");
  EXPECT_TRUE(reached("21").empty());

  vmUpdate("leave", "vm-1", {});
  EXPECT_TRUE(reached("8").empty());
}

TEST_F(PortNicsTest, TheCleanUpBeforeAConnectEmptiesTheIndexAndTheNextSetFillsIt) {
  StateMachineParts parts;
  parts.vi = vi;
  auto sm = parts.make("UpdateThread");
  vmUpdate("enter", "vm-1", {{4000, "7"}});
  hostUpdate("enter", "host-1", {{"vmnic0", "20"}});
  Ombrix::cleanUp(sm);
  EXPECT_TRUE(reached("7").empty());
  EXPECT_TRUE(reached("20").empty());

  vmUpdate("enter", "vm-2", {{4000, "7"}});
  hostUpdate("enter", "host-2", {{"vmnic0", "20"}});
  EXPECT_EQ(reached("7"), (std::vector<std::string>{"vm-2/4000"}));
  EXPECT_EQ(reached("20"), (std::vector<std::string>{"host-2/vmnic0"}));
}

// Each way a port key reaches the inventory or leaves it outside the processors, one at a time.
TEST_F(PortNicsTest, FollowsEveryWriterAndEveryRemoval) {
  using Names = std::vector<std::string>;
  // The answers for key: owner/nic, "-" for an owner out of the root.
  auto answers = [&](const std::string& key) {
    Names names;
    auto add = [&](const Mox::Entity& nic) {
      const Mox::Entity* owner = nic.parent();
      names.push_back((owner && owner->parent() == vi.ptr() ? owner->name().str() : "-") + "/" + nic.name().str());
    };
    Ombrix::internal::PortNicsFound found = Ombrix::internal::portNics(*vi, key);
    for (const Vnic::Ptr& nic : found.vnics) add(*nic);
    for (const Pnic::Ptr& nic : found.uplinks) add(*nic);
    return names;
  };
  Vm::Ptr vm = vi->vmIs("vm-1");
  vm->vnicIs("4000")->portKeyIs("7");
  EXPECT_EQ(reached("7"), (Names{"vm-1/4000"}));
  // A NIC made after the first lookup, written generically; uplinks both ways.
  genericWrite(*vm->vnicIs("4001"), "portKey", "8");
  EsxHost::Ptr host = vi->esxHostIs("host-1", 1);
  genericWrite(*host->pnicIs("vmnic0", 1), "uplinkPortKey", "7");
  host->pnicIs("vmnic1", 2)->uplinkPortKeyIs("9");
  // A host's own VMkernel NIC is never looked at, nor a NIC of another root.
  host->vnicIs("vmk0")->portKeyIs("9");
  VI::Ptr other = Ombrix::vIFactory("other");
  other->vmIs("vm-1")->vnicIs("4002")->portKeyIs("9");
  EXPECT_EQ(answers("8"), (Names{"vm-1/4001"}));
  EXPECT_EQ(answers("7"), (Names{"vm-1/4000", "host-1/vmnic0"}));
  EXPECT_EQ(reached("9"), (Names{"host-1/vmnic1"}));
  EXPECT_EQ(answers("9"), (Names{"host-1/vmnic1"}));

  // A NIC that leaves its VM is no answer, whatever its key becomes while someone holds it.
  Vnic::Ptr gone = vm->vnicDel("4000");
  EXPECT_EQ(reached("7"), (Names{"host-1/vmnic0"}));
  gone->portKeyIs("8");
  EXPECT_EQ(answers("8"), (Names{"vm-1/4001"}));
  // A VM that leaves the root takes its NICs along; held, and changed, they are still none.
  Vm::Ptr held = vi->vmDel("vm-1");
  held->vnic("4001")->portKeyIs("10");
  EXPECT_TRUE(answers("8").empty());
  EXPECT_TRUE(answers("10").empty());
  // Destroyed, they leave the index; a new VM of the same name and NIC names is found.
  held = nullptr;
  gone = nullptr;
  vi->vmIs("vm-1")->vnicIs("4001")->portKeyIs("10");
  EXPECT_EQ(answers("10"), (Names{"vm-1/4001"}));
  vi->vmIs("vm-2")->vnicIs("4000")->portKeyIs("11");
  vi->vmDelAll();
  EXPECT_TRUE(answers("10").empty());
  EXPECT_TRUE(answers("11").empty());

  // Uplinks: one leaves, then all of a host, then the host; the root's hosts all at once.
  host->pnicDel("vmnic1");
  EXPECT_TRUE(answers("9").empty());
  host->pnicDelAll();
  EXPECT_TRUE(answers("7").empty());
  host->pnicIs("vmnic0", 1)->uplinkPortKeyIs("7");
  EXPECT_EQ(answers("7"), (Names{"host-1/vmnic0"}));
  vi->esxHostDel("host-1");
  EXPECT_TRUE(answers("7").empty());
  vi->esxHostIs("host-2", 2)->pnicIs("vmnic0", 1)->uplinkPortKeyIs("7");
  EXPECT_EQ(answers("7"), (Names{"host-2/vmnic0"}));
  vi->esxHostDelAll();
  EXPECT_TRUE(answers("7").empty());
  // The key taken off a NIC: no answer either.
  vi->vmIs("vm-3")->vnicIs("4000")->portKeyIs("12");
  vi->vm("vm-3")->vnic("4000")->portKeyIs("");
  EXPECT_TRUE(answers("12").empty());
}

}  // namespace
}  // namespace ombrix::test
