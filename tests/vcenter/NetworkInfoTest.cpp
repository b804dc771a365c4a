// Network hint matching: the CDP/LLDP neighbours of a host's NICs, and the interface records of
// this switch that they point at the host and vmnic.

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "tests/support/Watch.h"
#include "tests/vcenter/PortTestSupport.h"
#include "tests/vim25/VimTestObjects.h"
#include "vcenter/NetworkInfo.h"
#include "vim25/VimBinding.h"

namespace ombrix::test {
namespace {

// Feeds QueryNetworkHint replies, built by hand or decoded from fixtures, to updateNetworkInfo and
// checks the changes they cause. In the case table the watchers of records, NICs and root append
// to one log, so an expected list fixes the order across entities and also shows which watched
// attributes did not change. A case sets up its state first, then starts watching, then applies
// the reply; what happens before the watching leaves no entry. The last test checks which hosts
// are chosen for querying, a step that also clears records naming a host that is gone. This
// address is the switch's own, which a neighbour must report to match a record.
constexpr const char* kBridge = "00:1c:73:aa:bb:cc";

// One log for every watched change, in order: "<entity> <attribute>=<new value>".
using ChangeLog = std::vector<std::string>;

// Each handler reads the attribute back from the record when it is notified, so the log shows the
// value then in force.
class RecordWatcher : public Ombrix::IntfToEsxMap::Notifiee {
 public:
  explicit RecordWatcher(ChangeLog* log) : log_(log) {}
  void onHostRef() override { add("hostRef=" + r().hostRef().str()); }
  void onNwInfoRspCnt() override { add("nwInfoRspCnt=" + std::to_string(r().nwInfoRspCnt())); }
  void onVmnicKey() override { add("vmnicKey=" + r().vmnicKey().str()); }

 private:
  // The notifier is handed out as a base type. The cast is valid because this watcher is attached
  // to interface records and nothing else.
  const Ombrix::IntfToEsxMap& r() const { return *static_cast<const Ombrix::IntfToEsxMap*>(entityNotifier()); }
  void add(const std::string& what) { log_->push_back(r().name().string().str() + " " + what); }
  ChangeLog* log_;
};

// Covers the four peer attributes that hints write. A change of other NIC attributes, such as the
// vendor, leaves no entry.
class PnicWatcher : public Ombrix::Pnic::Notifiee {
 public:
  explicit PnicWatcher(ChangeLog* log) : log_(log) {}
  void onPeerDevId() override { add("peerDevId=" + p().peerDevId().str()); }
  void onPeerIntf() override { add("peerIntf=" + p().peerIntf().str()); }
  void onPeerMgmtAddr() override { add("peerMgmtAddr=" + p().peerMgmtAddr().str()); }
  void onPeerSysName() override { add("peerSysName=" + p().peerSysName().str()); }

 private:
  const Ombrix::Pnic& p() const { return *static_cast<const Ombrix::Pnic*>(entityNotifier()); }
  void add(const std::string& what) { log_->push_back(p().name().string().str() + " " + what); }
  ChangeLog* log_;
};

// Logs that initialSync changed but not its value. If the flag is already true when a reply is
// applied, no entry appears.
class RootWatcher : public Ombrix::VI::Notifiee {
 public:
  explicit RootWatcher(ChangeLog* log) : log_(log) {}
  void onInitialSync() override { log_->push_back("vi initialSync"); }

 private:
  ChangeLog* log_;
};

// host-21 with vmnic0 and vmnic1, records Ethernet1 and Ethernet2, first update set received; every
// change of them logged once startWatching has run.
struct HintScene {
  HintScene() {
    // With this false a reply leaves initialSync alone, and the last case of the table turns it
    // off again for that purpose.
    vi->initialWaitForUpdateIs(true);
    host->pnicIs("vmnic0", 1);
    host->pnicIs("vmnic1", 2);
    vi->intfToEsxMapIs("Ethernet1");
    vi->intfToEsxMapIs("Ethernet2");
  }
  // To be called once per scene, since a second call would log every change twice. Records and
  // NICs added afterwards are not watched, so their changes have to be checked directly.
  void startWatching() {
    for (const char* r : {"Ethernet1", "Ethernet2"})
      watchers.push_back(MoxTest::watch<RecordWatcher>(vi->intfToEsxMap(r), &log));
    for (const char* p : {"vmnic0", "vmnic1"}) watchers.push_back(MoxTest::watch<PnicWatcher>(host->pnic(p), &log));
    watchers.push_back(MoxTest::watch<RootWatcher>(vi, &log));
  }

  // Optional texts are null for "absent".
  ns2__PhysicalNicCdpInfo* cdp(const char* devId, const char* portId, const char* mgmt = nullptr,
                               const char* sys = nullptr) {
    auto* c = make<ns2__PhysicalNicCdpInfo>(soap);
    // Absent and empty are different inputs: a missing device id makes the peer be cleared, while
    // an empty one can still match an empty bridge address.
    c->devId = devId ? text(soap, devId) : nullptr;
    c->portId = portId ? text(soap, portId) : nullptr;
    c->mgmtAddr = mgmt ? text(soap, mgmt) : nullptr;
    c->systemName = sys ? text(soap, sys) : nullptr;
    return c;
  }
  // Parameters with a null value have none; "int:" values are not texts.
  ns2__LinkLayerDiscoveryProtocolInfo* lldp(const char* chassis, const char* port,
                                            std::vector<std::pair<const char*, const char*>> params = {}) {
    auto* l = make<ns2__LinkLayerDiscoveryProtocolInfo>(soap);
    // Chassis and port are plain strings, so unlike the CDP texts they cannot be absent. Pass an
    // empty string, not null.
    l->chassisId = chassis;
    l->portId = port;
    for (auto [key, value] : params) {
      auto* p = make<ns2__KeyAnyValue>(soap);
      p->key = key;
      if (value == nullptr)
        p->value = nullptr;
      else if (std::string(value).rfind("int:", 0) == 0)
        p->value = intValue(soap, std::stoi(value + 4));
      else
        p->value = stringValue(soap, value);
      l->parameter.push_back(p);
    }
    return l;
  }
  // Either record may be null, which gives a NIC with CDP only, LLDP only or no neighbour at all.
  // With both set, the precedence of CDP can be tested.
  ns2__PhysicalNicHintInfo* nic(const char* device, ns2__PhysicalNicCdpInfo* c,
                                ns2__LinkLayerDiscoveryProtocolInfo* l = nullptr) {
    auto* h = make<ns2__PhysicalNicHintInfo>(soap);
    h->device = device;
    h->connectedSwitchPort = c;
    h->lldpInfo = l;
    return h;
  }
  // The defaults describe the normal case of this switch asking about host-21. Cases override them
  // to try an empty bridge address or an unknown host.
  void apply(std::vector<ns2__PhysicalNicHintInfo*> hints, const std::string& bridge = kBridge,
             const std::string& hostName = "host-21") {
    _ns2__QueryNetworkHintResponse reply;
    reply.returnval = std::move(hints);
    Ombrix::updateNetworkInfo(vi, hostName, reply, bridge);
  }

  // Members are initialized in the order they are declared, so binding has to precede soap, and vi
  // has to precede host.
  VimBinding binding;
  struct soap* soap = binding.context();
  Mox::Ptr<Ombrix::VI> vi = Ombrix::vIFactory("vi");
  Mox::Ptr<Ombrix::EsxHost> host = vi->esxHostIs("host-21", 1);
  ChangeLog log;
  // Keeps the watchers alive for the life of the scene. Declared after log, they are destroyed
  // before it, so their pointers to it do not dangle.
  std::vector<Mox::Ptr<Mox::PtrInterface>> watchers;
};

TEST(NetworkInfo, HintMatchingCases) {
  using T = HintScene;
  struct Case {
    const char* what;
    // May be null when the scene's starting state is all the case needs.
    std::function<void(T&)> before;  // state before the watching starts
    std::function<void(T&)> reply;
    ChangeLog expected;
  };
  // The lists name watched entities alone. A reply for vmnic5 or vmnic7, which the scene lacks,
  // therefore shows record entries but no NIC entries.
  const Case cases[] = {
      {"no NIC in the reply: only initialSync", nullptr, [](T& t) { t.apply({}); }, {"vi initialSync"}},
      {"CDP of this switch on a record",
       nullptr,
       [](T& t) { t.apply({t.nic("vmnic0", t.cdp(kBridge, "Ethernet1", "192.0.2.10", "switch-a"))}); },
       {"Ethernet1 hostRef=host-21", "Ethernet1 nwInfoRspCnt=1", "Ethernet1 vmnicKey=vmnic0",
        "vmnic0 peerDevId=00:1c:73:aa:bb:cc", "vmnic0 peerIntf=Ethernet1", "vmnic0 peerMgmtAddr=192.0.2.10",
        "vmnic0 peerSysName=switch-a", "vi initialSync"}},
      {"LLDP of this switch with both parameters",
       nullptr,
       [](T& t) {
         // Port Description is a parameter that is not used, and it comes first to show that it
         // does not stop the search for the other two.
         t.apply(
             {t.nic("vmnic1", nullptr,
                    t.lldp(kBridge, "Ethernet2",
                           {{"Port Description", "x"}, {"Management Address", "192.0.2.10"}, {"System Name", "sw"}}))});
       },
       {"Ethernet2 hostRef=host-21", "Ethernet2 nwInfoRspCnt=1", "Ethernet2 vmnicKey=vmnic1",
        "vmnic1 peerDevId=00:1c:73:aa:bb:cc", "vmnic1 peerIntf=Ethernet2", "vmnic1 peerMgmtAddr=192.0.2.10",
        "vmnic1 peerSysName=sw", "vi initialSync"}},
      {"LLDP: a later System Name wins; no value and a non-text value do not count",
       nullptr,
       [](T& t) {
         // The name goes from "old" to "new", with the null value in between changing nothing. The
         // log has just "new", so the NIC is written once, after all parameters are read. The
         // integer leaves the management address empty.
         t.apply({t.nic("vmnic1", nullptr,
                        t.lldp("other", "swp1",
                               {{"System Name", "old"},
                                {"Management Address", "int:7"},
                                {"System Name", nullptr},
                                {"System Name", "new"}}))});
       },
       {"vmnic1 peerDevId=other", "vmnic1 peerIntf=swp1", "vmnic1 peerSysName=new", "vi initialSync"}},
      {"CDP without devId decides alone: the LLDP record is ignored and the peer cleared",
       [](T& t) {
         // Old values make the clearing visible. The CDP record's "m" and "s" are dropped together
         // with its missing device id, and Ethernet1 stays untouched although the LLDP record
         // would match it.
         t.host->pnic("vmnic0")->peerDevIdIs("old");
         t.host->pnic("vmnic0")->peerIntfIs("oldPort");
       },
       [](T& t) { t.apply({t.nic("vmnic0", t.cdp(nullptr, "Ethernet1", "m", "s"), t.lldp(kBridge, "Ethernet1"))}); },
       {"vmnic0 peerDevId=", "vmnic0 peerIntf=", "vi initialSync"}},
      {"LLDP with an empty chassis id clears the peer, no record step",
       [](T& t) { t.host->pnic("vmnic1")->peerSysNameIs("old"); },
       [](T& t) {
         // The system name in the reply is not used either: without a chassis id the whole
         // neighbour counts as unknown.
         t.apply({t.nic("vmnic1", nullptr, t.lldp("", "Ethernet2", {{"System Name", "sw"}}))});
       },
       {"vmnic1 peerSysName=", "vi initialSync"}},
      {"neither record: the NIC keeps its peer",
       [](T& t) { t.host->pnic("vmnic0")->peerDevIdIs("old"); },
       [](T& t) { t.apply({t.nic("vmnic0", nullptr)}); },
       {"vi initialSync"}},
      {"device id differing in letter case only: no match",
       nullptr,
       [](T& t) { t.apply({t.nic("vmnic0", t.cdp("00:1C:73:AA:BB:CC", "Ethernet1"))}); },
       {"vmnic0 peerDevId=00:1C:73:AA:BB:CC", "vmnic0 peerIntf=Ethernet1", "vi initialSync"}},
      {"empty bridge address matches an empty CDP device id",
       nullptr,
       [](T& t) { t.apply({t.nic("vmnic0", t.cdp("", "Ethernet1"))}, ""); },
       {"Ethernet1 hostRef=host-21", "Ethernet1 nwInfoRspCnt=1", "Ethernet1 vmnicKey=vmnic0",
        "vmnic0 peerIntf=Ethernet1", "vi initialSync"}},
      {"empty bridge address never matches LLDP (its chassis id must not be empty)",
       nullptr,
       [](T& t) { t.apply({t.nic("vmnic0", nullptr, t.lldp("", "Ethernet1"))}, ""); },
       {"vi initialSync"}},
      {"record already pointing here: only the counter moves, peerIntf not cleared",
       [](T& t) {
         // Applies the same reply once before watching, which leaves the counter at 1 and the
         // record pointing at vmnic0. The second time just the counter moves, to 2.
         t.apply({t.nic("vmnic0", t.cdp(kBridge, "Ethernet1"))});
         // Reset so that the watched reply can set it again; otherwise the expected list would
         // lack its last entry.
         t.vi->initialSyncIs(false);
       },
       [](T& t) { t.apply({t.nic("vmnic0", t.cdp(kBridge, "Ethernet1"))}); },
       {"Ethernet1 nwInfoRspCnt=2", "vi initialSync"}},
      {"record held another vmnic while the port is unchanged: peerIntf goes empty and back",
       [](T& t) {
         t.apply({t.nic("vmnic0", t.cdp(kBridge, "Ethernet1"))});
         // The record now names a NIC other than the one that will report the port. Taking it back
         // clears the NIC's peerIntf first, so that setting the same Ethernet1 again is a real
         // change and is notified. initialSync is still true from the first reply, hence no entry
         // for it.
         t.vi->intfToEsxMap("Ethernet1")->vmnicKeyIs("vmnic9");
       },
       [](T& t) { t.apply({t.nic("vmnic0", t.cdp(kBridge, "Ethernet1"))}); },
       {"Ethernet1 nwInfoRspCnt=2", "Ethernet1 vmnicKey=vmnic0", "vmnic0 peerIntf=", "vmnic0 peerIntf=Ethernet1"}},
      {"record of another host while the NIC saw another port: peerIntf set once",
       [](T& t) {
         // The record has to change hands here too, but the NIC's port goes from Ethernet7 to
         // Ethernet1 anyway, so one write is enough and no empty value appears in between.
         t.vi->intfToEsxMap("Ethernet1")->hostRefIs("host-9");
         t.host->pnic("vmnic0")->peerIntfIs("Ethernet7");
       },
       [](T& t) { t.apply({t.nic("vmnic0", t.cdp(kBridge, "Ethernet1"))}); },
       {"Ethernet1 hostRef=host-21", "Ethernet1 nwInfoRspCnt=1", "Ethernet1 vmnicKey=vmnic0",
        "vmnic0 peerDevId=00:1c:73:aa:bb:cc", "vmnic0 peerIntf=Ethernet1", "vi initialSync"}},
      {"the response counter wraps at 16 bits",
       [](T& t) { t.vi->intfToEsxMap("Ethernet1")->nwInfoRspCntIs(65535); },
       [](T& t) { t.apply({t.nic("vmnic5", t.cdp(kBridge, "Ethernet1"))}); },
       {"Ethernet1 hostRef=host-21", "Ethernet1 nwInfoRspCnt=0", "Ethernet1 vmnicKey=vmnic5", "vi initialSync"}},
      {"two NICs on one port: the later NIC's device, the counter up by two",
       nullptr,
       [](T& t) {
         // The NICs are handled in reply order: vmnic0 takes the record with counter 1, then
         // vmnic1 takes it over with counter 2. vmnic0 keeps Ethernet1 as its peer port, so two
         // NICs may name a port whose record names one.
         t.apply({t.nic("vmnic0", t.cdp(kBridge, "Ethernet1")), t.nic("vmnic1", t.cdp(kBridge, "Ethernet1"))});
       },
       {"Ethernet1 hostRef=host-21", "Ethernet1 nwInfoRspCnt=1", "Ethernet1 vmnicKey=vmnic0",
        "vmnic0 peerDevId=00:1c:73:aa:bb:cc", "vmnic0 peerIntf=Ethernet1", "Ethernet1 nwInfoRspCnt=2",
        "Ethernet1 vmnicKey=vmnic1", "vmnic1 peerDevId=00:1c:73:aa:bb:cc", "vmnic1 peerIntf=Ethernet1",
        "vi initialSync"}},
      {"NIC not in the inventory: its record is still updated",
       nullptr,
       [](T& t) { t.apply({t.nic("vmnic7", t.cdp(kBridge, "Ethernet2"))}); },
       {"Ethernet2 hostRef=host-21", "Ethernet2 nwInfoRspCnt=1", "Ethernet2 vmnicKey=vmnic7", "vi initialSync"}},
      {"neighbour port without a record",
       nullptr,
       [](T& t) { t.apply({t.nic("vmnic0", t.cdp(kBridge, "Ethernet9"))}); },
       {"vmnic0 peerDevId=00:1c:73:aa:bb:cc", "vmnic0 peerIntf=Ethernet9", "vi initialSync"}},
      {"host not in the inventory: nothing but initialSync",
       nullptr,
       [](T& t) { t.apply({t.nic("vmnic0", t.cdp(kBridge, "Ethernet1"))}, kBridge, "host-99"); },
       {"vi initialSync"}},
      {"before the first update set initialSync stays",
       [](T& t) { t.vi->initialWaitForUpdateIs(false); },
       [](T& t) { t.apply({}); },
       {}},
  };
  for (const Case& c : cases) {
    // A fresh scene for each case, so counters, peers and the log do not carry over.
    T t;
    // Calling an empty std::function would throw, so cases without preparation are skipped here.
    if (c.before) c.before(t);
    t.startWatching();
    c.reply(t);
    EXPECT_EQ(t.log, c.expected) << c.what;
  }
}

// The scripted peer's fixtures decode to what the cases above build by hand.
TEST(NetworkInfo, CdpAndLldpFixturesFillRecordsAndPeers) {
  HintScene t;
  auto& vi = t.vi;
  auto& host = t.host;
  struct soap* soap = t.soap;
  // The CDP fixture speaks of more NICs than the scene has. vmnic2 and vmnic4 are added to look at
  // their peers, while vmnic3 is left out on purpose of the check on Ethernet1 below.
  host->pnicIs("vmnic2", 3);
  host->pnicIs("vmnic4", 5);
  vi->intfToEsxMapIs("Ethernet5");
  auto* cdpReply = decode<_ns2__QueryNetworkHintResponse>(soap, vimFixture("QueryNetworkHint-cdp.xml"));
  ASSERT_NE(cdpReply, nullptr);
  Ombrix::updateNetworkInfo(vi, "host-21", *cdpReply, kBridge);
  auto e1 = vi->intfToEsxMap("Ethernet1");
  EXPECT_EQ(e1->hostRef().str(), "host-21");
  // vmnic3 is not in the inventory, yet the record names it: a record is updated whether or not
  // the host has that NIC.
  EXPECT_EQ(e1->vmnicKey().str(), "vmnic3");
  // Two NICs of this one reply report Ethernet1, so the counter goes from 0 to 2 and the later one
  // stays in the record.
  EXPECT_EQ(e1->nwInfoRspCnt(), 2u);
  auto p0 = host->pnic("vmnic0");
  EXPECT_EQ(p0->peerSysName().str(), "switch-a.example.test");
  EXPECT_EQ(p0->peerMgmtAddr().str(), "192.0.2.10");
  EXPECT_EQ(host->pnic("vmnic1")->peerDevId().str(), "other-switch.example.test");
  EXPECT_EQ(host->pnic("vmnic2")->peerIntf().str(), "");
  // The text is stored exactly as received. As the comparison respects letter case, this spelling
  // does not match the bridge address.
  EXPECT_EQ(host->pnic("vmnic4")->peerDevId().str(), "00:1C:73:AA:BB:CC");

  auto* lldpReply = decode<_ns2__QueryNetworkHintResponse>(soap, vimFixture("QueryNetworkHint-lldp.xml"));
  ASSERT_NE(lldpReply, nullptr);
  // Applied on top of the CDP result, so the checks below also show LLDP values replacing what the
  // earlier reply had set on the same NICs.
  Ombrix::updateNetworkInfo(vi, "host-21", *lldpReply, kBridge);
  EXPECT_EQ(vi->intfToEsxMap("Ethernet2")->vmnicKey().str(), "vmnic0");
  EXPECT_EQ(vi->intfToEsxMap("Ethernet5")->vmnicKey().str(), "vmnic1");
  EXPECT_EQ(p0->peerIntf().str(), "Ethernet2");
  EXPECT_EQ(p0->peerMgmtAddr().str(), "192.0.2.10");
  auto p1 = host->pnic("vmnic1");
  EXPECT_EQ(p1->peerSysName().str(), "switch-a.example.test");
  // Its management address is of an undeclared type: not a text, so not taken.
  EXPECT_EQ(p1->peerMgmtAddr().str(), "");
  EXPECT_EQ(host->pnic("vmnic2")->peerIntf().str(), "");
  EXPECT_EQ(vi->initialSync(), true);
}

// The result is a map from host name to network system id. Its key order gives the query order,
// and equal keys collapse, so a host is listed once.
TEST(NetworkHintHosts, ChosenHostsInByteOrderEachOnce) {
  auto vi = Ombrix::vIFactory("vi");
  vi->esxHostIs("host-9", 1)->networkIdIs("ns-9");
  vi->esxHostIs("host-10", 2)->networkIdIs("ns-10");
  vi->esxHostIs("host-1", 3);  // no network system yet: asked all the same
  using Hosts = std::map<std::string, std::string>;
  // Compared as text, "host-10" comes before "host-9" because '1' is less than '9'. The order of
  // the numbers would be the reverse.
  EXPECT_EQ(Ombrix::networkHintHosts(vi, true), (Hosts{{"host-1", ""}, {"host-10", "ns-10"}, {"host-9", "ns-9"}}));

  // There are hosts but no interface records yet, so a choice based on the records is empty.
  EXPECT_TRUE(Ombrix::networkHintHosts(vi, false).empty());
  // Three records with the same host must lead to one entry in the result.
  for (const char* r : {"Ethernet1", "Ethernet2", "Ethernet3"}) vi->intfToEsxMapIs(r)->hostRefIs("host-9");
  vi->intfToEsxMapIs("Ethernet4")->hostRefIs("host-10");
  vi->intfToEsxMapIs("Ethernet5")->hostRefIs("host-gone");
  vi->intfToEsxMapIs("Ethernet6");
  ChangeLog log;
  // Watches the two records that yield no host, to tell clearing a stale reference from leaving an
  // empty one alone.
  auto gone = MoxTest::watch<RecordWatcher>(vi->intfToEsxMap("Ethernet5"), &log);
  auto empty = MoxTest::watch<RecordWatcher>(vi->intfToEsxMap("Ethernet6"), &log);
  EXPECT_EQ(Ombrix::networkHintHosts(vi, false), (Hosts{{"host-10", "ns-10"}, {"host-9", "ns-9"}}));
  // The stale record is cleared once; the empty one is not touched.
  EXPECT_EQ(log, ChangeLog{"Ethernet5 hostRef="});
  // After the first call Ethernet5 has no host any more, so a second call gives the same two hosts
  // and adds nothing to the log.
  EXPECT_EQ(Ombrix::networkHintHosts(vi, false).size(), 2u);
  EXPECT_EQ(log, ChangeLog{"Ethernet5 hostRef="});
}

}  // namespace
}  // namespace ombrix::test
