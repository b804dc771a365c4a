// Distributed ports against the scripted SOAP peer: blocking, the pending-port fetch, the refresh,
// and the answers for a caller waiting on a socket, with the request bodies vCenter receives.

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <utility>

#include "tests/support/Watch.h"
#include "tests/vcenter/PortsPeerSupport.h"
#include "vcenter/DvPorts.h"

namespace ombrix::test {
namespace {

using namespace Ombrix;
using Strings = std::vector<std::string>;

const std::string kDvs51 = "VmwareDistributedVirtualSwitch dvs-51";

Mox::Ptr<BlockPortRequest> blockRequest(Mox::U32 port, bool block) {
  auto r = blockPortRequestFactory("block");
  r->portIs(port);
  r->blockIs(block);
  return r;
}

template <class Request>
Mox::Ptr<Request> withPorts(Mox::Ptr<Request> r, std::initializer_list<Mox::U32> ports, const char* dvsMoId = "") {
  for (Mox::U32 p : ports) r->dvPortEnq(p);
  r->dvsMoIdIs(dvsMoId);
  return r;
}

// The port keys of a FetchDVPorts body, sorted: pending ports go in the list's hash order.
Strings sortedPortKeys(const std::string& body) {
  Strings keys = elementTexts(body, "ns2:portKey");
  std::sort(keys.begin(), keys.end());
  return keys;
}

// Records the root's pending-list changes.
class NewPortWatcher : public VI::Notifiee {
 public:
  void onNewPort(const Mox::String8& key) override { calls.push_back(key.str()); }
  Strings calls;
};

TEST_F(PortsPeerTest, BlockRequestSendsOnePortConfigToThePortsSwitch) {
  FixtureInventory::port(inv.vi->vm("vm-31")->vnicIs("4003"), "4294967295");
  for (bool block : {true, false}) {
    sm->processSoapRequest(blockRequest(4294967295u, block));
  }
  const Strings sent = bodies("ReconfigureDVPort_Task");
  ASSERT_EQ(sent.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(target(sent[i]), kDvs51);
    EXPECT_EQ(elementTexts(sent[i], "ns2:operation"), Strings{"edit"});
    EXPECT_EQ(elementTexts(sent[i], "ns2:key"), Strings{"4294967295"});
    EXPECT_EQ(elementTexts(sent[i], "ns2:inherited"), Strings{"false"});
    EXPECT_EQ(elementTexts(sent[i], "ns2:value"), Strings{i == 0 ? "true" : "false"});
    EXPECT_EQ(elementTexts(sent[i], "ns2:port").size(), 1u);
  }
  // Without status records.
  EXPECT_TRUE(records().empty());
  EXPECT_TRUE(recorder.traced(5, "BlockDvPort: Port 4294967295 1"));
}

// A block request either blocks its port or fails where the host agent sees it: the error text in
// the SOAP status and the RPC fault in the log, without a restart (no call to vCenter failed).
TEST_F(PortsPeerTest, BlockOfAPortOfNoKnownSwitchFails) {
  sm->processSoapRequest(blockRequest(77, true));
  EXPECT_TRUE(bodies("ReconfigureDVPort_Task").empty());
  EXPECT_EQ(parts.soapStatus->lastErrorText().str(), "ReconfigureDVPort No distributed switch found for port 77");
  EXPECT_EQ(recorder.logLines(), Strings{"OMBRIX_RPC_FAULT: The RPC ReconfigureDVPort failed."});
  EXPECT_EQ(parts.state(), sessionConnected);
  try {
    blockPort(sm, "77", false);
    ADD_FAILURE() << "no exception";
  } catch (const SoapException& e) {
    EXPECT_EQ(e.id(), SoapException::recoverableRpcException);
    EXPECT_EQ(e.what().str(), "ReconfigureDVPort");
  }
}

TEST_F(PortsPeerTest, ShutDownPortsAreBlockedOnTheirSwitchesAndRemoved) {
  for (const char* k : {"10", "11", "12", "99"}) inv.vi->shutDownPortsIs(k, "");
  applyConfig(sm);
  Strings keys;
  for (const std::string& b : bodies("ReconfigureDVPort_Task")) {
    EXPECT_EQ(target(b), kDvs51);
    EXPECT_EQ(elementTexts(b, "ns2:value"), Strings{"true"});
    keys.push_back(elementTexts(b, "ns2:key").at(0));
  }
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (Strings{"10", "11", "12"}));
  // The port of no known switch waits while no complete update set has been applied...
  ASSERT_TRUE(inv.vi->shutDownPortsIteratorConst());
  EXPECT_EQ(inv.vi->shutDownPortsIteratorConst()->key(), "99");
  EXPECT_FALSE(recorder.traced(0, "No distributed switch found for port 99"));
  // ...and is dropped once one has, so that it does not stop the update loop for ever.
  sm->versionIs("1");
  applyConfig(sm);
  EXPECT_FALSE(inv.vi->shutDownPortsIteratorConst());
  EXPECT_TRUE(recorder.traced(0, "No distributed switch found for port 99"));

  // Nothing listed: nothing sent.
  applyConfig(sm);
  EXPECT_EQ(bodies("ReconfigureDVPort_Task").size(), 3u);
}

TEST_F(PortsPeerTest, FailedBlockEndsThePassAndKeepsTheRest) {
  for (const char* k : {"10", "11", "12"}) inv.vi->shutDownPortsIs(k, "");
  Strings order;
  for (auto it = inv.vi->shutDownPortsIteratorConst(); it; ++it) order.push_back(it->key().str());
  peer.command("reply ReconfigureDVPort_Task ReconfigureDVPort_Task.xml");
  peer.command("fault ReconfigureDVPort_Task \"The object has already been deleted\"");
  try {
    applyConfig(sm);
    ADD_FAILURE() << "no exception";
  } catch (const SoapException& e) {
    EXPECT_EQ(e.id(), SoapException::fatalRpcException);
    EXPECT_EQ(e.what().str(), "ReconfigureDVPort");
  }
  Strings left;
  for (auto it = inv.vi->shutDownPortsIteratorConst(); it; ++it) left.push_back(it->key().str());
  EXPECT_EQ(left, (Strings{order[1], order[2]}));
  EXPECT_EQ(bodies("ReconfigureDVPort_Task").size(), 2u);
}

// The fixture inventory with a second switch dvs-52 whose port 20 is NIC 4000 of vm-33.
void addSecondSwitch(FixtureInventory& inv) {
  inv.vi->dvsIs("dvs-52")->uuIdIs("uuid-52");
  auto nic = inv.vi->vmIs("vm-33")->vnicIs("4000");
  nic->portKeyIs("20");
  nic->switchIdIs("uuid-52");
}

// The same, and port 10 is also NIC 4001 of vm-33 on dvs-52: port 10 of dvs-51 (host-21's uplink
// vmnic0) and port 10 of dvs-52 are unrelated ports.
void addPort10OnSecondSwitch(FixtureInventory& inv) {
  addSecondSwitch(inv);
  auto nic = inv.vi->vm("vm-33")->vnicIs("4001");
  nic->portKeyIs("10");
  nic->switchIdIs("uuid-52");
}

const char* const kPort10OnBoth = "Several distributed switches found for port 10 (dvs-51, dvs-52)";

// A port key on two switches says nothing of which port is meant: neither is blocked, the block
// request fails where the host agent sees it, and the shutdown entry is dropped once the inventory
// is complete. Port 11, of dvs-51 alone, is blocked once each time.
TEST_F(PortsPeerTest, BlockOfAKeyOnSeveralSwitchesSendsNothingAndNamesThem) {
  addPort10OnSecondSwitch(inv);
  sm->processSoapRequest(blockRequest(11, true));
  sm->processSoapRequest(blockRequest(10, true));
  EXPECT_EQ(parts.soapStatus->lastErrorText().str(), std::string("ReconfigureDVPort ") + kPort10OnBoth);
  EXPECT_EQ(recorder.logLines(), Strings{"OMBRIX_RPC_FAULT: The RPC ReconfigureDVPort failed."});
  EXPECT_EQ(parts.state(), sessionConnected);

  for (const char* k : {"10", "11"}) inv.vi->shutDownPortsIs(k, "");
  applyConfig(sm);  // no complete update set yet: port 10 waits
  ASSERT_TRUE(inv.vi->shutDownPortsIteratorConst());
  EXPECT_EQ(inv.vi->shutDownPortsIteratorConst()->key(), "10");
  const std::string dropped = std::string(kPort10OnBoth) + "; its shutdown is dropped";
  EXPECT_FALSE(recorder.traced(0, dropped));
  sm->versionIs("1");
  applyConfig(sm);
  EXPECT_FALSE(inv.vi->shutDownPortsIteratorConst());
  EXPECT_TRUE(recorder.traced(0, dropped));

  const Strings sent = bodies("ReconfigureDVPort_Task");
  ASSERT_EQ(sent.size(), 2u);
  for (const std::string& b : sent) {
    EXPECT_EQ(target(b), kDvs51);
    EXPECT_EQ(elementTexts(b, "ns2:key"), Strings{"11"});
  }
}

// Port statistics follow the same rule where no request names the switch; a named switch is kept.
TEST_F(PortsPeerTest, PortsOfAKeyOnSeveralSwitchesAreFetchedOnlyFromANamedSwitch) {
  addPort10OnSecondSwitch(inv);
  sm->processSoapRequest(withPorts(fetchDvPortRequestFactory("fetch"), {10, 11}));
  sm->processSoapRequest(withPorts(refreshDvPortRequestFactory("refresh"), {10, 11}));
  EXPECT_TRUE(recorder.traced(0, std::string(kPort10OnBoth) + "; the port is left out"));
  sm->processSoapRequest(withPorts(fetchDvPortRequestFactory("fetch"), {10}, "dvs-52"));

  const Strings fetched = bodies("FetchDVPorts");
  ASSERT_EQ(fetched.size(), 3u);
  for (int i : {0, 1}) {
    EXPECT_EQ(target(fetched[i]), kDvs51);
    EXPECT_EQ(elementTexts(fetched[i], "ns2:portKey"), Strings{"11"});
  }
  const Strings refreshed = bodies("RefreshDVPortState");
  ASSERT_EQ(refreshed.size(), 1u);
  EXPECT_EQ(elementTexts(refreshed[0], "ns2:portKeys"), Strings{"11"});
  EXPECT_EQ(target(fetched[2]), "VmwareDistributedVirtualSwitch dvs-52");
  EXPECT_EQ(elementTexts(fetched[2], "ns2:portKey"), Strings{"10"});
}

TEST_F(PortsPeerTest, PendingPortsAreFetchedOnceEachPerSwitch) {
  addSecondSwitch(inv);
  auto watcher = MoxTest::watch<NewPortWatcher>(inv.vi);
  sm->processSoapRequest(withPorts(fetchDvPortRequestFactory("fetch"), {10, 11, 20, 10, 99}));

  // Added once each, then all removed: the unknown port too.
  Strings added(watcher->calls.begin(), watcher->calls.begin() + 4);
  EXPECT_EQ(added, (Strings{"10", "11", "20", "99"}));
  EXPECT_EQ(watcher->calls.size(), 8u);
  EXPECT_FALSE(inv.vi->newPortIteratorConst());

  const Strings sent = bodies("FetchDVPorts");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(target(sent[0]), kDvs51);
  EXPECT_EQ(sortedPortKeys(sent[0]), (Strings{"10", "11"}));
  EXPECT_EQ(elementTexts(sent[0], "ns2:connected"), Strings{"true"});
  EXPECT_EQ(target(sent[1]), "VmwareDistributedVirtualSwitch dvs-52");
  EXPECT_EQ(elementTexts(sent[1], "ns2:portKey"), Strings{"20"});
  // Only connected and portKey are sent.
  EXPECT_TRUE(elementTexts(sent[1], "ns2:active").empty() && elementTexts(sent[1], "ns2:uplinkPort").empty());
  EXPECT_EQ(records(), (Strings{"sent FetchDVPorts", "ok FetchDVPorts", "sent FetchDVPorts", "ok FetchDVPorts"}));
  EXPECT_TRUE(recorder.traced(0, "No distributed switch found for port 99"));
  // The replies reached the inventory.
  EXPECT_EQ(inv.pnic("host-21", "vmnic0")->mtu(), 1500u);
  EXPECT_EQ(inv.vnic("vm-31", "4000")->operStatus(), Interface::IntfOperStatus::intfOperDown);
}

TEST_F(PortsPeerTest, FetchRequestNamingASwitchSendsItsPortsThere) {
  sm->processSoapRequest(withPorts(fetchDvPortRequestFactory("fetch"), {0, 4294967295u}, "dvs-77"));
  const Strings sent = bodies("FetchDVPorts");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(target(sent[0]), "VmwareDistributedVirtualSwitch dvs-77");
  EXPECT_EQ(sortedPortKeys(sent[0]), (Strings{"0", "4294967295"}));
}

// Runs work once, from within a fetch request's locked section, as soon as the request's port last
// is pending: what another worker does before the request's own fetch.
class OnPending : public VI::Notifiee {
 public:
  OnPending(std::string last, std::function<void()> work) : last_(std::move(last)), work_(std::move(work)) {}
  void onNewPort(const Mox::String8& key) override {
    if (key != last_ || !work_) return;
    std::exchange(work_, nullptr)();
  }

 private:
  std::string last_;
  std::function<void()> work_;
};

TEST_F(PortsPeerTest, PendingPortsKeepTheirRequestsSwitchWhicheverWorkerFetchesThem) {
  StateMachineParts updates;  // the other worker's status entities, on the same inventory root
  updates.vi = inv.vi;
  updates.configure(peer.url(), "user", "pass", peer.caFile());
  Mox::Ptr<OmbrixSm> other = updates.make("Updates");
  other->processSoapRequest(connectRequestFactory("connect"));
  ASSERT_EQ(updates.state(), sessionConnected);
  updates.statusLog->clear();
  // The update worker's end-of-turn fetch drains the list first. Port 10 is also dvs-51's in the
  // inventory, and port 0 is on no NIC of it.
  auto drain = MoxTest::watch<OnPending>(inv.vi, "0", [&] { fetchDvPorts(other); });
  sm->processSoapRequest(withPorts(fetchDvPortRequestFactory("fetch"), {10, 0}, "dvs-77"));
  drain->notifierIs(nullptr);
  const Strings sent = bodies("FetchDVPorts");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(target(sent[0]), "VmwareDistributedVirtualSwitch dvs-77");
  EXPECT_EQ(sortedPortKeys(sent[0]), (Strings{"0", "10"}));
  EXPECT_EQ(updates.statusLog->records(), (Strings{"sent FetchDVPorts", "ok FetchDVPorts"}));
  EXPECT_TRUE(records().empty());  // the request's own fetch found nothing left
  EXPECT_FALSE(inv.vi->newPortIteratorConst());

  // Entries the clean-up removes leave no switch behind for a later request that names none.
  auto cleanUp = MoxTest::watch<OnPending>(inv.vi, "0", [&] { inv.vi->newPortDelAll(); });
  sm->processSoapRequest(withPorts(fetchDvPortRequestFactory("fetch"), {10, 0}, "dvs-77"));
  cleanUp->notifierIs(nullptr);
  sm->processSoapRequest(withPorts(fetchDvPortRequestFactory("fetch"), {10}));
  ASSERT_EQ(bodies("FetchDVPorts").size(), 2u);
  EXPECT_EQ(target(bodies("FetchDVPorts")[1]), kDvs51);
}

TEST_F(PortsPeerTest, NothingPendingSendsNothing) {
  sm->processSoapRequest(fetchDvPortRequestFactory("fetch"));
  fetchDvPorts(sm);
  EXPECT_TRUE(bodies("FetchDVPorts").empty());
  EXPECT_TRUE(records().empty());
}

TEST_F(PortsPeerTest, FailedFetchEmptiesThePendingListAndIsFatal) {
  inv.vi->newPortIs("12", "12");
  peer.command("fault FetchDVPorts \"The session is gone\"");
  sm->processSoapRequest(withPorts(fetchDvPortRequestFactory("fetch"), {11}));
  EXPECT_FALSE(inv.vi->newPortIteratorConst());
  EXPECT_EQ(records(), (Strings{"sent FetchDVPorts", "fail FetchDVPorts"}));
  EXPECT_EQ(recorder.logLines(), (Strings{"OMBRIX_RPC_FAULT: The RPC FetchDVPorts failed.",
                                          "OMBRIX_AGENT_RESTART: Agent restarting due to network error."}));
  EXPECT_EQ(inv.vnic("vm-31", "4000")->linkStatus(), Interface::LinkStatus::linkStatusUnknown);
}

TEST_F(PortsPeerTest, RefreshSendsBothCallsWithTheRequestsPortsInOrder) {
  addSecondSwitch(inv);
  sm->processSoapRequest(withPorts(refreshDvPortRequestFactory("refresh"), {11, 20, 11}));
  const Strings refreshed = bodies("RefreshDVPortState");
  const Strings fetched = bodies("FetchDVPorts");
  ASSERT_EQ(refreshed.size(), 2u);
  ASSERT_EQ(fetched.size(), 2u);
  EXPECT_EQ(target(refreshed[0]), kDvs51);
  EXPECT_EQ(elementTexts(refreshed[0], "ns2:portKeys"), (Strings{"11", "11"}));
  EXPECT_EQ(elementTexts(fetched[0], "ns2:portKey"), (Strings{"11", "11"}));
  EXPECT_EQ(elementTexts(refreshed[1], "ns2:portKeys"), Strings{"20"});
  EXPECT_EQ(records(),
            (Strings{"sent RefreshDVPortState", "ok RefreshDVPortState", "sent FetchDVPorts", "ok FetchDVPorts",
                     "sent RefreshDVPortState", "ok RefreshDVPortState", "sent FetchDVPorts", "ok FetchDVPorts"}));
  EXPECT_EQ(inv.vnic("vm-31", "4000")->mtu(), 9000u);
  EXPECT_FALSE(inv.vi->newPortIteratorConst());
}

TEST_F(PortsPeerTest, RefreshOfNoPorts) {
  // Without a switch there is no one to ask.
  sm->processSoapRequest(refreshDvPortRequestFactory("refresh"));
  EXPECT_TRUE(bodies("RefreshDVPortState").empty());
  // A named switch is asked for all its ports.
  sm->processSoapRequest(withPorts(refreshDvPortRequestFactory("refresh"), {}, "dvs-51"));
  const Strings refreshed = bodies("RefreshDVPortState");
  const Strings fetched = bodies("FetchDVPorts");
  ASSERT_EQ(refreshed.size(), 1u);
  ASSERT_EQ(fetched.size(), 1u);
  EXPECT_TRUE(elementTexts(refreshed[0], "ns2:portKeys").empty());
  EXPECT_TRUE(elementTexts(fetched[0], "ns2:portKey").empty());
  EXPECT_EQ(elementTexts(fetched[0], "ns2:connected"), Strings{"true"});
}

TEST_F(PortsPeerTest, RefreshFailures) {
  struct Case {
    const char* failing;
    Strings records;
    const char* what;
    std::size_t fetches;
  };
  const Case cases[] = {
      {"RefreshDVPortState", {"sent RefreshDVPortState", "fail RefreshDVPortState"}, "RefreshDVPortState", 0},
      {"FetchDVPorts",
       {"sent RefreshDVPortState", "ok RefreshDVPortState", "sent FetchDVPorts", "fail FetchDVPorts"},
       "FetchDVPorts",
       1},
  };
  std::size_t fetchesBefore = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    parts.statusLog->clear();
    peer.command(std::string("fault ") + c.failing + " \"no\"");
    try {
      sm->handleRefreshDvPortRequest(withPorts(refreshDvPortRequestFactory("refresh"), {11}));
      ADD_FAILURE() << "no exception";
    } catch (const SoapException& e) {
      EXPECT_EQ(e.id(), SoapException::fatalRpcException);
      EXPECT_EQ(e.what().str(), c.what);
    }
    EXPECT_EQ(records(), c.records);
    EXPECT_EQ(bodies("FetchDVPorts").size(), fetchesBefore + c.fetches);
    fetchesBefore += c.fetches;
  }
  EXPECT_EQ(inv.vnic("vm-31", "4000")->mtu(), 0u);
}

// A connected pair of sockets: the handler answers on first, the caller listens on second.
struct Callback {
  int fds[2] = {-1, -1};
  Callback() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0); }
  ~Callback() {
    for (int fd : fds)
      if (fd >= 0) close(fd);
  }
  Mox::U32 socket() const { return static_cast<Mox::U32>(fds[0]); }
  // The library closed its end: the caller's end reads end of file.
  bool closedByLibrary() {
    char c;
    const bool eof = recv(fds[1], &c, 1, MSG_DONTWAIT) == 0;
    if (eof) fds[0] = -1;  // the number is no longer ours
    return eof;
  }
  bool open() const { return fcntl(fds[0], F_GETFD) != -1; }

  template <class Request>
  Mox::Ptr<Request> request(Mox::Ptr<Request> r, std::initializer_list<Mox::U32> ports,
                            const char* dvsMoId = "dvs-51") {
    withPorts(r, ports, dvsMoId);
    r->socketIs(socket());
    r->targetCallbackIs("statsCallback");
    r->intfIs("Ethernet1");
    r->vmIs("vm-31");
    return r;
  }
};

// Records which sockets the root's callback answers changed.
class ResponsesWatcher : public VI::Notifiee {
 public:
  void onResponsesWithCallback(Mox::U32 key) override { calls.push_back(key); }
  std::vector<Mox::U32> calls;
};

TEST_F(PortsPeerTest, FetchForAWaitingCallerStoresTheAnswerUnderItsSocket) {
  Callback cb;
  auto watcher = MoxTest::watch<ResponsesWatcher>(inv.vi);
  sm->processSoapRequest(cb.request(fetchDvPortRequestFactory("fetch"), {10, 0, 4294967295u}));

  const Strings sent = bodies("FetchDVPorts");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(target(sent[0]), kDvs51);
  EXPECT_EQ(elementTexts(sent[0], "ns2:portKey"), (Strings{"10", "0", "4294967295"}));
  EXPECT_EQ(records(), (Strings{"sent FetchDVPorts", "ok FetchDVPorts"}));

  auto response = Mox::ptrCast<FetchDvPortResponse>(inv.vi->responsesWithCallback(cb.socket()));
  ASSERT_TRUE(response);
  EXPECT_EQ(response->name().string().str(), "FetchDvPortResponse");
  EXPECT_EQ(response->responseType(), fetchDvPortResponseType);
  EXPECT_EQ(response->socket(), cb.socket());
  EXPECT_EQ(response->targetCallback().str(), "statsCallback");
  EXPECT_EQ(response->intf().str(), "Ethernet1");
  EXPECT_EQ(response->vm().str(), "vm-31");
  EXPECT_EQ(response->dvsMoId().str(), "dvs-51");
  // Every returned port with a connectee and statistics, keyed by the reply's keys.
  Strings keys;
  for (auto it = response->dvPortStatIteratorConst(); it; ++it) keys.push_back(it->key().str());
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (Strings{"10", "11", "12", "15", "16", "17"}));
  EXPECT_EQ(response->dvPortStat("10").inOctets(), 3 * 5000000000ULL + 21);
  EXPECT_EQ(response->dvPortStat("11").outUcastPkts(), 1106u);
  // The inventory's NICs are not touched, and the socket stays open for the host agent.
  EXPECT_EQ(inv.pnic("host-21", "vmnic0")->mtu(), 0u);
  EXPECT_TRUE(cb.open());
  EXPECT_EQ(watcher->calls, std::vector<Mox::U32>{cb.socket()});

  // A second answer for the same socket replaces the first; an empty reply stores an empty answer.
  peer.command("reply FetchDVPorts FetchDVPorts-empty.xml");
  sm->processSoapRequest(cb.request(fetchDvPortRequestFactory("fetch"), {}));
  auto second = Mox::ptrCast<FetchDvPortResponse>(inv.vi->responsesWithCallback(cb.socket()));
  ASSERT_TRUE(second);
  EXPECT_NE(second, response);
  EXPECT_FALSE(second->dvPortStatIteratorConst());
  EXPECT_TRUE(elementTexts(bodies("FetchDVPorts").at(1), "ns2:portKey").empty());
  EXPECT_EQ(watcher->calls, (std::vector<Mox::U32>{cb.socket(), cb.socket()}));
  EXPECT_TRUE(cb.open());
}

TEST_F(PortsPeerTest, FailedFetchForAWaitingCallerClosesItsSocket) {
  Callback cb;
  peer.command("fault FetchDVPorts \"no such switch\"");
  sm->processSoapRequest(cb.request(fetchDvPortRequestFactory("fetch"), {10}));
  EXPECT_TRUE(cb.closedByLibrary());
  EXPECT_FALSE(inv.vi->responsesWithCallbackIteratorConst());
  EXPECT_EQ(records(), (Strings{"sent FetchDVPorts", "fail FetchDVPorts"}));
  // Recoverable: logged, no restart.
  EXPECT_EQ(recorder.logLines(), Strings{"OMBRIX_RPC_FAULT: The RPC FetchDVPorts failed."});
}

TEST_F(PortsPeerTest, RefreshForAWaitingCallerAnswersWithAFetch) {
  Callback cb;
  sm->processSoapRequest(cb.request(refreshDvPortRequestFactory("refresh"), {11, 12}));
  EXPECT_EQ(records(),
            (Strings{"sent RefreshDVPortState", "ok RefreshDVPortState", "sent FetchDVPorts", "ok FetchDVPorts"}));
  const Strings refreshed = bodies("RefreshDVPortState");
  ASSERT_EQ(refreshed.size(), 1u);
  EXPECT_EQ(target(refreshed[0]), kDvs51);
  EXPECT_EQ(elementTexts(refreshed[0], "ns2:portKeys"), (Strings{"11", "12"}));
  EXPECT_EQ(elementTexts(bodies("FetchDVPorts").at(0), "ns2:portKey"), (Strings{"11", "12"}));
  auto response = Mox::ptrCast<FetchDvPortResponse>(inv.vi->responsesWithCallback(cb.socket()));
  ASSERT_TRUE(response);
  EXPECT_EQ(response->name().string().str(), "FetchDvPortResponse");
  EXPECT_EQ(response->targetCallback().str(), "statsCallback");
  EXPECT_EQ(response->intf().str(), "Ethernet1");
  EXPECT_EQ(response->vm().str(), "vm-31");
  EXPECT_EQ(response->dvsMoId().str(), "dvs-51");
  EXPECT_TRUE(cb.open());
}

TEST_F(PortsPeerTest, RefreshForAWaitingCallerFailures) {
  struct Case {
    const char* failing;
    Strings records;
  };
  const Case cases[] = {
      {"RefreshDVPortState", {"sent RefreshDVPortState", "fail RefreshDVPortState"}},
      {"FetchDVPorts", {"sent RefreshDVPortState", "ok RefreshDVPortState", "sent FetchDVPorts", "fail FetchDVPorts"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    parts.statusLog->clear();
    Callback cb;
    peer.command(std::string("fault ") + c.failing + " \"no\"");
    try {
      sm->handleRefreshDvPortRequestWithCallback(cb.request(refreshDvPortRequestFactory("refresh"), {11}));
      ADD_FAILURE() << "no exception";
    } catch (const SoapException& e) {
      EXPECT_EQ(e.id(), SoapException::recoverableRpcException);
      EXPECT_EQ(e.what().str(), c.failing);
    }
    EXPECT_EQ(records(), c.records);
    EXPECT_TRUE(cb.closedByLibrary());
    EXPECT_FALSE(inv.vi->responsesWithCallbackIteratorConst());
  }
  EXPECT_EQ(bodies("FetchDVPorts").size(), 1u);
}

TEST_F(PortsPeerTest, CallbackRequestsWithoutSocketOrSwitchAreNotServed) {
  struct Case {
    const char* what;
    bool socket;
    const char* dvsMoId;
    bool closed;
  };
  const Case cases[] = {
      {"no socket", false, "dvs-51", false},
      {"no switch", true, "", true},
  };
  for (const Case& c : cases) {
    for (bool refresh : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (refresh ? " refresh" : " fetch"));
      Callback cb;
      Mox::Ptr<SoapRequest> r;
      if (refresh)
        r = cb.request(refreshDvPortRequestFactory("refresh"), {11}, c.dvsMoId);
      else
        r = cb.request(fetchDvPortRequestFactory("fetch"), {11}, c.dvsMoId);
      if (!c.socket) r->socketIs(0);
      sm->processSoapRequest(r);
      EXPECT_EQ(cb.closedByLibrary(), c.closed);
      EXPECT_FALSE(inv.vi->responsesWithCallbackIteratorConst());
    }
  }
  EXPECT_TRUE(bodies("FetchDVPorts").empty());
  EXPECT_TRUE(bodies("RefreshDVPortState").empty());
  EXPECT_TRUE(records().empty());
}

// A state machine made without an inventory root serves none of the work that needs one, each the
// same way: nothing is sent for it. A block request fails as for a port of no known switch, and a
// caller waiting on a socket sees it closed. User events need no inventory and are still posted.
TEST_F(PortsPeerTest, WithoutInventoryRootNothingOfTheInventoryIsServed) {
  Mox::Ptr<OmbrixSm> lone = ombrixSmFactory(parts.soapStatus, parts.sessionStatus, "NoRoot", parts.viConfig,
                                            nullptr, false);
  lone->processSoapRequest(connectRequestFactory("connect"));
  ASSERT_EQ(parts.state(), sessionConnected);
  parts.statusLog->clear();

  Callback fetchCb, refreshCb;
  auto hints = updateHostNwInfoRequestFactory("hints");
  auto allHints = updateHostNwInfoRequestFactory("hints");
  allHints->queryAllHostsIs(true);
  auto poll = checkForUpdatesRequestFactory("poll");
  peer.command("reply CheckForUpdates CheckForUpdates-updateset.xml");
  const Mox::Ptr<SoapRequest> requests[] = {
      withPorts(fetchDvPortRequestFactory("fetch"), {10}),
      withPorts(fetchDvPortRequestFactory("fetch"), {10}, "dvs-51"),
      withPorts(refreshDvPortRequestFactory("refresh"), {10}),
      withPorts(refreshDvPortRequestFactory("refresh"), {}, "dvs-51"),
      fetchCb.request(fetchDvPortRequestFactory("fetch"), {10}),
      refreshCb.request(refreshDvPortRequestFactory("refresh"), {10}),
      hints,
      allHints,
      poll,
  };
  for (const Mox::Ptr<SoapRequest>& r : requests) lone->processSoapRequest(r);
  applyConfig(lone);
  fetchDvPorts(lone);
  for (const char* op : {"FetchDVPorts", "RefreshDVPortState", "QueryNetworkHint", "ReconfigureDVPort_Task"}) {
    EXPECT_TRUE(bodies(op).empty()) << op;
  }
  EXPECT_EQ(records(), (Strings{"sent WaitForUpdates", "ok WaitForUpdates"}));  // the poll
  EXPECT_TRUE(fetchCb.closedByLibrary());
  EXPECT_TRUE(refreshCb.closedByLibrary());
  EXPECT_TRUE(recorder.traced(0, "NoRoot has no inventory root"));
  EXPECT_EQ(parts.soapStatus->lastErrorText().str(), "");

  lone->processSoapRequest(blockRequest(10, true));
  EXPECT_TRUE(bodies("ReconfigureDVPort_Task").empty());
  EXPECT_EQ(parts.soapStatus->lastErrorText().str(), "ReconfigureDVPort No distributed switch found for port 10");

  auto log = logMsgRequestFactory("log");
  log->logMsgEnq(LogMsg("", "still posted", false));
  lone->processSoapRequest(log);
  EXPECT_EQ(bodies("LogUserEvent").size(), 1u);
}

TEST_F(PortsPeerTest, NothingRunsWhileNotInitialized) {
  Callback cb;
  for (const char* k : {"10"}) inv.vi->shutDownPortsIs(k, "");
  sm->initializedIs(false);
  sm->handleBlockPortRequest(blockRequest(10, true));
  sm->handleFetchDvPortRequest(withPorts(fetchDvPortRequestFactory("fetch"), {10}));
  sm->handleRefreshDvPortRequest(withPorts(refreshDvPortRequestFactory("refresh"), {10}));
  sm->handleFetchDvPortRequestWithCallback(cb.request(fetchDvPortRequestFactory("fetch"), {10}));
  sm->handleRefreshDvPortRequestWithCallback(cb.request(refreshDvPortRequestFactory("refresh"), {10}));
  EXPECT_TRUE(cb.open());
  EXPECT_FALSE(inv.vi->newPortIteratorConst());
  EXPECT_TRUE(records().empty());
  for (const char* op : {"ReconfigureDVPort_Task", "FetchDVPorts", "RefreshDVPortState"}) {
    EXPECT_TRUE(bodies(op).empty()) << op;
  }
}

}  // namespace
}  // namespace ombrix::test
