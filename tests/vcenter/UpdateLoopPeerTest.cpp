// The filters and the update loop against the scripted vim25 peer (tests/peers/soap_peer.py): the
// request bodies the filters send, their failures, the single CheckForUpdates poll, and a wait loop
// ended by a fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mox/ActivityLock.h"
#include "tests/vcenter/VcenterTestSupport.h"
#include "vcenter/internal/ModuleState.h"

namespace ombrix::test {
namespace {

using namespace Ombrix;

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The texts of every <ns2:tag> element of xml that holds text only, in order.
std::vector<std::string> elements(const std::string& xml, const std::string& tag) {
  std::vector<std::string> found;
  const std::string open = "<ns2:" + tag;
  const std::string close = "</ns2:" + tag + ">";
  for (std::size_t at = xml.find(open); at != std::string::npos; at = xml.find(open, at + 1)) {
    const char next = at + open.size() < xml.size() ? xml[at + open.size()] : '\0';
    if (next != '>' && next != ' ') continue;  // a longer tag name
    const std::size_t text = xml.find('>', at);
    if (text == std::string::npos || xml[text - 1] == '/') continue;
    const std::size_t end = xml.find('<', text);
    if (end == std::string::npos || xml.compare(end, close.size(), close) != 0) continue;
    found.push_back(xml.substr(text + 1, end - text - 1));
  }
  return found;
}

class LoopOnPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(VimBinding::blockSigPipeInCallingThread(), 0);
    moduleRefsClear();
    parts.configure(peer.url(), "user", "pass", peer.caFile());
    sm = parts.make("UpdateThread");
  }
  void connect() { sm->processSoapRequest(connectRequestFactory("connect")); }
  // The body of the n-th recorded request of op (from 0).
  std::string request(const std::string& op, int n = 0) {
    std::istringstream words(peer.command("requests " + op));
    std::string word;
    std::vector<std::string> paths;
    for (int i = 0; words >> word; ++i) {
      if (i >= 2) paths.push_back(word);
    }
    if (n >= static_cast<int>(paths.size())) return {};
    return readFile(paths[n]);
  }
  void poll() {
    auto check = checkForUpdatesRequestFactory("poll");
    sm->processSoapRequest(check);
  }
  std::string filterRef() {
    std::lock_guard<std::mutex> g(moduleRefMutex());
    return propFilterObjRef.__item;
  }
  std::string eventFilterRef() {
    std::lock_guard<std::mutex> g(moduleRefMutex());
    return eventPropFilterObjRef.__item;
  }

  SoapPeer peer;
  StateMachineParts parts;
  Mox::Ptr<OmbrixSm> sm;
};

TEST_F(LoopOnPeer, TheFiltersAsSent) {
  connect();
  ASSERT_EQ(parts.state(), sessionConnected) << parts.soapStatus->lastErrorText();
  EXPECT_FALSE(filterRef().empty());
  EXPECT_FALSE(eventFilterRef().empty());

  const std::string inventory = request("CreateFilter", 0);
  EXPECT_EQ(elements(inventory, "type"),
            (std::vector<std::string>{
                // property specs
                "VmwareDistributedVirtualSwitch", "VirtualMachine", "HostSystem", "DistributedVirtualPortgroup",
                "Datacenter", "ComputeResource",
                // the traversal specs of the object spec
                "Folder", "Datacenter", "Datacenter", "Datacenter", "ComputeResource", "ClusterComputeResource"}));
  EXPECT_EQ(elements(inventory, "pathSet"),
            (std::vector<std::string>{"name", "uuid", "name", "runtime.powerState", "config.hardware",
                                      "runtime.host", "config.ftInfo", "name", "config.network",
                                      "configManager.networkSystem", "parent", "hardware", "name", "config", "name",
                                      "hostFolder", "parent"}));
  // Each traversal spec's name, then the names its selection specs refer to.
  EXPECT_EQ(elements(inventory, "name"),
            (std::vector<std::string>{"folderTravSpec", "dcVMTravSpec", "dcHostTravSpec", "folderTravSpec",
                                      "dcNwFolderTravSpec", "compResHostTravSpec", "dcVMTravSpec", "folderTravSpec",
                                      "dcNwFolderTravSpec", "folderTravSpec", "dcHostTravSpec", "folderTravSpec",
                                      "compResHostTravSpec", "clusterCompResHostTravSpec"}));
  EXPECT_EQ(elements(inventory, "path"), (std::vector<std::string>{"childEntity", "vmFolder", "networkFolder",
                                                                    "hostFolder", "host", "host"}));
  EXPECT_EQ(elements(inventory, "obj"), (std::vector<std::string>{"group-d1"}));
  EXPECT_EQ(elements(inventory, "partialUpdates"), (std::vector<std::string>{"false"}));
  EXPECT_EQ(inventory.find("reportMissingObjectsInResults"), std::string::npos);
  for (const std::string& b : elements(inventory, "skip")) EXPECT_EQ(b, "false");
  for (const std::string& b : elements(inventory, "all")) EXPECT_EQ(b, "false");

  const std::string collector = request("CreateCollectorForEvents");
  EXPECT_EQ(elements(collector, "type"),
            (std::vector<std::string>{"VmMigratedEvent", "VmBeingHotMigratedEvent", "VmFailedMigrateEvent",
                                      "DvsPortLinkUpEvent", "DvsPortLinkDownEvent"}));
  EXPECT_EQ(elements(collector, "entity"), (std::vector<std::string>{"group-d1"}));
  EXPECT_EQ(elements(collector, "recursion"), (std::vector<std::string>{"self"}));
  EXPECT_EQ(elements(collector, "beginTime").size(), 1u);
  EXPECT_TRUE(elements(collector, "endTime").empty());
  EXPECT_EQ(elements(request("SetCollectorPageSize"), "maxCount"), (std::vector<std::string>{"100"}));
  const std::string events = request("CreateFilter", 1);
  EXPECT_EQ(elements(events, "type"), (std::vector<std::string>{"EventHistoryCollector"}));
  EXPECT_EQ(elements(events, "pathSet"), (std::vector<std::string>{"latestPage"}));
}

TEST_F(LoopOnPeer, AFailingStepEndsTheFilterSetUp) {
  struct Case {
    const char* command;
    std::vector<std::string> records;  // from the property filter on
    const char* error;
    bool propFilter, eventFilter;
  };
  const Case cases[] = {
      {"fault CreateFilter Nope", {"sent CreateFilter", "fail CreateFilter"}, "CreateFilter", false, false},
      {"fault CurrentTime Nope",
       {"sent CreateFilter", "ok CreateFilter", "sent CurrentTime", "fail CurrentTime"},
       "CurrentTime",
       true,
       false},
      {"fault SetCollectorPageSize Nope",
       {"sent CreateFilter", "ok CreateFilter", "sent CurrentTime", "sent CreateCollectorForEvents",
        "ok CreateCollectorForEvents", "sent SetCollectorPageSize", "fail SetCollectorPageSize"},
       "SetCollectorPageSize",
       true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    moduleRefsClear();
    peer.command(c.command);
    parts.statusLog->clear();
    connect();
    std::vector<std::string> records = parts.statusLog->records();
    ASSERT_GE(records.size(), 4u);
    records.erase(records.begin(), records.begin() + 4);  // the login
    EXPECT_EQ(records, c.records);
    EXPECT_EQ(parts.soapStatus->lastErrorText().str().rfind(std::string(c.error) + " ", 0), 0u)
        << parts.soapStatus->lastErrorText();
    EXPECT_EQ(!filterRef().empty(), c.propFilter);
    EXPECT_EQ(!eventFilterRef().empty(), c.eventFilter);
  }
  // The failing CurrentTime sent no CreateCollectorForEvents: one for the third case only.
  EXPECT_EQ(peer.requests("CreateCollectorForEvents"), 1);
}

TEST_F(LoopOnPeer, APollAppliesItsSetAndKeepsTheVersion) {
  connect();
  peer.command("reply CheckForUpdates CheckForUpdates-updateset.xml");
  poll();
  poll();  // the default reply: no update set
  // The first poll after the connect asks for everything: an empty version, sent, not left out.
  EXPECT_NE(request("CheckForUpdates", 0).find("<ns2:version/>"), std::string::npos);
  EXPECT_EQ(elements(request("CheckForUpdates", 1), "version"), (std::vector<std::string>{"1"}));
  EXPECT_EQ(sm->version(), "1");
  EXPECT_EQ(parts.soapStatus->errorCount(), 0u);

  Mox::ActivityLockAnchor lock;
  const VI& vi = *parts.vi;
  EXPECT_TRUE(vi.initialWaitForUpdate());
  ASSERT_TRUE(vi.dvs("dvs-51"));
  EXPECT_EQ(vi.dvs("dvs-51")->dvsName(), "dvs-01");
  ASSERT_TRUE(vi.portGroup("dvportgroup-40") && vi.portGroup("dvportgroup-41"));
  EXPECT_EQ(vi.portGroup("dvportgroup-40")->trunkAllowedVlans(), "1-4094");
  EXPECT_EQ(vi.portGroup("dvportgroup-41")->accessVlanId(), "100");
  Vm::PtrConst vm = vi.vm("vm-31");
  ASSERT_TRUE(vm);
  EXPECT_EQ(vm->hostName(), "esx-01.example.test");
  EXPECT_TRUE(vm->powerState());
  EXPECT_EQ(vm->ftStatus(), FTStatus::ftDisabled);
  ASSERT_TRUE(vm->vnic("4000") && vm->vnic("4001"));
  EXPECT_EQ(vm->vnic("4000")->portKey(), "11");
  EXPECT_EQ(vm->vnic("4000")->portGroup(), "dvportgroup-41");
  EXPECT_EQ(vm->vnic("4000")->switchId(), vi.dvs("dvs-51")->uuId());
  EXPECT_EQ(vm->vnic("4001")->portGroup(), "VM Network");
  // A card of a type the binding does not declare reaches us as a plain device, not as a NIC.
  EXPECT_FALSE(vm->vnic("4002"));
  // A modify for a VM that never entered is skipped.
  EXPECT_FALSE(vi.vm("vm-32"));
  // The events of the set come after its inventory updates: the migration finds the VM that entered.
  EXPECT_TRUE(vm->inVmotion());
  EXPECT_EQ(vm->vmotionDst(), "host-22");
}

TEST_F(LoopOnPeer, TheWaitLoopEndsWithAFailedCallAndKeepsWhatItApplied) {
  connect();
  peer.command("reply CheckForUpdates CheckForUpdates-updateset.xml");
  poll();
  peer.command("reply WaitForUpdates WaitForUpdates-updateset.xml");
  peer.command("reply WaitForUpdates fault-TryAgain.xml");
  parts.statusLog->clear();
  auto wait = checkForUpdatesRequestFactory("wait");
  wait->blockIs(true);
  sm->processSoapRequest(wait);  // returns once the second call fails

  EXPECT_EQ(parts.statusLog->records(), (std::vector<std::string>{"sent WaitForUpdates", "ok WaitForUpdates",
                                                                   "sent WaitForUpdates", "fail WaitForUpdates"}));
  EXPECT_EQ(elements(request("WaitForUpdates", 0), "version"), (std::vector<std::string>{"1"}));
  EXPECT_EQ(elements(request("WaitForUpdates", 1), "version"), (std::vector<std::string>{"2"}));
  EXPECT_EQ(sm->version(), "2");
  EXPECT_EQ(parts.soapStatus->lastErrorText().str().rfind("WaitForUpdates ", 0), 0u);
  EXPECT_EQ(parts.state(), sessionConnected);
  Mox::ActivityLockAnchor lock;
  ASSERT_TRUE(parts.vi->esxHost("host-21"));
  EXPECT_EQ(parts.vi->esxHost("host-21")->hostName(), "esx-01-renamed.example.test");
  // Its single event (not a page array): the link of port 11 went down.
  EXPECT_EQ(parts.vi->vm("vm-31")->vnic("4000")->linkStatus(), Interface::LinkStatus(1));
}

// A poll is one turn of the wait loop, traced the same way: only the reply's traces move from the
// loop's level 8 to level 6.
TEST_F(LoopOnPeer, APollTracesItsTurnAsTheLoopDoes) {
  struct Case {
    const char* name;
    bool block;
    std::vector<std::string> turn;  // "<level> <text>" of the turn's own traces, in order
  };
  for (const Case& c : {
           Case{"poll", false,
                {"6 Waiting for update.", "6 Version: ", "6 CheckForUpdates successful", "6 Filter set size: 2"}},
           // The second call fails and ends the loop.
           Case{"wait", true,
                {"6 Waiting for update.", "6 Version: ", "8 WaitForUpdates successful", "8 Filter set size: 2",
                 "6 Waiting for update.", "6 Version: 2"}},
       }) {
    SCOPED_TRACE(c.name);
    sm = parts.make("UpdateThread");
    connect();
    peer.command(c.block ? "reply WaitForUpdates WaitForUpdates-updateset.xml"
                         : "reply CheckForUpdates CheckForUpdates-updateset.xml");
    if (c.block) peer.command("reply WaitForUpdates fault-TryAgain.xml");
    Recorder recorder;
    auto request = checkForUpdatesRequestFactory(c.name);
    request->blockIs(c.block);
    sm->processSoapRequest(request);

    std::vector<std::string> turn;
    for (const Recorder::Trace& t : recorder.traces()) {
      for (const char* prefix : {"Waiting for update.", "Version: ", "WaitForUpdates successful",
                                 "CheckForUpdates successful", "Filter set size: "}) {
        if (t.text.rfind(prefix, 0) == 0) turn.push_back(std::to_string(t.level) + " " + t.text);
      }
    }
    EXPECT_EQ(turn, c.turn);
  }
}

// A reconnect empties the VMs and hosts, so the first configuration pass after it cannot tell the
// switch of a port that is listed for shutdown: the entry waits for the complete update set, and
// only a port that this inventory does not know either is dropped then.
TEST_F(LoopOnPeer, ShutDownPortsWaitForTheInventoryAfterAReconnect) {
  connect();
  peer.command("reply CheckForUpdates CheckForUpdates-updateset.xml");
  poll();  // port 10 is host-21's uplink on dvs-51
  for (const char* k : {"10", "99"}) parts.vi->shutDownPortsIs(k, "");
  Recorder recorder;

  connect();  // the reconnect: the clean-up empties the VMs and hosts
  peer.command("reply CheckForUpdates CheckForUpdates-updateset.xml");
  poll();  // its configuration pass runs before the call, on the emptied inventory
  EXPECT_EQ(peer.requests("ReconfigureDVPort_Task"), 0);
  std::vector<std::string> waiting;
  for (auto it = parts.vi->shutDownPortsIteratorConst(); it; ++it) waiting.push_back(it->key().str());
  std::sort(waiting.begin(), waiting.end());
  EXPECT_EQ(waiting, (std::vector<std::string>{"10", "99"}));
  EXPECT_FALSE(recorder.traced(0, "No distributed switch found for port"));

  poll();  // the pass after the complete set
  ASSERT_EQ(peer.requests("ReconfigureDVPort_Task"), 1);
  const std::string block = request("ReconfigureDVPort_Task");
  EXPECT_NE(block.find(">dvs-51</ns2:_this>"), std::string::npos) << block;
  EXPECT_EQ(elements(block, "key"), std::vector<std::string>{"10"});
  EXPECT_EQ(elements(block, "value"), std::vector<std::string>{"true"});
  EXPECT_FALSE(parts.vi->shutDownPortsIteratorConst());
  EXPECT_TRUE(recorder.traced(0, "No distributed switch found for port 99"));
}

}  // namespace
}  // namespace ombrix::test
