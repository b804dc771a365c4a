/*
 * Builds vim25 host objects by hand and feeds them to the host update code against an inventory
 * that starts empty. HostData makes the pieces in the fixture's gSOAP context; a test links them
 * into a network info and hands it to apply(), which wraps it in an update set and calls
 * processHostUpdates on the inventory root. The context owns the objects, so tests free nothing
 * themselves. Around each test the fixture holds the activity lock, resets the global host ids and
 * collects traces, while watch() attaches reactors that record callbacks.
 */
#pragma once
// Hand-built vim25 host data for the host processor's tests, and a fixture with an empty inventory.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "inventory/Inventory.h"
#include "mox/ActivityLock.h"
#include "mox/Trace.h"
#include "tests/vim25/VimTestObjects.h"
#include "vim25/VimBinding.h"
#include "vcenter/HostIds.h"
#include "vcenter/HostUpdates.h"

namespace ombrix::test {

// The parts of a HostNetworkInfo, built in one gSOAP context.
class HostData {
 public:
  // The context is borrowed, neither created nor freed here, so the objects are usable only until
  // its owner destroys it.
  explicit HostData(struct soap* soap) : soap_(soap) {}

  ns2__PhysicalNic* pnic(const std::string& device, const std::string& pci, const std::string& mac,
                         std::optional<int> speedMb = 1000, bool fullDuplex = true) const {
    auto* p = make<ns2__PhysicalNic>(soap_);
    p->device = device;
    p->pci = pci;
    p->mac = mac;
    // Without a speed linkSpeed stays null, which is how a link that is down looks; fullDuplex is
    // then ignored.
    if (speedMb) {
      p->linkSpeed = make<ns2__PhysicalNicLinkInfo>(soap_);
      p->linkSpeed->speedMb = *speedMb;
      p->linkSpeed->duplex = fullDuplex;
    }
    return p;
  }

  // A standard switch; with bondNics its bridge is a bond bridge over those NICs.
  ns2__HostVirtualSwitch* vswitch(const std::string& name, const std::string& key, std::vector<std::string> bondNics,
                                  std::optional<int> mtu = std::nullopt) const {
    auto* s = make<ns2__HostVirtualSwitch>(soap_);
    s->name = name;
    s->key = key;
    // The MTU is held by pointer, so a null means that none was given, which is different from 0.
    if (mtu) s->mtu = integer(*mtu);
    s->spec = make<ns2__HostVirtualSwitchSpec>(soap_);
    auto* bond = make<ns2__HostVirtualSwitchBondBridge>(soap_);
    bond->nicDevice = std::move(bondNics);
    s->spec->bridge = bond;
    return s;
  }

  // A distributed switch on the host: uplinks {pnic device, uplink port key}, ports {key, name}.
  ns2__HostProxySwitch* proxySwitch(const std::string& uuid, const std::string& name,
                                    const std::vector<std::pair<std::string, std::string>>& uplinks,
                                    const std::vector<std::pair<std::string, std::string>>& ports,
                                    std::optional<int> mtu = std::nullopt) const {
    auto* ps = make<ns2__HostProxySwitch>(soap_);
    ps->dvsUuid = uuid;
    ps->dvsName = name;
    if (mtu) ps->mtu = integer(*mtu);
    // Ports and uplinks are filled independently and not checked against each other, so a test can
    // give an uplink a port key that has no entry in the port list.
    for (const auto& [key, value] : ports) {
      auto* kv = make<ns2__KeyValue>(soap_);
      kv->key = key;
      kv->value = value;
      ps->uplinkPort.push_back(kv);
    }
    auto* backing = make<ns2__DistributedVirtualSwitchHostMemberPnicBacking>(soap_);
    for (const auto& [device, portKey] : uplinks) {
      auto* s = make<ns2__DistributedVirtualSwitchHostMemberPnicSpec>(soap_);
      s->pnicDevice = device;
      s->uplinkPortKey = text(soap_, portKey);
      backing->pnicSpec.push_back(s);
    }
    ps->spec = make<ns2__HostProxySwitchSpec>(soap_);
    ps->spec->backing = backing;
    return ps;
  }

  ns2__HostPortGroup* portGroup(const std::string& key, const std::string& vswitchKey, const std::string& name,
                                int vlan) const {
    auto* g = portGroupWithoutSpec(key, vswitchKey);
    g->spec = make<ns2__HostPortGroupSpec>(soap_);
    g->spec->name = name;
    g->spec->vlanId = vlan;
    return g;
  }
  ns2__HostPortGroup* portGroupWithoutSpec(const std::string& key, const std::string& vswitchKey) const {
    auto* g = make<ns2__HostPortGroup>(soap_);
    g->key = text(soap_, key);
    g->vswitch = text(soap_, vswitchKey);
    return g;
  }

  // A VMkernel NIC on a standard port group; address and mask are set when given.
  ns2__HostVirtualNic* vnic(const std::string& device, const std::string& portgroup,
                            std::optional<std::string> address = std::nullopt,
                            std::optional<std::string> mask = std::nullopt) const {
    auto* v = make<ns2__HostVirtualNic>(soap_);
    v->device = device;
    v->key = "key-vim.host.VirtualNic-" + device;
    v->portgroup = portgroup;
    v->spec = make<ns2__HostVirtualNicSpec>(soap_);
    // The ip block exists even when neither value is given, so a missing address or mask shows up
    // as a null pointer inside it.
    v->spec->ip = make<ns2__HostIpConfig>(soap_);
    if (address) v->spec->ip->ipAddress = text(soap_, *address);
    if (mask) v->spec->ip->subnetMask = text(soap_, *mask);
    return v;
  }
  // Puts v on a distributed port.
  void dvPort(ns2__HostVirtualNic* v, const std::string& switchUuid, std::optional<std::string> portKey,
              std::optional<std::string> portgroupKey) const {
    // Needs v->spec, which vnic() creates. The NIC's standard port group name is left in place, so
    // both are present afterwards.
    auto* c = make<ns2__DistributedVirtualSwitchPortConnection>(soap_);
    c->switchUuid = switchUuid;
    if (portKey) c->portKey = text(soap_, *portKey);
    if (portgroupKey) c->portgroupKey = text(soap_, *portgroupKey);
    v->spec->distributedVirtualPort = c;
  }

  ns2__HostHardwareInfo* hardware(const std::vector<std::pair<std::string, std::string>>& pciNames) const {
    auto* hw = make<ns2__HostHardwareInfo>(soap_);
    for (const auto& [id, names] : pciNames) {
      auto* d = make<ns2__HostPciDevice>(soap_);
      d->id = id;
      // Each string is split at its first slash: "A/B" gives vendor A and device B. Without a
      // slash, find returns npos, and npos + 1 wraps to 0, so both fields receive the whole
      // string.
      d->vendorName = names.substr(0, names.find('/'));
      d->deviceName = names.substr(names.find('/') + 1);
      hw->pciDevice.push_back(d);
    }
    return hw;
  }

  int* integer(int v) const {
    // Memory from soap_malloc belongs to the context and goes with soap_end, so the pointer must
    // not be deleted.
    int* p = static_cast<int*>(soap_malloc(soap_, sizeof(int)));
    *p = v;
    return p;
  }

 private:
  struct soap* soap_;
};

// Registers a new reactor R on notifier, weak as the agent's adapters are.
template <class R, class T>
Mox::Ptr<R> watch(const Mox::Ptr<T>& notifier) {
  // Changes made before this call raise no callback on the new reactor, so tests attach it after
  // the setup they do not want counted.
  auto r = Mox::makePtr<R>();
  r->isRegisteredNotifieeIs(true);
  r->notifierIs(notifier);
  r->isWeakReferenceIs(true);
  return r;
}

// An empty inventory root, a gSOAP context for the vim25 data, the activity lock held as by the
// update loop, the host-id table fresh, and the "Ombrix" traces collected.
class HostFixture : public ::testing::Test {
 protected:
  // The namespace table lives with VimBinding (vim25/VimBinding.cpp).
  HostFixture() : soap(soap_new()), data(soap), vi(Ombrix::vIFactory(Mox::Name("vi"))) {
    soap_set_namespaces(soap, namespaces);
  }
  ~HostFixture() override {
    // The order matters: first the C++ objects managed by the context, then its remaining data,
    // and the context itself last.
    soap_destroy(soap);
    soap_end(soap);
    soap_free(soap);
  }
  void SetUp() override {
    // Held through the test body and released as the last step of TearDown, so tests can call the
    // update code directly.
    lock = std::make_unique<Mox::ActivityLockAnchor>();
    Ombrix::freeAllHostIds();
    Mox::traceConfigIs("Ombrix=all");
    Mox::traceSinkIs([this](const Mox::TraceRecord& r) { traces.emplace_back(r.level, std::string(r.text)); });
  }
  void TearDown() override {
    // The sink captures this fixture, so it must be removed before the fixture is destroyed, or a
    // later trace would write into a dead vector.
    Mox::traceSinkIs({});
    Mox::traceConfigIs("Ombrix=off");
    Ombrix::freeAllHostIds();
    lock.reset();
  }

  // Applies one object update of type "HostSystem" with the given changes.
  void apply(const std::string& kind, const std::string& host,
             const std::vector<std::pair<std::string, xsd__anyType*>>& changes = {}) {
    UpdateSetBuilder b(soap, "1");
    b.object(kind, "HostSystem", host);
    for (const auto& [name, val] : changes) b.change(name, val);
    // The builder produces a whole update set, but the host processor takes a single object
    // update, so the only one is picked out.
    Ombrix::processHostUpdates(b.build()->filterSet[0]->objectSet[0], vi);
  }

  ns2__HostNetworkInfo* network() const { return make<ns2__HostNetworkInfo>(soap); }

  bool traced(int level, const std::string& text) const {
    for (const auto& [l, t] : traces) {
      if (l == level && t == text) return true;
    }
    return false;
  }
  bool tracedStartingWith(int level, const std::string& prefix) const {
    for (const auto& [l, t] : traces) {
      // A backward search starting at position 0 can match only there, which makes this a prefix
      // test.
      if (l == level && t.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }
  bool tracedAtLevel0Containing(const std::string& part) const {
    for (const auto& [l, t] : traces) {
      if (l == 0 && t.find(part) != std::string::npos) return true;
    }
    return false;
  }

  // Declared before data because members are initialised in declaration order and data is built
  // from this pointer.
  struct soap* soap;
  HostData data;
  Ombrix::VI::Ptr vi;
  std::unique_ptr<Mox::ActivityLockAnchor> lock;
  std::vector<std::pair<int, std::string>> traces;
};

}  // namespace ombrix::test
