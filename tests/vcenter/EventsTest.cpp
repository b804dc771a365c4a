// The event collector's pages: vMotion progress of VMs and the link state of NICs on distributed
// ports, from hand-built events.

#include <gtest/gtest.h>

#include "mox/ActivityLock.h"
#include "tests/vcenter/PortTestSupport.h"
#include "tests/vcenter/VcenterTestSupport.h"
#include "tests/vim25/VimTestObjects.h"
#include "vcenter/Events.h"
#include "vim25/VimBinding.h"

namespace ombrix::test {
namespace {

using Interface::LinkStatus;
using Strings = std::vector<std::string>;

// Each test builds events in the fixture's soap context, sends them through apply() as a collector
// change, and reads the outcome from the inventory and the recorder.
class EventsTest : public ::testing::Test {
 public:
  // A null ref leaves the argument with a name but no host reference.
  ns2__HostEventArgument* hostArg(const char* name, const char* ref) {
    auto* a = make<ns2__HostEventArgument>(soap);
    a->name = name;
    a->host = ref ? ombrix::test::ref(soap, "HostSystem", ref) : nullptr;
    return a;
  }
  template <class E>
  E* vmEvent(const char* vm) {
    auto* e = make<E>(soap);
    e->vm = make<ns2__VmEventArgument>(soap);
    // The expected log lines say web-01, so a VM name taken from the event instead of the
    // inventory would fail the tests.
    e->vm->name = "ignored";
    e->vm->vm = ref(soap, "VirtualMachine", vm);
    e->host = hostArg("esx-01.example.test", "host-21");
    return e;
  }
  ns2__VmBeingHotMigratedEvent* started(const char* vm) {
    auto* e = vmEvent<ns2__VmBeingHotMigratedEvent>(vm);
    e->destHost = hostArg("esx-02.example.test", "host-22");
    return e;
  }
  // vmEvent() places the VM on host-21. A finished migration is reported from the destination, so
  // host is replaced by host-22 and host-21 goes into sourceHost.
  ns2__VmMigratedEvent* migrated(const char* vm) {
    auto* e = vmEvent<ns2__VmMigratedEvent>(vm);
    e->host = hostArg("esx-02.example.test", "host-22");
    e->sourceHost = hostArg("esx-01.example.test", "host-21");
    return e;
  }
  ns2__VmFailedMigrateEvent* failed(const char* vm) {
    auto* e = vmEvent<ns2__VmFailedMigrateEvent>(vm);
    e->destHost = hostArg("esx-02.example.test", "host-22");
    return e;
  }
  // Sets the port key alone; no host or VM is named, so the NIC has to be found by the key.
  template <class E>
  E* link(const char* key) {
    auto* e = make<E>(soap);
    e->portKey = key;
    return e;
  }
  ns2__ArrayOfEvent* page(std::vector<ns2__Event*> events) {
    auto* p = make<ns2__ArrayOfEvent>(soap);
    p->Event = std::move(events);
    return p;
  }
  // Applies the collector update under the activity lock, as the update set does.
  void apply(xsd__anyType* value, const std::string& kind = "modify", const std::string& property = "latestPage") {
    UpdateSetBuilder b(soap, "2");
    b.object(kind, "EventHistoryCollector", "session[1]1").change(property, value);
    // Declared before the call and released when apply() returns, so the lock covers all of the
    // processing.
    Mox::ActivityLockAnchor lock;
    Ombrix::processPortEvents(b.build()->filterSet[0]->objectSet[0], inv.vi);
  }
  // Folds the three vMotion attributes into one string so that one comparison covers them: a
  // migration under way to host-22 gives "in dst=host-22", a failed one without destination "-
  // dst= failed".
  std::string vmState(const char* vm) {
    auto v = inv.vi->vm(vm);
    return std::string(v->inVmotion() ? "in" : "-") + " dst=" + v->vmotionDst().str() +
           (v->vmotionFailed() ? " failed" : "");
  }

  VimBinding binding;
  // Comes from binding, which therefore has to be declared first: members are initialised in
  // declaration order.
  struct soap* soap = binding.context();
  FixtureInventory inv;
  Recorder recorder;
};

// A value may be a single event or an ArrayOfEvent page; the cases use both forms.
TEST_F(EventsTest, MigrationEvents) {
  struct Case {
    const char* what;
    // A builder instead of a finished object, so that each event is made during its own case, in
    // the soap context of the test that runs it.
    std::function<xsd__anyType*(EventsTest&)> value;
    std::string state;  // of vm-31 afterwards, starting from a failed earlier migration
    Strings logs;
  };
  const Case cases[] = {
      {"start: destination's reference, log with the event's host names",
       [](EventsTest& t) { return t.started("vm-31"); },
       "in dst=host-22",
       {"OMBRIX_VMOTION_STARTED: VM web-01 in vmotion from esx-01.example.test to esx-02.example.test."}},
      {"end keeps the destination",
       [](EventsTest& t) { return t.migrated("vm-31"); },
       "- dst=host-7",
       {"OMBRIX_VMOTION_END: VM web-01 migrated to esx-02.example.test."}},
      {"failure clears destination and progress, logs nothing",
       [](EventsTest& t) { return t.failed("vm-31"); },
       "- dst= failed",
       {}},
      {"a page applies its events from the last to the first",
       [](EventsTest& t) {
         // The page lists the end before the start. Taken from the back, the start runs first and
         // sets host-22, then the end clears the progress flag and keeps host-22. Front to back
         // would leave "in dst=host-22" and swap the two log lines.
         return t.page({t.migrated("vm-31"), t.started("vm-31")});
       },
       "- dst=host-22",
       {"OMBRIX_VMOTION_STARTED: VM web-01 in vmotion from esx-01.example.test to esx-02.example.test.",
        "OMBRIX_VMOTION_END: VM web-01 migrated to esx-02.example.test."}},
      {"a VM the inventory does not have",
       [](EventsTest& t) {
         // The expected state equals the starting state, which shows that events for unknown VMs
         // do not touch vm-31.
         return t.page({t.started("vm-99"), t.failed("vm-98")});
       },
       "in dst=host-7 failed",
       {}},
      {"switch events are only traced",
       [](EventsTest& t) -> xsd__anyType* {
         return t.page({make<ns2__DvsRenamedEvent>(t.soap), make<ns2__DvsDestroyedEvent>(t.soap)});
       },
       "in dst=host-7 failed",
       {}},
      {"another page value",
       [](EventsTest& t) -> xsd__anyType* { return stringValue(t.soap, "x"); },
       "in dst=host-7 failed",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto vm = inv.vi->vm("vm-31");
    // Every case starts from "in dst=host-7 failed". Each attribute is set, so an event that ought
    // to clear one, or leave it alone, shows in the string.
    vm->inVmotionIs(true);
    vm->vmotionDstIs("host-7");
    vm->vmotionFailedIs(true);
    recorder.clear();
    apply(c.value(*this));
    EXPECT_EQ(vmState("vm-31"), c.state);
    EXPECT_EQ(recorder.logLines(), c.logs);
  }
  // The started event for vm-99 must not have added that VM to the inventory.
  EXPECT_FALSE(inv.vi->vm("vm-99"));
}

// The first three updates are each ignored for a different reason: the kind, the property and the
// null value. One check after them is enough, because either started event would have left "in
// dst=host-22".
TEST_F(EventsTest, OnlyLatestPageChangesOfUpdatesThatAreNoLeave) {
  apply(started("vm-31"), "leave");
  apply(started("vm-31"), "modify", "filter");
  apply(nullptr);
  EXPECT_EQ(vmState("vm-31"), "- dst=");
  // An enter update counts like a modify, and the property still matches with an index behind its
  // name.
  apply(started("vm-31"), "enter", "latestPage[0]");
  EXPECT_EQ(vmState("vm-31"), "in dst=host-22");
}

TEST_F(EventsTest, EventOfAnotherTypeIsTracedAtLevelZero) {
  auto* e = make<ns2__GeneralUserEvent>(soap);
  apply(page({e}));
  // The trace carries the numeric gSOAP type id, so the expected text is built from the generated
  // constant.
  EXPECT_TRUE(recorder.traced(0, "Unknown event type " + std::to_string(SOAP_TYPE_ns2__GeneralUserEvent)));
  EXPECT_TRUE(recorder.logs().empty());
}

// The NICs of the fixture inventory plus host-22's vmnic2 on uplink port 11 (vm-31's NIC 4000 is on
// port 11 too), and vmnic3 of host-21 and host-22 both on uplink port 30.
TEST_F(EventsTest, LinkEventsReachTheFirstVmNicElseEveryUplink) {
  // Shares port 11 with the VM's NIC on purpose: an event for 11 must stop at the VM NIC and leave
  // this uplink at unknown throughout the test.
  FixtureInventory::uplink(inv.vi->esxHost("host-22"), "vmnic2", 2, "11");
  FixtureInventory::uplink(inv.vi->esxHost("host-21"), "vmnic3", 3, "30");
  FixtureInventory::uplink(inv.vi->esxHost("host-22"), "vmnic3", 3, "30");
  inv.vi->vm("vm-31")->vnicIs("4009");  // on a standard network: no port key
  struct Nic {
    const char* name;
    std::function<LinkStatus()> status;
  };
  // The status is a function that looks the NIC up again on each call, so the one list serves
  // after every case.
  const std::vector<Nic> nics = {
      {"vm-31/4000", [&] { return inv.vnic("vm-31", "4000")->linkStatus(); }},
      {"vm-31/4009", [&] { return inv.vnic("vm-31", "4009")->linkStatus(); }},
      {"host-21 vmk1", [&] { return inv.vnic("host-21", "vmk1")->linkStatus(); }},
      {"host-21/vmnic0", [&] { return inv.pnic("host-21", "vmnic0")->linkStatus(); }},
      {"host-21/vmnic3", [&] { return inv.pnic("host-21", "vmnic3")->linkStatus(); }},
      {"host-22/vmnic2", [&] { return inv.pnic("host-22", "vmnic2")->linkStatus(); }},
      {"host-22/vmnic3", [&] { return inv.pnic("host-22", "vmnic3")->linkStatus(); }},
  };
  const LinkStatus u = LinkStatus::linkUp, d = LinkStatus::linkDown, o = LinkStatus::linkStatusUnknown;
  struct Case {
    const char* what;
    std::function<ns2__Event*(EventsTest&)> event;
    std::vector<LinkStatus> after;  // in the order of nics, each case after the ones before
  };
  // The statuses accumulate. Port 11 up sets only the first entry, 12 down the third, 10 up the
  // fourth, 30 down both vmnic3 entries, and 11 down turns the first one over. The last two cases
  // must leave that row as it is; the empty key must not match NIC 4009, which has no port key.
  const Case cases[] = {
      {"VM NIC only, though an uplink has the key",
       [](EventsTest& t) { return t.link<ns2__DvsPortLinkUpEvent>("11"); },
       {u, o, o, o, o, o, o}},
      {"VMkernel NIC", [](EventsTest& t) { return t.link<ns2__DvsPortLinkDownEvent>("12"); }, {u, o, d, o, o, o, o}},
      {"uplink", [](EventsTest& t) { return t.link<ns2__DvsPortLinkUpEvent>("10"); }, {u, o, d, u, o, o, o}},
      {"every uplink on the port, on every host",
       [](EventsTest& t) { return t.link<ns2__DvsPortLinkDownEvent>("30"); },
       {u, o, d, u, d, o, d}},
      {"VM NIC down", [](EventsTest& t) { return t.link<ns2__DvsPortLinkDownEvent>("11"); }, {d, o, d, u, d, o, d}},
      {"unknown port", [](EventsTest& t) { return t.link<ns2__DvsPortLinkUpEvent>("99"); }, {d, o, d, u, d, o, d}},
      {"no port key names no NIC",
       [](EventsTest& t) { return t.link<ns2__DvsPortLinkUpEvent>(""); },
       {d, o, d, u, d, o, d}},
  };
  for (const Case& c : cases) {
    apply(c.event(*this));
    // The index ties both lists together, so a NIC added to nics needs a status at the same place
    // in every case.
    for (std::size_t i = 0; i < nics.size(); ++i)
      EXPECT_EQ(nics[i].status(), c.after[i]) << c.what << ": " << nics[i].name;
  }
  EXPECT_TRUE(recorder.traced(6, "Port linkup event port 10"));
  EXPECT_TRUE(recorder.traced(6, "Port linkdown event port 30"));
}

}  // namespace
}  // namespace ombrix::test
