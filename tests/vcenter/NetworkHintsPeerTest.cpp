// Network hint collection against the scripted SOAP peer: host order, the records of each query,
// tolerated and fatal failures, CDP and LLDP replies reaching the interface records.

#include "tests/support/Watch.h"
#include "tests/vcenter/PortsPeerSupport.h"

namespace ombrix::test {
namespace {

using namespace Ombrix;
using Strings = std::vector<std::string>;

// Runs network hint collection through sm against a scripted peer and compares the requests it
// received, the sent, ok and fail records, and the inventory. Peer commands must be queued before
// the request is handed over, because the queries are made during that call. Queued answers are
// used up in query order, so the byte order of the host names decides which host gets which
// answer. This address goes into each request as the bridge address, and a neighbour has to report
// it for an interface record to be pointed at a host.
constexpr const char* kBridge = "00:1c:73:aa:bb:cc";

// How many QueryNetworkHint requests the peer had seen at each sent record: proof that the record
// is made before the call.
class SentBeforeCall : public SoapStatus::Notifiee {
 public:
  explicit SentBeforeCall(SoapPeer* peer) : peer_(peer) {}
  // Runs at the moment a sent record is made and notes the number of queries the peer has received
  // by then.
  void onLastMsgSentTime() override { seen.push_back(requestBodies(*peer_, "QueryNetworkHint").size()); }
  std::vector<std::size_t> seen;

 private:
  // Not owned: the peer has to outlive the watcher.
  SoapPeer* peer_;
};

class NetworkHintsPeerTest : public PortsPeerTest {
 protected:
  void SetUp() override {
    PortsPeerTest::SetUp();
    // host-10 sorts before host-21 and host-22 by bytes, whatever the inventory's order.
    inv.vi->esxHostIs("host-10", 3)->networkIdIs("networkSystem-10");
    // Marks the first update set as received. Until then a reply does not set initialSync, which
    // the first test expects to be true.
    inv.vi->initialWaitForUpdateIs(true);
    // The records start without a host, so a request for the hosts of the records finds nobody to
    // ask until a test sets hostRef.
    for (const char* r : {"Ethernet1", "Ethernet2", "Ethernet5"}) inv.vi->intfToEsxMapIs(r);
  }
  // With all set, every host of the inventory is asked; otherwise the hosts that interface records
  // name.
  Mox::Ptr<UpdateHostNwInfoRequest> request(bool all) {
    auto r = updateHostNwInfoRequestFactory("hints");
    r->queryAllHostsIs(all);
    r->bridgeMacAddrIs(kBridge);
    return r;
  }
  // Also checks on the way that no query names a device, which asks for the hints of all NICs of
  // the host.
  Strings queriedSystems() {
    Strings systems;
    for (const std::string& b : bodies("QueryNetworkHint")) {
      systems.push_back(target(b));
      EXPECT_TRUE(elementTexts(b, "ns2:device").empty());
    }
    return systems;
  }
};

TEST_F(NetworkHintsPeerTest, EveryHostInByteOrderEachRecordedBeforeItsCall) {
  auto sent = MoxTest::watch<SentBeforeCall>(parts.soapStatus, &peer);
  // Two answers are queued for three hosts. The third query gets the peer's own answer, which is
  // recorded as ok too.
  peer.command("reply QueryNetworkHint QueryNetworkHint-lldp.xml");
  peer.command("reply QueryNetworkHint QueryNetworkHint-cdp.xml");
  sm->processSoapRequest(request(true));
  EXPECT_EQ(queriedSystems(), (Strings{"HostNetworkSystem networkSystem-10", "HostNetworkSystem networkSystem-21",
                                       "HostNetworkSystem networkSystem-22"}));
  // Before the first, second and third call the peer has seen 0, 1 and 2 queries. Records made
  // after the calls would give 1, 2 and 3.
  EXPECT_EQ(sent->seen, (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(records(), (Strings{"sent QueryNetworkHint", "ok QueryNetworkHint", "sent QueryNetworkHint",
                                "ok QueryNetworkHint", "sent QueryNetworkHint", "ok QueryNetworkHint"}));
  // host-10 got the LLDP reply (it has no pnics, but the records still point at it), host-21 the CDP one.
  EXPECT_EQ(inv.vi->intfToEsxMap("Ethernet2")->hostRef().str(), "host-10");
  EXPECT_EQ(inv.vi->intfToEsxMap("Ethernet5")->vmnicKey().str(), "vmnic1");
  auto e1 = inv.vi->intfToEsxMap("Ethernet1");
  EXPECT_EQ(e1->hostRef().str(), "host-21");
  EXPECT_EQ(e1->vmnicKey().str(), "vmnic3");
  EXPECT_EQ(e1->nwInfoRspCnt(), 2u);
  EXPECT_EQ(inv.pnic("host-21", "vmnic0")->peerSysName().str(), "switch-a.example.test");
  EXPECT_EQ(inv.pnic("host-21", "vmnic1")->peerDevId().str(), "other-switch.example.test");
  EXPECT_TRUE(inv.vi->initialSync());
}

// Five records lead to two queries: three share host-22, one names host-21, and the one naming
// host-gone is emptied and traced instead. host-10 is in the inventory but in no record, so it is
// not asked.
TEST_F(NetworkHintsPeerTest, HostsOfTheInterfaceRecordsOnlyEachOnce) {
  for (const char* r : {"Ethernet1", "Ethernet2", "Ethernet5"}) inv.vi->intfToEsxMap(r)->hostRefIs("host-22");
  inv.vi->intfToEsxMapIs("Ethernet7")->hostRefIs("host-21");
  inv.vi->intfToEsxMapIs("Ethernet8")->hostRefIs("host-gone");
  sm->processSoapRequest(request(false));
  EXPECT_EQ(queriedSystems(), (Strings{"HostNetworkSystem networkSystem-21", "HostNetworkSystem networkSystem-22"}));
  EXPECT_TRUE(inv.vi->intfToEsxMap("Ethernet8")->hostRef().empty());
  EXPECT_TRUE(recorder.traced(0, "host Ethernet8 in intftoesxmap not found "));
}

TEST_F(NetworkHintsPeerTest, NoHostsNoQueries) {
  sm->processSoapRequest(request(false));
  EXPECT_TRUE(bodies("QueryNetworkHint").empty());
  EXPECT_TRUE(records().empty());
}

TEST_F(NetworkHintsPeerTest, FaultOfOneHostIsToleratedAndTheNextAsked) {
  peer.command("fault QueryNetworkHint \"The host is not responding\"");
  peer.command("reply QueryNetworkHint QueryNetworkHint-cdp.xml");
  // Leaves host-10 for the fault and host-21 for the CDP reply, one scripted answer for each
  // remaining host.
  inv.vi->esxHostDel("host-22");
  sm->processSoapRequest(request(true));
  EXPECT_EQ(records(), (Strings{"sent QueryNetworkHint", "fail QueryNetworkHint", "sent QueryNetworkHint",
                                "ok QueryNetworkHint"}));
  EXPECT_EQ(inv.vi->intfToEsxMap("Ethernet1")->hostRef().str(), "host-21");
  EXPECT_TRUE(recorder.traced(7, "QueryNetworkHint Error:   The host is not responding 12"));
  // A tolerated fault shows up as a fail record and a trace, but writes no log message.
  EXPECT_TRUE(recorder.logs().empty());
}

TEST_F(NetworkHintsPeerTest, TransportFailureEndsTheRequest) {
  // host-10 answers, host-21's connection breaks, host-22 is not asked.
  peer.command("reply QueryNetworkHint QueryNetworkHint-lldp.xml");
  peer.command("drop QueryNetworkHint");
  try {
    // The handler is called directly, and the exception has to reach its caller. A normal return
    // is therefore a failure.
    sm->handleUpdateHostNwInfoRequest(request(true));
    ADD_FAILURE() << "no exception";
  } catch (const SoapException& e) {
    EXPECT_EQ(e.id(), SoapException::recoverableRpcException);
    EXPECT_EQ(e.what().str(), "QueryNetworkHint");
  }
  EXPECT_EQ(queriedSystems(), (Strings{"HostNetworkSystem networkSystem-10", "HostNetworkSystem networkSystem-21"}));
  EXPECT_EQ(records(), (Strings{"sent QueryNetworkHint", "ok QueryNetworkHint", "sent QueryNetworkHint",
                                "fail QueryNetworkHint"}));
  // What host-10's answer changed before the connection broke stays in place; nothing is rolled
  // back.
  EXPECT_EQ(inv.vi->intfToEsxMap("Ethernet2")->hostRef().str(), "host-10");
}

TEST_F(NetworkHintsPeerTest, NothingWhileNotInitialized) {
  sm->initializedIs(false);
  auto r = request(true);
  // Cleared after the request is built, so that any trace found below comes from the handler,
  // which must stay silent as well as send nothing.
  recorder.clear();
  sm->handleUpdateHostNwInfoRequest(r);
  EXPECT_TRUE(bodies("QueryNetworkHint").empty());
  for (const auto& t : recorder.traces()) ADD_FAILURE() << t.function << ": " << t.text;
}

}  // namespace
}  // namespace ombrix::test
