// The port state of a FetchDVPorts reply written into the inventory's NICs.

#include <gtest/gtest.h>

#include "mox/ActivityLock.h"
#include "mox/Clock.h"
#include "tests/vcenter/PortTestSupport.h"
#include "tests/vim25/VimTestObjects.h"
#include "vcenter/PortCounters.h"
#include "vim25/VimBinding.h"

namespace ombrix::test {
namespace {

using Interface::IntfOperStatus;
using Interface::IntfStatistics;
using Interface::LinkStatus;

// The counters of port K in FetchDVPorts.xml: vim25 counter i (schema order, from 1) is K*100+i, and
// on port 10 the byte counters are 5000000000+i.
IntfStatistics fixtureStats(Mox::U64 k) {
  const Mox::U64 p = k * 100;
  // Port 10 takes byte counters above 4294967295, the largest 32-bit value, so a counter cut to 32
  // bits anywhere on the way to the NIC fails the comparison.
  const Mox::U64 b = k == 10 ? 5000000000ULL : p;
  IntfStatistics s;
  s.outUcastPktsIs(p + 6);
  s.outMcastPktsIs(p + 2);
  s.outBcastPktsIs(p + 10);
  s.inUcastPktsIs(p + 5);
  s.inMcastPktsIs(p + 1);
  s.inBcastPktsIs(p + 9);
  // The octet totals each add up three byte counters, which is why the base counts three times.
  // For port 11, b is 1100, so the sum is 3300 + 24 = 3324 out and 3300 + 21 = 3321 in.
  s.outOctetsIs(3 * b + 8 + 4 + 12);
  s.inOctetsIs(3 * b + 7 + 3 + 11);
  s.inDiscardsIs(p + 13);
  s.inErrorsIs(p + 15);
  s.outDiscardsIs(p + 14);
  s.outErrorsIs(p + 16);
  return s;
}

// Each test gets a fresh inventory and its own binding. Members initialise in declaration order,
// so binding must stay above soap, which is taken from it.
class PortCountersTest : public ::testing::Test {
 protected:
  // A failed decode is only recorded here, because a fatal gtest assertion cannot be used in a
  // function that returns a value. Callers therefore assert that the result is not null before
  // they use it.
  _ns2__FetchDVPortsResponse* reply(const std::string& fixture) {
    auto* r = decode<_ns2__FetchDVPortsResponse>(soap, vimFixture(fixture));
    EXPECT_NE(r, nullptr) << "error " << soap->error;
    return r;
  }

  VimBinding binding;
  struct soap* soap = binding.context();
  FixtureInventory inv;
};

// A copy of the values an update may write to a NIC. The refresh time is reduced to a flag because
// its value depends on the clock.
struct NicState {
  IntfOperStatus oper;
  LinkStatus link;
  Mox::U32 mtu;
  IntfStatistics stats;
  bool refreshed;
};

template <class Nic>
NicState stateOf(const Nic& nic) {
  return {nic.operStatus(), nic.linkStatus(), nic.mtu(), nic.stats(), nic.counterRefreshTime() != 0.0};
}

TEST_F(PortCountersTest, EveryConnecteeKindReachesItsNic) {
  // Port 16's connected entity has no type: the NIC it names must stay as it is.
  inv.vi->vmIs("vm-32")->vnicIs("4000");
  auto* r = reply("FetchDVPorts.xml");
  ASSERT_NE(r, nullptr);
  // Rows that expect an untouched NIC would also pass if the decoder had dropped their port, so
  // the size is checked first.
  ASSERT_EQ(r->returnval.size(), 8u);
  Ombrix::updateCounters(inv.vi, *r);

  const IntfOperStatus up = IntfOperStatus::intfOperUp;
  const IntfOperStatus blocked = IntfOperStatus::intfOperDown;
  struct Row {
    const char* port;
    NicState actual;
    NicState expected;
  };
  // The actual states are copied as the table is built, so it has to come after the update.
  // Blocking wins over the link: port 11 reports its link up, yet both statuses go down. Port 12
  // is down without being blocked, so only its link changes. Port 14 has no state, so its link
  // stays unknown although it is blocked.
  const Row rows[] = {
      {"10 pnic, link up, MTU 1500",
       stateOf(*inv.pnic("host-21", "vmnic0")),
       {up, LinkStatus::linkUp, 1500, fixtureStats(10), true}},
      {"11 vmVnic, blocked while up",
       stateOf(*inv.vnic("vm-31", "4000")),
       {blocked, LinkStatus::linkDown, 9000, fixtureStats(11), true}},
      {"12 VMkernel NIC through proxyHost, down",
       stateOf(*inv.vnic("host-21", "vmk1")),
       {up, LinkStatus::linkDown, 0, fixtureStats(12), true}},
      {"14 blocked without state",
       stateOf(*inv.vnic("vm-31", "4002")),
       {blocked, LinkStatus::linkStatusUnknown, 0, IntfStatistics(), false}},
      {"15 statistics only",
       stateOf(*inv.pnic("host-22", "vmnic1")),
       {up, LinkStatus::linkStatusUnknown, 0, fixtureStats(15), true}},
      {"16 untyped connected entity",
       stateOf(*inv.vnic("vm-32", "4000")),
       {up, LinkStatus::linkStatusUnknown, 0, IntfStatistics(), false}},
      {"vmnic1 of host-21, on no port",
       stateOf(*inv.pnic("host-21", "vmnic1")),
       {up, LinkStatus::linkStatusUnknown, 0, IntfStatistics(), false}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.port);
    EXPECT_EQ(row.actual.oper, row.expected.oper);
    EXPECT_EQ(row.actual.link, row.expected.link);
    EXPECT_EQ(row.actual.mtu, row.expected.mtu);
    EXPECT_EQ(row.actual.stats, row.expected.stats);
    EXPECT_EQ(row.actual.refreshed, row.expected.refreshed);
  }
  // One clock reading for the whole reply.
  const double t = inv.pnic("host-21", "vmnic0")->counterRefreshTime();
  EXPECT_EQ(inv.vnic("vm-31", "4000")->counterRefreshTime(), t);
  EXPECT_EQ(inv.pnic("host-22", "vmnic1")->counterRefreshTime(), t);
  // Nothing is created for ports the inventory does not know (port 17 names host-99).
  EXPECT_FALSE(inv.vi->esxHost("host-99"));
}

TEST_F(PortCountersTest, SettersRunInOrderAndOnlyOnChange) {
  auto* r = reply("FetchDVPorts.xml");
  ASSERT_NE(r, nullptr);
  // The watchers have to be attached before the update, since they record the calls as they
  // happen.
  auto vnic = watchPortState(inv.vnic("vm-31", "4000"));
  auto pnic = watchPortState(inv.pnic("host-21", "vmnic0"));
  Ombrix::updateCounters(inv.vi, *r);
  EXPECT_EQ(vnic->calls, (std::vector<std::string>{"operStatus", "linkStatus", "mtu", "stats", "counterRefreshTime"}));
  // Not blocked: operStatus is not written.
  EXPECT_EQ(pnic->calls, (std::vector<std::string>{"linkStatus", "mtu", "stats", "counterRefreshTime"}));

  // The same reply again changes only the refresh time.
  vnic->calls.clear();
  // Waits for the clock to move on. With an equal reading the refresh time would not change
  // either, and the expected call would be missing.
  while (Mox::now() == inv.vnic("vm-31", "4000")->counterRefreshTime()) {
  }
  Ombrix::updateCounters(inv.vi, *r);
  EXPECT_EQ(vnic->calls, (std::vector<std::string>{"counterRefreshTime"}));
}

// A hand-built port of vm-31's NIC 4000 with runtime information.
ns2__DistributedVirtualPort* vnicPort(struct soap* soap, bool* blockedValue, bool linkUp) {
  auto* port = make<ns2__DistributedVirtualPort>(soap);
  port->key = "11";
  // Null leaves out the whole config, so the port says nothing about blocking, which differs from
  // an explicit false.
  if (blockedValue != nullptr) {
    port->config = make<ns2__DVPortConfigInfo>(soap);
    port->config->setting = make<ns2__DVPortSetting>(soap);
    port->config->setting->blocked = make<ns2__BoolPolicy>(soap);
    // The pointer itself is stored, so the caller's bool has to outlive every use of the port.
    port->config->setting->blocked->value = blockedValue;
  }
  port->connectee = make<ns2__DistributedVirtualSwitchPortConnectee>(soap);
  port->connectee->connectedEntity = ref(soap, "VirtualMachine", "vm-31");
  port->connectee->nicKey = text(soap, "4000");
  port->connectee->type = text(soap, "vmVnic");
  port->state = make<ns2__DVPortState>(soap);
  port->state->runtimeInfo = make<ns2__DVPortStatus>(soap);
  port->state->runtimeInfo->linkUp = linkUp;
  return port;
}

TEST_F(PortCountersTest, UnblockedPortKeepsItsOperStatusAndItsLinkFollowsAgain) {
  bool yes = true;
  bool no = false;
  _ns2__FetchDVPortsResponse r;
  r.returnval = {vnicPort(soap, &yes, true)};
  Ombrix::updateCounters(inv.vi, r);
  auto nic = inv.vnic("vm-31", "4000");
  EXPECT_EQ(nic->operStatus(), IntfOperStatus::intfOperDown);
  // The port reports linkUp as true, but being blocked takes the link down as well.
  EXPECT_EQ(nic->linkStatus(), LinkStatus::linkDown);

  r.returnval = {vnicPort(soap, &no, true)};
  Ombrix::updateCounters(inv.vi, r);
  // An unblocked port does not write the operational status, so the down from the first reply
  // remains while the link follows the runtime information again.
  EXPECT_EQ(nic->operStatus(), IntfOperStatus::intfOperDown);
  EXPECT_EQ(nic->linkStatus(), LinkStatus::linkUp);
  // The runtime information without statistics leaves the counters alone.
  EXPECT_EQ(nic->counterRefreshTime(), 0.0);
}

TEST_F(PortCountersTest, UnmatchedPortsAreSkippedAndTheRestApplied) {
  // A pnic of a host that is not in the inventory, then a pnic whose NIC is not, then vm-31's 4000.
  auto* unknownHost = vnicPort(soap, nullptr, true);
  unknownHost->connectee->connectedEntity = ref(soap, "HostSystem", "host-99");
  unknownHost->connectee->type = text(soap, "pnic");
  auto* unknownNic = vnicPort(soap, nullptr, true);
  unknownNic->connectee->connectedEntity = ref(soap, "HostSystem", "host-21");
  unknownNic->connectee->type = text(soap, "pnic");
  unknownNic->connectee->nicKey = text(soap, "vmnic7");
  auto* withoutNicKey = vnicPort(soap, nullptr, true);
  withoutNicKey->connectee->nicKey = nullptr;
  // This type is neither pnic nor vmVnic and the port carries no proxy host, so the VM named as
  // connected entity is not used in its place.
  auto* otherTypeWithoutProxy = vnicPort(soap, nullptr, true);
  otherTypeWithoutProxy->connectee->type = text(soap, "hostVmknic");
  _ns2__FetchDVPortsResponse r;
  // The valid port comes last, after a null entry too, so an update that stopped at an earlier
  // entry would not reach it.
  r.returnval = {unknownHost, unknownNic, withoutNicKey, otherTypeWithoutProxy, nullptr, vnicPort(soap, nullptr, true)};
  Ombrix::updateCounters(inv.vi, r);
  EXPECT_EQ(inv.vnic("vm-31", "4000")->linkStatus(), LinkStatus::linkUp);
  // A known host with an unknown NIC key must not fall back to another of its uplinks.
  EXPECT_EQ(inv.pnic("host-21", "vmnic0")->linkStatus(), LinkStatus::linkStatusUnknown);
  EXPECT_FALSE(inv.vi->esxHost("host-99"));
  EXPECT_FALSE(inv.vi->esxHost("host-21")->pnic("vmnic7"));
}

TEST_F(PortCountersTest, WorksInsideALockedSection) {
  auto* r = reply("FetchDVPorts.xml");
  ASSERT_NE(r, nullptr);
  // Taken after decoding and held to the end of the test, so the update runs while its caller
  // already owns the lock and must neither block on it nor depend on taking it first.
  Mox::ActivityLockAnchor lock;
  Ombrix::updateCounters(inv.vi, *r);
  EXPECT_EQ(inv.pnic("host-21", "vmnic0")->mtu(), 1500u);
}

}  // namespace
}  // namespace ombrix::test
