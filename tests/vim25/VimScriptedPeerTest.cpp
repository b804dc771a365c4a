// VimBinding and the vim25 stubs against the scripted SOAP peer (tests/peers/soap_peer.py), over verified
// TLS: the operations the simulator does not answer, decoded from the fixtures in tests/fixtures/vim25,
// what the binding sends for them, faults, a stalled reply and a dropped connection.

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <sys/socket.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/peers/PeerProcess.h"
#include "tests/vim25/VimTestObjects.h"
#include "vim25/VimBinding.h"

namespace ombrix::test {
namespace {

// The switch's UUID as text. It is compared byte for byte with the update set's switch, proxy
// switch, VMkernel port and VM card, and with each port that FetchDVPorts returns, so the spacing
// and the single hyphen are part of the expected value.
constexpr const char* kSwitchUuid = "50 1e 2a 3b 4c 5d 6e 7f-80 91 a2 b3 c4 d5 e6 f7";

// Cuts the name after its first colon, so "ns2:port" and "port" both give "port" and the tests do
// not depend on the prefix a message uses. The result is a copy and does not point into the
// document.
std::string localName(const char* name) {
  const char* colon = std::strchr(name, ':');
  return colon == nullptr ? name : colon + 1;
}

// The texts found under `node` along `path`: element local names separated by '/', each step taking
// every matching child, optionally ending in "@attribute" (the attribute's full name, "@xsi:type").
std::vector<std::string> textsAt(pugi::xml_node node, const std::string& path) {
  // The walk is breadth first: `level` holds the nodes matched so far and starts with the node
  // itself, so an empty path gives that node's own text. For "entity/@type" the first round
  // replaces it with the entity children and the second reads their type attributes.
  std::vector<pugi::xml_node> level = {node};
  std::string rest = path;
  while (!rest.empty()) {
    // On the last step `find` gives npos, and substr(0, npos) takes the whole remainder. `rest`
    // then becomes empty, which ends the loop after this step.
    const auto slash = rest.find('/');
    const std::string step = rest.substr(0, slash);
    rest = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
    // An attribute step ends the walk at once, and anything written after it in the path is
    // ignored. Indexing position 0 is valid even for an empty step, where it reads the terminating
    // null character.
    if (step[0] == '@') {
      std::vector<std::string> values;
      for (auto n : level) {
        // An element without the attribute adds nothing, while one with an empty attribute adds
        // "". An expectation of {} on an "@" path therefore says that the attribute was not
        // written.
        if (auto a = n.attribute(step.c_str() + 1)) values.emplace_back(a.value());
      }
      return values;
    }
    std::vector<pugi::xml_node> next;
    for (auto n : level) {
      for (auto child : n.children()) {
        // Text and comment nodes between the elements are passed over. The prefix is dropped on
        // the document's side only, so a step in a path has to be written without one.
        if (child.type() == pugi::node_element && localName(child.name()) == step) next.push_back(child);
      }
    }
    level = std::move(next);
  }
  std::vector<std::string> values;
  // An element without text contributes an empty string. This keeps two cases apart: {""} expects
  // an element that is sent empty, {} expects no element at all.
  for (auto n : level) values.emplace_back(n.text().get());
  return values;
}

// One expectation on a recorded request: the texts at a path below the operation's element.
struct Sent {
  std::string path;
  std::vector<std::string> texts;  // empty: the element is not sent
};

// One peer for the whole suite; each test sets the binding up afresh and logs in.
class VimScriptedPeerTest : public ::testing::Test {
 protected:
  // Runs once, before the first test. The directory has to exist first because its path goes into
  // the peer's command line, for the certificates and for the recorded requests; verifiedOptions()
  // later reads the CA certificate from the same place.
  static void SetUpTestSuite() {
    workDir_ = makeTempDir();
    peer_ = std::make_unique<PeerProcess>(std::vector<std::string>{
        OMBRIX_PYTHON, OMBRIX_PEERS_DIR "/soap_peer.py", "--cert-dir", workDir_, "--record-dir",
        workDir_ + "/requests", "--fixtures", OMBRIX_FIXTURES_DIR "/vim25"});
  }

  // The peer object goes before the directory its process was given to work in. The error_code
  // overload keeps a failed removal from throwing out of the teardown.
  static void TearDownTestSuite() {
    peer_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(workDir_, ignored);
  }

  // Runs before each test on that test's own binding. An ASSERT inside connect() leaves connect()
  // only, so ASSERT_NO_FATAL_FAILURE is what stops the set-up, and with it the test body, when
  // there is no session.
  void SetUp() override {
    ASSERT_NE(peer_, nullptr) << "the scripted peer did not start";
    ASSERT_EQ(VimBinding::blockSigPipeInCallingThread(), 0);
    ASSERT_NO_FATAL_FAILURE(connect(verifiedOptions()));
  }

  // Releases what the test's calls decoded or allocated in the context. Tests that make several
  // calls in a loop also release in between, and pointers from an earlier reply must not be read
  // after that.
  void TearDown() override { binding_.releaseCallMemory(); }

  // Defaults except for the CA file, which the peer's certificate is verified against. The result
  // is a fresh value, so a test can change a time-out or a bound in it before passing it to
  // connect().
  static VimSessionOptions verifiedOptions() {
    VimSessionOptions options;
    options.tls.caFile = workDir_ + "/ca.pem";
    return options;
  }

  // The context that request arguments are allocated in and replies are decoded into. The tests
  // ask for it at each use instead of keeping the pointer, since connect() resets the binding.
  struct soap* soap() const { return binding_.context(); }

  // Sends one line to the peer and returns its answer. Commands that script a reply are checked
  // against a plain "ok"; "requests" answers with more words, which lastRequest() takes apart.
  std::string command(const std::string& line) { return peer_->command(line); }

  // A fresh context for the peer and a session in it.
  void connect(const VimSessionOptions& options) {
    // The reset drops the previous session, so the login has to follow it. Options take effect
    // here, which is why tests with their own time-outs or bounds call connect() again instead of
    // changing the binding in place.
    ASSERT_EQ(binding_.reset(peer_->url(), options), SOAP_OK) << binding_.lastFault().description;
    ASSERT_EQ(login("pass"), SOAP_OK) << binding_.lastFault().description;
  }

  int login(const std::string& password, ns2__UserSession** session = nullptr) {
    _ns2__Login request;
    // gSOAP writes an underscore of an XML name as _USCORE where it must not be read as a hyphen,
    // so this field is the element "_this", the object the call is made on. The recorded requests
    // are searched under the XML name.
    request._USCOREthis = ref(soap(), "SessionManager", "SessionManager");
    request.userName = "user";
    request.password = password;
    _ns2__LoginResponse response;
    const int result = binding_.Login(&request, response);
    // The response is a local, but the session it points to belongs to the context. The caller may
    // use it until the call memory is released, not after.
    if (session != nullptr) *session = response.returnval;
    return result;
  }

  // Asks for changes from an empty version. With nothing queued at the peer the call succeeds and
  // the set is null, so other tests pass null for `set` and use this call to probe whether the
  // session and the connection work.
  int checkForUpdates(ns2__UpdateSet** set) {
    _ns2__CheckForUpdates request;
    request._USCOREthis = ref(soap(), "PropertyCollector", "propertyCollector");
    // The version is an optional field held by pointer. Pointing it at an empty string sends an
    // empty element; a null pointer would leave the element out, and the first update test checks
    // for the former.
    request.version = text(soap(), "");
    _ns2__CheckForUpdatesResponse response;
    const int result = binding_.CheckForUpdates(&request, response);
    if (set != nullptr) *set = response.returnval;
    return result;
  }

  // The operation element of the last request for `op` that the peer recorded.
  pugi::xml_node lastRequest(const std::string& op) {
    // The answer reads "ok", a count, then the recorded files. The loop keeps the last word: "ok 2
    // a.xml b.xml" leaves b.xml, and a count of 0 leaves `path` empty. Words are split at white
    // space, so the work directory's path must contain none.
    std::istringstream answer(command("requests " + op));
    std::string word, path;
    answer >> word;  // "ok"
    answer >> word;  // the count
    while (answer >> word) path = word;
    if (path.empty()) {
      // ADD_FAILURE with a null node stands in for ASSERT, which can be used only in functions
      // returning void. expectSent() then stops on the null node.
      ADD_FAILURE() << "no recorded " << op << " request";
      return {};
    }
    // The document is a member because the returned node is just a handle into it. Loading the
    // next request replaces the tree, so a node from an earlier call must not be used after
    // another lastRequest().
    const pugi::xml_parse_result parsed = requestDoc_.load_file(path.c_str());
    if (!parsed) {
      ADD_FAILURE() << path << ": " << parsed.description();
      return {};
    }
    for (auto part : requestDoc_.document_element().children()) {
      // Searching by local name passes over a Header and works with any envelope prefix. pugixml
      // by default drops text that is only white space, so the Body's first child is the operation
      // element even in an indented message.
      if (localName(part.name()) == "Body") return part.first_child();
    }
    ADD_FAILURE() << path << " has no SOAP Body";
    return {};
  }

  // Looks at the newest recorded request for `op`, so it belongs after the call it checks and
  // before the next call of the same operation. Paths that are not listed are not checked; an
  // element that must be absent needs an entry with no texts.
  void expectSent(const std::string& op, const std::vector<Sent>& expected) {
    pugi::xml_node request = lastRequest(op);
    ASSERT_TRUE(request) << op;
    EXPECT_EQ(localName(request.name()), op);
    // EXPECT rather than ASSERT, so that one wrong path does not hide the results of those after
    // it.
    for (const Sent& sent : expected) EXPECT_EQ(textsAt(request, sent.path), sent.texts) << op << " " << sent.path;
  }

  // The directory and the peer are static and shared by the suite. The binding and the parsed
  // request below are ordinary members, and GoogleTest builds a new fixture object for each test,
  // so no session or last fault carries over.
  static inline std::string workDir_;
  static inline std::unique_ptr<PeerProcess> peer_;
  VimBinding binding_;
  pugi::xml_document requestDoc_;
};

TEST_F(VimScriptedPeerTest, LoginKeepsTheSessionCookie) {
  // Without a session the peer turns every call but the anonymous ones down.
  ASSERT_EQ(binding_.reset(peer_->url(), verifiedOptions()), SOAP_OK);
  EXPECT_EQ(checkForUpdates(nullptr), SOAP_FAULT);
  EXPECT_EQ(binding_.lastFault().faultString, "The session is not authenticated.");

  // This call comes before the login on purpose: it is one of those the peer answers without a
  // session. The references it returns carry the same ids that the other tests use as call
  // targets.
  _ns2__RetrieveServiceContent contentRequest;
  contentRequest._USCOREthis = ref(soap(), "ServiceInstance", "ServiceInstance");
  _ns2__RetrieveServiceContentResponse content;
  ASSERT_EQ(binding_.RetrieveServiceContent(&contentRequest, content), SOAP_OK);
  ASSERT_NE(content.returnval, nullptr);
  for (auto [reference, type, id] :
       {std::tuple{content.returnval->rootFolder, "Folder", "group-d1"},
        std::tuple{content.returnval->propertyCollector, "PropertyCollector", "propertyCollector"},
        std::tuple{content.returnval->sessionManager, "SessionManager", "SessionManager"},
        std::tuple{content.returnval->eventManager, "EventManager", "EventManager"},
        std::tuple{content.returnval->alarmManager, "AlarmManager", "AlarmManager"}}) {
    ASSERT_NE(reference, nullptr) << type;
    EXPECT_EQ(reference->type, type);
    EXPECT_EQ(reference->__item, id);
  }

  ns2__UserSession* session = nullptr;
  ASSERT_EQ(login("pass", &session), SOAP_OK) << binding_.lastFault().description;
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->userName, "user");
  EXPECT_FALSE(session->key.empty());
  // The login time comes with a fraction of a second.
  EXPECT_LT(std::abs(static_cast<double>(session->loginTime.seconds - std::time(nullptr))), 60.0);

  // The cookie outlives the call memory and goes back with the next calls.
  binding_.releaseCallMemory();
  ns2__UpdateSet* set = nullptr;
  EXPECT_EQ(checkForUpdates(&set), SOAP_OK) << binding_.lastFault().description;
  EXPECT_EQ(set, nullptr) << "nothing changed";
}

TEST_F(VimScriptedPeerTest, CheckForUpdatesDecodesTheUpdateSet) {
  // A queued reply has to be in place before the call it answers. It serves one call: in the fault
  // test below, the CheckForUpdates after a queued one succeeds again without a new command.
  ASSERT_EQ(command("reply CheckForUpdates CheckForUpdates-updateset.xml"), "ok");
  ns2__UpdateSet* set = nullptr;
  ASSERT_EQ(checkForUpdates(&set), SOAP_OK) << binding_.lastFault().description;
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->version, "1");
  ASSERT_EQ(set->filterSet.size(), 2u);
  // Indexes the objects of both filters by managed object type. Several objects can share a type,
  // so find() suits types that occur once, such as the switch, and named() picks one of many by
  // its name. The entries point into `set` and last no longer than its memory.
  const auto objects = byType(*set);

  // The switch and its port groups with their VLAN specifications.
  auto dvs = objects.find("VmwareDistributedVirtualSwitch");
  ASSERT_NE(dvs, objects.end());
  EXPECT_EQ(dvs->second->kind, "enter");
  EXPECT_EQ(dvs->second->obj->__item, "dvs-51");
  EXPECT_EQ(nameOf(*dvs->second), "dvs-01");
  // A property's value is declared as anyType, and gSOAP decodes a simple one into a wrapper class
  // whose text is in __item. Asking value<>() for the wrapper checks the type that arrived as well
  // as the content.
  auto* uuid = value<xsd__string_>(*dvs->second, "uuid");
  ASSERT_NE(uuid, nullptr);
  EXPECT_EQ(uuid->__item, kSwitchUuid);

  const ns2__ObjectUpdate* uplinks = named(objects, "DistributedVirtualPortgroup", "dvs-01-DVUplinks-50");
  ASSERT_NE(uplinks, nullptr);
  auto* uplinkConfig = value<ns2__DVPortgroupConfigInfo>(*uplinks, "config");
  ASSERT_NE(uplinkConfig, nullptr);
  EXPECT_EQ(uplinkConfig->key, "dvportgroup-40");
  ASSERT_NE(uplinkConfig->distributedVirtualSwitch, nullptr);
  EXPECT_EQ(uplinkConfig->distributedVirtualSwitch->__item, "dvs-51");
  // The field is declared with the base setting type. The cast succeeds only if the decoder built
  // the derived class named by the reply's xsi:type, and the `vlan` field exists only there.
  auto* uplinkSetting = dynamic_cast<ns2__VMwareDVSPortSetting*>(uplinkConfig->defaultPortConfig);
  ASSERT_NE(uplinkSetting, nullptr);
  // Policy and value are separate pointers, so three states can be told apart: no policy, a policy
  // without a value, and a value of false. This group has the last one, while vlan100 below has no
  // policy at all.
  ASSERT_NE(uplinkSetting->blocked, nullptr);
  ASSERT_NE(uplinkSetting->blocked->value, nullptr);
  EXPECT_FALSE(*uplinkSetting->blocked->value);
  auto* trunk = dynamic_cast<ns2__VmwareDistributedVirtualSwitchTrunkVlanSpec*>(uplinkSetting->vlan);
  ASSERT_NE(trunk, nullptr);
  ASSERT_EQ(trunk->vlanId.size(), 1u);
  // A trunk carries a list of ranges, here one from 0 to 4094, where vlan100 carries a single id.
  // The two arrive in the same `vlan` field and differ by their derived class.
  EXPECT_EQ(trunk->vlanId[0]->start, 0);
  EXPECT_EQ(trunk->vlanId[0]->end, 4094);

  const ns2__ObjectUpdate* vlan100 = named(objects, "DistributedVirtualPortgroup", "vlan100");
  ASSERT_NE(vlan100, nullptr);
  auto* vlanConfig = value<ns2__DVPortgroupConfigInfo>(*vlan100, "config");
  ASSERT_NE(vlanConfig, nullptr);
  auto* vlanSetting = dynamic_cast<ns2__VMwareDVSPortSetting*>(vlanConfig->defaultPortConfig);
  ASSERT_NE(vlanSetting, nullptr);
  EXPECT_EQ(vlanSetting->blocked, nullptr);
  auto* vlanId = dynamic_cast<ns2__VmwareDistributedVirtualSwitchVlanIdSpec*>(vlanSetting->vlan);
  ASSERT_NE(vlanId, nullptr);
  EXPECT_EQ(vlanId->vlanId, 100);

  // The host with its network configuration.
  const ns2__ObjectUpdate* host = named(objects, "HostSystem", "esx-01.example.test");
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->obj->__item, "host-21");
  // The property name is the whole dotted path as one string, not a walk through nested objects.
  // The id found here is the object that the QueryNetworkHint test calls.
  auto* networkSystem = value<ns2__ManagedObjectReference>(*host, "configManager.networkSystem");
  ASSERT_NE(networkSystem, nullptr);
  EXPECT_EQ(networkSystem->type, "HostNetworkSystem");
  EXPECT_EQ(networkSystem->__item, "networkSystem-21");
  auto* parent = value<ns2__ManagedObjectReference>(*host, "parent");
  ASSERT_NE(parent, nullptr);
  EXPECT_EQ(parent->type, "ClusterComputeResource");
  EXPECT_EQ(parent->__item, "domain-c7");

  auto* network = value<ns2__HostNetworkInfo>(*host, "config.network");
  ASSERT_NE(network, nullptr);
  ASSERT_EQ(network->pnic.size(), 2u);
  EXPECT_EQ(network->pnic[0]->device, "vmnic0");
  EXPECT_EQ(network->pnic[0]->mac, "00:25:b5:00:00:1a");
  ASSERT_NE(network->pnic[0]->linkSpeed, nullptr);
  EXPECT_EQ(network->pnic[0]->linkSpeed->speedMb, 10000);
  EXPECT_EQ(network->pnic[1]->device, "vmnic1");
  // The second card's reply has no link speed, and that must stay a null pointer instead of
  // becoming a speed of 0.
  EXPECT_EQ(network->pnic[1]->linkSpeed, nullptr);

  ASSERT_EQ(network->vswitch.size(), 1u);
  ASSERT_NE(network->vswitch[0]->spec, nullptr);
  auto* bond = dynamic_cast<ns2__HostVirtualSwitchBondBridge*>(network->vswitch[0]->spec->bridge);
  ASSERT_NE(bond, nullptr);
  EXPECT_EQ(bond->nicDevice, std::vector<std::string>{"vmnic1"});
  ASSERT_EQ(network->portgroup.size(), 1u);
  ASSERT_NE(network->portgroup[0]->spec, nullptr);
  EXPECT_EQ(network->portgroup[0]->spec->name, "VM Network");

  ASSERT_EQ(network->proxySwitch.size(), 1u);
  // The proxy switch ties the host's card to the distributed switch: uplink port "10" is listed as
  // uplink1, and the backing below puts vmnic0 on that same key. FetchDVPorts reports port 10 with
  // vmnic0 of host-21 as its connectee, so the fixtures agree.
  const ns2__HostProxySwitch& proxy = *network->proxySwitch[0];
  EXPECT_EQ(proxy.dvsUuid, kSwitchUuid);
  ASSERT_EQ(proxy.uplinkPort.size(), 1u);
  EXPECT_EQ(proxy.uplinkPort[0]->key, "10");
  EXPECT_EQ(proxy.uplinkPort[0]->value, "uplink1");
  ASSERT_NE(proxy.spec, nullptr);
  auto* pnicBacking = dynamic_cast<ns2__DistributedVirtualSwitchHostMemberPnicBacking*>(proxy.spec->backing);
  ASSERT_NE(pnicBacking, nullptr);
  ASSERT_EQ(pnicBacking->pnicSpec.size(), 1u);
  EXPECT_EQ(pnicBacking->pnicSpec[0]->pnicDevice, "vmnic0");
  ASSERT_NE(pnicBacking->pnicSpec[0]->uplinkPortKey, nullptr);
  EXPECT_EQ(*pnicBacking->pnicSpec[0]->uplinkPortKey, "10");

  ASSERT_EQ(network->vnic.size(), 1u);
  const ns2__HostVirtualNic& vmk = *network->vnic[0];
  EXPECT_EQ(vmk.device, "vmk1");
  ASSERT_NE(vmk.spec, nullptr);
  // A VMkernel adapter on a distributed switch names its port by switch UUID and port key. Port 12
  // appears again in the FetchDVPorts test, where its connectee is vmk1.
  ASSERT_NE(vmk.spec->distributedVirtualPort, nullptr);
  EXPECT_EQ(vmk.spec->distributedVirtualPort->switchUuid, kSwitchUuid);
  ASSERT_NE(vmk.spec->distributedVirtualPort->portKey, nullptr);
  EXPECT_EQ(*vmk.spec->distributedVirtualPort->portKey, "12");
  ASSERT_NE(vmk.spec->ip, nullptr);
  ASSERT_NE(vmk.spec->ip->ipAddress, nullptr);
  EXPECT_EQ(*vmk.spec->ip->ipAddress, "198.51.100.21");

  // The VMs: power state, host, no fault tolerance, and the devices by their xsi:type.
  const ns2__ObjectUpdate* web = named(objects, "VirtualMachine", "web-01");
  ASSERT_NE(web, nullptr);
  EXPECT_EQ(web->kind, "enter");
  auto* power = value<ns2__VirtualMachinePowerState_>(*web, "runtime.powerState");
  ASSERT_NE(power, nullptr);
  EXPECT_EQ(power->__item, "poweredOn");
  auto* runsOn = value<ns2__ManagedObjectReference>(*web, "runtime.host");
  ASSERT_NE(runsOn, nullptr);
  EXPECT_EQ(runsOn->__item, "host-21");
  // The map keeps a property that arrived without a value as an entry holding null. Checking the
  // count first separates "listed but unset" from "not in the reply", and keeps at() from throwing
  // on a missing name.
  const auto webChanges = changes(*web);
  ASSERT_EQ(webChanges.count("config.ftInfo"), 1u);
  EXPECT_EQ(webChanges.at("config.ftInfo"), nullptr) << "an unset property comes without a value";

  auto* hardware = value<ns2__VirtualHardware>(*web, "config.hardware");
  ASSERT_NE(hardware, nullptr);
  EXPECT_EQ(hardware->numCPU, 2);
  EXPECT_EQ(hardware->memoryMB, 4096);
  // Only the cards are kept, in document order, with everything they held: the disk before them and
  // VirtualVmxnet9 (not declared) after them are skipped, and the call does not fail on their contents.
  ASSERT_EQ(hardware->device.cards.size(), 2u);

  // The card's key 4000 and its port key "11" meet again in the FetchDVPorts test: port 11 has
  // vm-31 as its connectee with nicKey "4000". The key is a number here and text there.
  auto* vmxnet3 = dynamic_cast<ns2__VirtualVmxnet3*>(hardware->device.cards[0]);
  ASSERT_NE(vmxnet3, nullptr);
  EXPECT_EQ(vmxnet3->key, 4000);
  ASSERT_NE(vmxnet3->deviceInfo, nullptr);
  EXPECT_EQ(vmxnet3->deviceInfo->label, "Network adapter 1");
  ASSERT_NE(vmxnet3->macAddress, nullptr);
  EXPECT_EQ(*vmxnet3->macAddress, "00:50:56:8a:01:01");
  auto* dvPort = dynamic_cast<ns2__VirtualEthernetCardDistributedVirtualPortBackingInfo*>(vmxnet3->backing);
  ASSERT_NE(dvPort, nullptr);
  ASSERT_NE(dvPort->port, nullptr);
  EXPECT_EQ(dvPort->port->switchUuid, kSwitchUuid);
  ASSERT_NE(dvPort->port->portgroupKey, nullptr);
  EXPECT_EQ(*dvPort->port->portgroupKey, "dvportgroup-41");
  ASSERT_NE(dvPort->port->portKey, nullptr);
  EXPECT_EQ(*dvPort->port->portKey, "11");

  auto* e1000 = dynamic_cast<ns2__VirtualE1000*>(hardware->device.cards[1]);
  ASSERT_NE(e1000, nullptr);
  EXPECT_EQ(e1000->key, 4001);
  ASSERT_NE(e1000->deviceInfo, nullptr);
  EXPECT_EQ(e1000->deviceInfo->label, "Network adapter 2");
  ASSERT_NE(e1000->macAddress, nullptr);
  EXPECT_EQ(*e1000->macAddress, "00:50:56:8a:01:02");
  // The second card sits on a standard network, so its backing is another class and holds a device
  // name and a network reference in place of a switch UUID and port key.
  auto* standard = dynamic_cast<ns2__VirtualEthernetCardNetworkBackingInfo*>(e1000->backing);
  ASSERT_NE(standard, nullptr);
  EXPECT_EQ(standard->deviceName, "VM Network");
  ASSERT_NE(standard->network, nullptr);
  EXPECT_EQ(standard->network->__item, "network-11");

  // Several VMs share this key, so the range is searched by object id. `stopped` stays null when
  // vm-32 is missing, and the ASSERT after the loop reports that before anything is read from it.
  auto [vmBegin, vmEnd] = objects.equal_range("VirtualMachine");
  const ns2__ObjectUpdate* stopped = nullptr;
  for (auto it = vmBegin; it != vmEnd; ++it) {
    if (it->second->obj->__item == "vm-32") stopped = it->second;
  }
  ASSERT_NE(stopped, nullptr);
  EXPECT_EQ(stopped->kind, "modify");
  auto* stoppedPower = value<ns2__VirtualMachinePowerState_>(*stopped, "runtime.powerState");
  ASSERT_NE(stoppedPower, nullptr);
  EXPECT_EQ(stoppedPower->__item, "poweredOff");

  // The event filter: the collector's latest page, newest first, with an event of an undeclared type.
  auto collector = objects.find("EventHistoryCollector");
  ASSERT_NE(collector, objects.end());
  EXPECT_EQ(set->filterSet[1]->objectSet.size(), 1u);
  auto* page = value<ns2__ArrayOfEvent>(*collector->second, "latestPage");
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(page->Event.size(), 3u);

  const ns2__Event& future = *page->Event[0];
  // Compares the exact class. A dynamic_cast to the base event would succeed for any derived event
  // too, so it could not show that the undeclared type fell back to ns2__Event. The base fields
  // must survive that fallback.
  EXPECT_EQ(future.soap_type(), SOAP_TYPE_ns2__Event);
  EXPECT_EQ(future.key, 905);
  ASSERT_NE(future.fullFormattedMessage, nullptr);
  EXPECT_EQ(*future.fullFormattedMessage, "An event of a type no schema declares");

  auto* migrating = dynamic_cast<ns2__VmBeingHotMigratedEvent*>(page->Event[1]);
  ASSERT_NE(migrating, nullptr);
  // Midnight of that day is 1714521600; ten hours add 36000 and two seconds make 1714557602. The
  // value is in seconds, so the ".000" of the text leaves no trace.
  EXPECT_EQ(migrating->createdTime.seconds, 1714557602) << "2024-05-01T10:00:02.000Z";
  ASSERT_NE(migrating->vm, nullptr);
  ASSERT_NE(migrating->vm->vm, nullptr);
  EXPECT_EQ(migrating->vm->vm->__item, "vm-31");
  ASSERT_NE(migrating->host, nullptr);
  EXPECT_EQ(migrating->host->name, "esx-01.example.test");
  ASSERT_NE(migrating->destHost, nullptr);
  EXPECT_EQ(migrating->destHost->name, "esx-02.example.test");
  ASSERT_NE(migrating->destHost->host, nullptr);
  EXPECT_EQ(migrating->destHost->host->__item, "host-22");

  auto* linkUp = dynamic_cast<ns2__DvsPortLinkUpEvent*>(page->Event[2]);
  ASSERT_NE(linkUp, nullptr);
  EXPECT_EQ(linkUp->portKey, "10");

  expectSent("CheckForUpdates", {{"_this", {"propertyCollector"}},
                                 {"_this/@type", {"PropertyCollector"}},
                                 {"version", {""}}});
}

// Covers what an incremental update adds to the first one: objects that leave a filter, a host
// found under its new name, and an event page in its second shape. The version goes out as "1" and
// comes back as "2".
TEST_F(VimScriptedPeerTest, WaitForUpdatesDecodesLeavesAndASingleEvent) {
  ASSERT_EQ(command("reply WaitForUpdates WaitForUpdates-updateset.xml"), "ok");
  _ns2__WaitForUpdates request;
  request._USCOREthis = ref(soap(), "PropertyCollector", "propertyCollector");
  request.version = text(soap(), "1");
  _ns2__WaitForUpdatesResponse response;
  ASSERT_EQ(binding_.WaitForUpdates(&request, response), SOAP_OK) << binding_.lastFault().description;
  ASSERT_NE(response.returnval, nullptr);
  EXPECT_EQ(response.returnval->version, "2");
  const auto objects = byType(*response.returnval);

  // The checks inside the loop run only for objects that leave, so they would pass without a
  // single one. The count after the loop is what requires both vm-32 and host-22.
  int leaves = 0;
  for (const auto& [type, object] : objects) {
    if (object->kind != "leave") continue;
    ++leaves;
    EXPECT_TRUE(object->changeSet.empty());
    EXPECT_TRUE((type == "VirtualMachine" && object->obj->__item == "vm-32") ||
                (type == "HostSystem" && object->obj->__item == "host-22"))
        << type << " " << object->obj->__item;
  }
  EXPECT_EQ(leaves, 2);
  EXPECT_NE(named(objects, "HostSystem", "esx-01-renamed.example.test"), nullptr);

  auto collector = objects.find("EventHistoryCollector");
  ASSERT_NE(collector, objects.end());
  // The same property decoded to an ArrayOfEvent in the test before this one. Code that reads
  // `latestPage` has to try both shapes, the array and a bare event.
  auto* linkDown = value<ns2__DvsPortLinkDownEvent>(*collector->second, "latestPage");
  ASSERT_NE(linkDown, nullptr) << "a page of one event comes as the event itself";
  EXPECT_EQ(linkDown->portKey, "11");
  expectSent("WaitForUpdates", {{"version", {"1"}}});
}

// The calls whose reply is empty or a reference: what goes out and what comes back.
TEST_F(VimScriptedPeerTest, CommandsSendTheirArgumentsAndDecodeTheirReplies) {
  // `call` fills in and sends one request, returns gSOAP's result and stores a returned reference
  // through its argument. The lambdas run later, in the loop below, so their arguments are
  // allocated in the context at that time and not while the table is built.
  struct Case {
    const char* op;
    std::function<int(ns2__ManagedObjectReference**)> call;
    const char* replyType;  // null: the reply is empty
    const char* replyId;
    std::vector<Sent> sent;
  };
  const std::vector<Case> cases = {
      {"LogUserEvent",
       [&](ns2__ManagedObjectReference**) {
         _ns2__LogUserEvent request;
         request._USCOREthis = ref(soap(), "EventManager", "EventManager");
         request.entity = ref(soap(), "Folder", "group-d1");
         // The text holds an angle bracket pair, an ampersand and quotation marks. It has to be
         // escaped on the way out, and the recorded request is parsed again, so the expected text
         // is the same unescaped string.
         request.msg = "Ethernet7 <uplink> & \"lag 1\" down";
         _ns2__LogUserEventResponse response;
         return binding_.LogUserEvent(&request, response);
       },
       nullptr, nullptr,
       {{"_this", {"EventManager"}},
        {"_this/@type", {"EventManager"}},
        {"entity", {"group-d1"}},
        {"entity/@type", {"Folder"}},
        {"msg", {"Ethernet7 <uplink> & \"lag 1\" down"}}}},
      {"RefreshDVPortState",
       [&](ns2__ManagedObjectReference**) {
         _ns2__RefreshDVPortState request;
         request._USCOREthis = ref(soap(), "VmwareDistributedVirtualSwitch", "dvs-51");
         // Port keys are strings, and 4294967295, which is 2^32 - 1, would not fit a signed 32-bit
         // integer. The vector goes out as one portKeys element per key, in this order.
         request.portKeys = {"0", "11", "4294967295"};
         _ns2__RefreshDVPortStateResponse response;
         return binding_.RefreshDVPortState(&request, response);
       },
       nullptr, nullptr,
       {{"_this", {"dvs-51"}},
        {"_this/@type", {"VmwareDistributedVirtualSwitch"}},
        {"portKeys", {"0", "11", "4294967295"}}}},
      {"ReconfigureDVPort_Task",
       [&](ns2__ManagedObjectReference** task) {
         // Blocking one port: an edit whose setting holds only a non-inherited blocked policy.
         auto* blocked = make<ns2__BoolPolicy>(soap());
         blocked->inherited = false;
         // The optional value is a pointer, so it needs storage of its own, taken from the context
         // and released with it. Left null, the policy would go out with `inherited` alone and no
         // value.
         blocked->value = soap_new_bool(soap());
         *blocked->value = true;
         // This is the very class the field is declared with, so no xsi:type is written, and the
         // table expects none. CreateAlarm below shows the opposite case, a derived expression
         // that has to name its type.
         auto* setting = make<ns2__DVPortSetting>(soap());
         setting->blocked = blocked;
         auto* spec = make<ns2__DVPortConfigSpec>(soap());
         spec->operation = "edit";
         spec->key = text(soap(), "4294967295");
         spec->setting = setting;
         _ns2__ReconfigureDVPort_USCORETask request;
         request._USCOREthis = ref(soap(), "VmwareDistributedVirtualSwitch", "dvs-51");
         request.port = {spec};
         _ns2__ReconfigureDVPort_USCORETaskResponse response;
         const int result = binding_.ReconfigureDVPort_Task(&request, response);
         *task = response.returnval;
         return result;
       },
       "Task", "task-101",
       {{"_this", {"dvs-51"}},
        {"port/operation", {"edit"}},
        {"port/key", {"4294967295"}},
        {"port/name", {}},
        {"port/configVersion", {}},
        {"port/setting/@xsi:type", {}},
        {"port/setting/blocked/inherited", {"false"}},
        {"port/setting/blocked/value", {"true"}}}},
      {"CreateAlarm",
       [&](ns2__ManagedObjectReference** alarm) {
         // The alarm on host systems for the agent's own event type, disabled, without actions.
         auto* expression = make<ns2__EventAlarmExpression>(soap());
         expression->eventType = "TervalaEvent";
         expression->objectType = text(soap(), "HostSystem");
         expression->status = text(soap(), "red");
         auto* setting = make<ns2__AlarmSetting>(soap());
         // Zeros are still written: both fields are expected in the request as "0". That differs
         // from the pointer fields left null in this request, such as systemName and action, which
         // must be absent.
         setting->toleranceRange = 0;
         setting->reportingFrequency = 0;
         auto* spec = make<ns2__AlarmSpec>(soap());
         spec->name = "Tervala-Alarm";
         spec->description = "uplink & LAG faults";
         spec->enabled = false;
         // The field is declared with a base type, so gSOAP adds an xsi:type for the derived
         // expression. textsAt() strips prefixes from names but not from values, hence the
         // expected "ns2:EventAlarmExpression" with its prefix.
         spec->expression = expression;
         spec->setting = setting;
         _ns2__CreateAlarm request;
         request._USCOREthis = ref(soap(), "AlarmManager", "AlarmManager");
         request.entity = ref(soap(), "HostSystem", "host-21");
         request.spec = spec;
         _ns2__CreateAlarmResponse response;
         const int result = binding_.CreateAlarm(&request, response);
         *alarm = response.returnval;
         return result;
       },
       "Alarm", "alarm-101",
       {{"_this", {"AlarmManager"}},
        {"_this/@type", {"AlarmManager"}},
        {"entity", {"host-21"}},
        {"entity/@type", {"HostSystem"}},
        {"spec/name", {"Tervala-Alarm"}},
        {"spec/systemName", {}},
        {"spec/description", {"uplink & LAG faults"}},
        {"spec/enabled", {"false"}},
        {"spec/expression/@xsi:type", {"ns2:EventAlarmExpression"}},
        {"spec/expression/eventType", {"TervalaEvent"}},
        {"spec/expression/eventTypeId", {}},
        {"spec/expression/objectType", {"HostSystem"}},
        {"spec/expression/status", {"red"}},
        {"spec/action", {}},
        {"spec/actionFrequency", {}},
        {"spec/setting/toleranceRange", {"0"}},
        {"spec/setting/reportingFrequency", {"0"}}}},
  };
  // The request is checked right after its own call. When the reply is empty `returned` stays null
  // and is not looked at; otherwise it must be non-null before its type and id are compared.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    ns2__ManagedObjectReference* returned = nullptr;
    ASSERT_EQ(c.call(&returned), SOAP_OK) << binding_.lastFault().description;
    if (c.replyType != nullptr) {
      ASSERT_NE(returned, nullptr);
      EXPECT_EQ(returned->type, c.replyType);
      EXPECT_EQ(returned->__item, c.replyId);
    }
    expectSent(c.op, c.sent);
  }
}

// Nothing is queued for the first call, so the peer answers with its standing reply of eight
// ports. The table below varies what each port leaves out: proxy host, connectee, setting, state,
// runtime information or MTU.
TEST_F(VimScriptedPeerTest, FetchDVPortsDecodesConnecteesStateAndStatistics) {
  auto* criteria = make<ns2__DistributedVirtualSwitchPortCriteria>(soap());
  // Each criterion is optional, and "false" is not the same as "not asked". Only `connected` and
  // the keys are set, and the request must leave out active, uplinkPort and inside.
  criteria->connected = soap_new_bool(soap());
  *criteria->connected = true;
  criteria->portKey = {"10", "11", "12", "13", "14", "15", "16", "17"};
  _ns2__FetchDVPorts request;
  request._USCOREthis = ref(soap(), "VmwareDistributedVirtualSwitch", "dvs-51");
  request.criteria = criteria;
  _ns2__FetchDVPortsResponse response;
  ASSERT_EQ(binding_.FetchDVPorts(&request, response), SOAP_OK) << binding_.lastFault().description;
  expectSent("FetchDVPorts", {{"_this/@type", {"VmwareDistributedVirtualSwitch"}},
                              {"criteria/connected", {"true"}},
                              {"criteria/active", {}},
                              {"criteria/uplinkPort", {}},
                              {"criteria/inside", {}},
                              {"criteria/portKey", {"10", "11", "12", "13", "14", "15", "16", "17"}}});

  struct Connectee {
    const char* type;
    const char* entityType;  // "": the reference carries no type
    const char* entity;
    const char* nicKey;
  };
  struct Runtime {
    bool linkUp;
    bool blocked;
    std::optional<int> mtu;
  };
  // An optional here mirrors a pointer in the decoded port. `state` covers the two fields after
  // it: with no state, as for port 14, there is neither runtime information nor statistics to
  // compare.
  struct Port {
    const char* key;
    const char* portgroup;
    const char* proxyHost;                // null: none
    std::optional<Connectee> connectee;
    std::optional<bool> blockedPolicy;    // config.setting.blocked.value; nullopt: no setting
    bool state;
    std::optional<Runtime> runtime;
    bool stats;
  };
  const std::vector<Port> expected = {
      {"10", "dvportgroup-40", "host-21", Connectee{"pnic", "HostSystem", "host-21", "vmnic0"}, false, true,
       Runtime{true, false, 1500}, true},
      {"11", "dvportgroup-41", "host-21", Connectee{"vmVnic", "VirtualMachine", "vm-31", "4000"}, true, true,
       Runtime{true, true, 9000}, true},
      {"12", "dvportgroup-41", "host-21", Connectee{"hostVmknic", "HostSystem", "host-21", "vmk1"}, std::nullopt,
       true, Runtime{false, false, std::nullopt}, true},
      {"13", "dvportgroup-41", nullptr, std::nullopt, std::nullopt, true, Runtime{false, false, 1500}, true},
      {"14", "dvportgroup-41", "host-21", Connectee{"vmVnic", "VirtualMachine", "vm-31", "4002"}, true, false,
       std::nullopt, false},
      {"15", "dvportgroup-40", "host-22", Connectee{"pnic", "HostSystem", "host-22", "vmnic1"}, std::nullopt, true,
       std::nullopt, true},
      {"16", "dvportgroup-41", "host-21", Connectee{"vmVnic", "", "vm-32", "4000"}, std::nullopt, true,
       Runtime{true, false, 1500}, true},
      {"17", "dvportgroup-40", "host-99", Connectee{"pnic", "HostSystem", "host-99", "vmnic0"}, std::nullopt, true,
       Runtime{true, false, 1500}, true},
  };
  // The ports are compared by position, so the reply's order counts, and the size has to match
  // before the loop may index the reply.
  ASSERT_EQ(response.returnval.size(), expected.size());
  for (size_t p = 0; p < expected.size(); ++p) {
    const Port& want = expected[p];
    const ns2__DistributedVirtualPort& port = *response.returnval[p];
    SCOPED_TRACE(std::string("port ") + want.key);
    EXPECT_EQ(port.key, want.key);
    EXPECT_EQ(port.dvsUuid, kSwitchUuid);
    ASSERT_NE(port.portgroupKey, nullptr);
    EXPECT_EQ(*port.portgroupKey, want.portgroup);
    if (want.proxyHost == nullptr) {
      EXPECT_EQ(port.proxyHost, nullptr);
    } else {
      ASSERT_NE(port.proxyHost, nullptr);
      EXPECT_EQ(port.proxyHost->type, "HostSystem");
      EXPECT_EQ(port.proxyHost->__item, want.proxyHost);
    }

    if (!want.connectee) {
      EXPECT_EQ(port.connectee, nullptr);
    } else {
      ASSERT_NE(port.connectee, nullptr);
      ASSERT_NE(port.connectee->type, nullptr);
      EXPECT_EQ(*port.connectee->type, want.connectee->type);
      ASSERT_NE(port.connectee->connectedEntity, nullptr);
      EXPECT_EQ(port.connectee->connectedEntity->type, want.connectee->entityType);
      EXPECT_EQ(port.connectee->connectedEntity->__item, want.connectee->entity);
      ASSERT_NE(port.connectee->nicKey, nullptr);
      EXPECT_EQ(*port.connectee->nicKey, want.connectee->nicKey);
    }

    ASSERT_NE(port.config, nullptr);
    // A port without a blocked policy has no setting object at all in these fixtures. `config`
    // itself is required for each port, whichever case it is.
    if (!want.blockedPolicy) {
      EXPECT_EQ(port.config->setting, nullptr);
    } else {
      ASSERT_NE(port.config->setting, nullptr);
      EXPECT_NE(dynamic_cast<ns2__VMwareDVSPortSetting*>(port.config->setting), nullptr);
      ASSERT_NE(port.config->setting->blocked, nullptr);
      ASSERT_NE(port.config->setting->blocked->value, nullptr);
      EXPECT_EQ(*port.config->setting->blocked->value, *want.blockedPolicy);
    }

    // Port 14 takes this way out. Runtime information and statistics hang off the state, so going
    // on would read through a null pointer.
    if (!want.state) {
      EXPECT_EQ(port.state, nullptr);
      continue;
    }
    ASSERT_NE(port.state, nullptr);
    const ns2__DVPortStatus* runtime = port.state->runtimeInfo;
    if (!want.runtime) {
      EXPECT_EQ(runtime, nullptr);
    } else {
      ASSERT_NE(runtime, nullptr);
      EXPECT_EQ(runtime->linkUp, want.runtime->linkUp);
      EXPECT_EQ(runtime->blocked, want.runtime->blocked);
      // Turns the null pointer into an empty optional, so that "no MTU", as on port 12, is
      // compared in one step with a real value such as 1500 or 9000.
      EXPECT_EQ(runtime->mtu == nullptr ? std::nullopt : std::optional<int>(*runtime->mtu), want.runtime->mtu);
    }

    const ns2__DistributedVirtualSwitchPortStatistics* stats = port.state->stats;
    ASSERT_EQ(stats != nullptr, want.stats);
    if (stats == nullptr) continue;
    // These two counters are optional and held by pointer, unlike the other sixteen. The table
    // below reads through them, so they have to be present first.
    ASSERT_NE(stats->bytesInFromPnic, nullptr);
    ASSERT_NE(stats->bytesOutToPnic, nullptr);
    // Counter i (schema order) of port K is K*100+i; port 10 has its byte counters above 32 bits.
    const std::vector<std::pair<LONG64, bool>> counters = {
        {stats->packetsInMulticast, false}, {stats->packetsOutMulticast, false}, {stats->bytesInMulticast, true},
        {stats->bytesOutMulticast, true},   {stats->packetsInUnicast, false},    {stats->packetsOutUnicast, false},
        {stats->bytesInUnicast, true},      {stats->bytesOutUnicast, true},      {stats->packetsInBroadcast, false},
        {stats->packetsOutBroadcast, false}, {stats->bytesInBroadcast, true},    {stats->bytesOutBroadcast, true},
        {stats->packetsInDropped, false},   {stats->packetsOutDropped, false},   {stats->packetsInException, false},
        {stats->packetsOutException, false}, {*stats->bytesInFromPnic, true},    {*stats->bytesOutToPnic, true},
    };
    const LONG64 portNumber = std::stoll(want.key);
    for (size_t i = 0; i < counters.size(); ++i) {
      // Counters are numbered from 1. The third, bytesInMulticast, is 11 * 100 + 3 = 1103 on port
      // 11 but 5000000003 on port 10, above 2^32, so a decoder keeping only 32 bits fails. Port
      // 10's packet counters stay small: the first is 1001. Distinct values also expose two
      // swapped fields.
      const LONG64 n = static_cast<LONG64>(i) + 1;
      const LONG64 expectedValue = portNumber == 10 && counters[i].second ? 5000000000LL + n : portNumber * 100 + n;
      EXPECT_EQ(counters[i].first, expectedValue) << "counter " << n;
    }
  }

  // No ports at all.
  binding_.releaseCallMemory();
  // An empty result is a success with an empty list, not a fault. The release just before this
  // ends the life of the ports checked above, so `response` must not be read from here on.
  ASSERT_EQ(command("reply FetchDVPorts FetchDVPorts-empty.xml"), "ok");
  _ns2__FetchDVPorts emptyRequest;
  emptyRequest._USCOREthis = ref(soap(), "VmwareDistributedVirtualSwitch", "dvs-51");
  _ns2__FetchDVPortsResponse empty;
  ASSERT_EQ(binding_.FetchDVPorts(&emptyRequest, empty), SOAP_OK) << binding_.lastFault().description;
  EXPECT_TRUE(empty.returnval.empty());
}

// Runs three replies through one comparison: no neighbours, CDP neighbours and LLDP neighbours.
// One CDP entry, vmnic2, carries both protocols, so the two are checked independently of each
// other.
TEST_F(VimScriptedPeerTest, QueryNetworkHintDecodesCdpAndLldpNeighbours) {
  struct Cdp {
    const char* devId;  // null: absent
    const char* portId;
    const char* mgmtAddr;
    const char* systemName;
  };
  // kUndeclared is a value whose type the binding does not know, which still gives an object;
  // kNone is a parameter with no value, which gives a null pointer.
  enum class Kind { kString, kInt, kUndeclared, kNone };
  struct Parameter {
    const char* key;
    Kind kind;
    const char* text;  // the value's text (kString, kInt)
  };
  struct Lldp {
    const char* chassisId;
    const char* portId;
    // A list and not a map, because order and repeats count: one LLDP neighbour sends "System
    // Name" twice, "old-name" first and the current name last, and both must come through.
    std::vector<Parameter> parameters;
  };
  struct Nic {
    const char* device;
    std::optional<Cdp> cdp;
    std::optional<Lldp> lldp;
  };
  // The address in lower case. One CDP entry carries it in upper case and is expected that way, so
  // decoding does not normalise it; code that matches neighbours to a switch must allow for case
  // itself.
  const char* kThisSwitch = "00:1c:73:aa:bb:cc";
  const std::vector<std::pair<const char*, std::vector<Nic>>> replies = {
      {"QueryNetworkHint.xml", {{"vmnic0", std::nullopt, std::nullopt}}},
      {"QueryNetworkHint-cdp.xml",
       {
           {"vmnic0", Cdp{kThisSwitch, "Ethernet1", "192.0.2.10", "switch-a.example.test"}, std::nullopt},
           {"vmnic1", Cdp{"other-switch.example.test", "GigabitEthernet0/1", "198.51.100.7", "other-switch"},
            std::nullopt},
           {"vmnic2", Cdp{nullptr, "Ethernet3", nullptr, "switch-a.example.test"},
            Lldp{kThisSwitch, "Ethernet3", {}}},
           {"vmnic3", Cdp{kThisSwitch, "Ethernet1", nullptr, nullptr}, std::nullopt},
           {"vmnic4", Cdp{"00:1C:73:AA:BB:CC", "Ethernet4", "192.0.2.10", "switch-a.example.test"}, std::nullopt},
       }},
      {"QueryNetworkHint-lldp.xml",
       {
           {"vmnic0", std::nullopt,
            Lldp{kThisSwitch,
                 "Ethernet2",
                 {{"Port Description", Kind::kString, "uplink to esx-01"},
                  {"Management Address", Kind::kString, "192.0.2.10"},
                  {"System Name", Kind::kString, "switch-a.example.test"},
                  {"Time to live", Kind::kInt, "120"}}}},
           {"vmnic1", std::nullopt,
            Lldp{kThisSwitch,
                 "Ethernet5",
                 {{"System Name", Kind::kString, "old-name"},
                  {"Management Address", Kind::kUndeclared, nullptr},
                  {"System Description", Kind::kNone, nullptr},
                  {"System Name", Kind::kString, "switch-a.example.test"}}}},
           {"vmnic2", std::nullopt, Lldp{"", "Ethernet6", {{"System Name", Kind::kString, "switch-a.example.test"}}}},
           {"vmnic3", std::nullopt, Lldp{"00:50:56:01:02:03", "swp7", {{"System Name", Kind::kString, "leaf-7"}}}},
       }},
  };
  // A null `expected` requires the field to be absent, so an empty string that was sent does not
  // pass for a missing one. A missing field compared with a text gives false without being
  // dereferenced.
  auto same = [](const std::string* actual, const char* expected) {
    return expected == nullptr ? actual == nullptr : actual != nullptr && *actual == expected;
  };
  for (const auto& [fixture, nics] : replies) {
    SCOPED_TRACE(fixture);
    binding_.releaseCallMemory();
    ASSERT_EQ(command(std::string("reply QueryNetworkHint ") + fixture), "ok");
    _ns2__QueryNetworkHint request;
    request._USCOREthis = ref(soap(), "HostNetworkSystem", "networkSystem-21");
    _ns2__QueryNetworkHintResponse response;
    ASSERT_EQ(binding_.QueryNetworkHint(&request, response), SOAP_OK) << binding_.lastFault().description;
    ASSERT_EQ(response.returnval.size(), nics.size());
    for (size_t n = 0; n < nics.size(); ++n) {
      const Nic& want = nics[n];
      const ns2__PhysicalNicHintInfo& hint = *response.returnval[n];
      SCOPED_TRACE(want.device);
      EXPECT_EQ(hint.device, want.device);

      const ns2__PhysicalNicCdpInfo* cdp = hint.connectedSwitchPort;
      // Compares presence before content: a hint with an unexpected CDP part fails here as surely
      // as one without an expected part, and the fields below are read only when both sides have
      // them.
      ASSERT_EQ(cdp != nullptr, want.cdp.has_value());
      if (cdp != nullptr) {
        EXPECT_TRUE(same(cdp->devId, want.cdp->devId));
        EXPECT_TRUE(same(cdp->portId, want.cdp->portId));
        EXPECT_TRUE(same(cdp->mgmtAddr, want.cdp->mgmtAddr));
        EXPECT_TRUE(same(cdp->systemName, want.cdp->systemName));
      }

      const ns2__LinkLayerDiscoveryProtocolInfo* lldp = hint.lldpInfo;
      ASSERT_EQ(lldp != nullptr, want.lldp.has_value());
      if (lldp == nullptr) continue;
      EXPECT_EQ(lldp->chassisId, want.lldp->chassisId);
      EXPECT_EQ(lldp->portId, want.lldp->portId);
      // The parameters are matched by index, so their number has to agree before the loop reads
      // the expected list.
      ASSERT_EQ(lldp->parameter.size(), want.lldp->parameters.size());
      for (size_t i = 0; i < lldp->parameter.size(); ++i) {
        const Parameter& wantParameter = want.lldp->parameters[i];
        const ns2__KeyAnyValue& parameter = *lldp->parameter[i];
        SCOPED_TRACE(wantParameter.key);
        EXPECT_EQ(parameter.key, wantParameter.key);
        switch (wantParameter.kind) {
          case Kind::kString: {
            auto* text = dynamic_cast<const xsd__string_*>(parameter.value);
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(text->__item, wantParameter.text);
            break;
          }
          case Kind::kInt: {
            auto* number = dynamic_cast<const xsd__int_*>(parameter.value);
            ASSERT_NE(number, nullptr);
            // The number is turned into text so that strings and integers can share one column of
            // the table: 120 compares equal to "120".
            EXPECT_EQ(std::to_string(number->__item), wantParameter.text);
            break;
          }
          case Kind::kUndeclared:
            ASSERT_NE(parameter.value, nullptr);
            // An undeclared type leaves a plain anyType object. The class is compared exactly,
            // since a cast to that base would also accept a string or an integer.
            EXPECT_EQ(parameter.value->soap_type(), SOAP_TYPE_xsd__anyType);
            break;
          case Kind::kNone:
            EXPECT_EQ(parameter.value, nullptr);
            break;
        }
      }
    }
  }
  // All physical NICs of the host: no device named.
  expectSent("QueryNetworkHint", {{"_this", {"networkSystem-21"}},
                                  {"_this/@type", {"HostNetworkSystem"}},
                                  {"device", {}}});
}

// A fault's string and detail stay with the caller after the call memory is released, and the
// connection serves the next call.
TEST_F(VimScriptedPeerTest, FaultStringAndDetailOutliveTheCallMemory) {
  // `call` is either the shared CheckForUpdates or a login with a wrong password. The latter needs
  // no script, because the peer refuses that password by itself.
  struct Case {
    const char* name;
    const char* script;  // peer command queuing the fault; null: none needed
    std::function<int()> call;
    const char* faultString;
    std::vector<std::string> inDetail;  // empty: the fault has no detail
  };
  auto check = [&] { return checkForUpdates(nullptr); };
  const std::vector<Case> cases = {
      {"refused login", nullptr, [&] { return login("wrong"); },
       "Cannot complete login due to an incorrect user name or password.",
       {"InvalidLoginFault", "InvalidLogin"}},
      {"whole fault", "reply CheckForUpdates fault-TryAgain.xml", check, "Try Again",
       {"SystemErrorFault", "<reason>Try Again</reason>"}},
      {"fault with a detail file", "fault CheckForUpdates \"Pending <change> & retry\" detail-SystemError.xml", check,
       "Pending <change> & retry", {"SystemErrorFault", "Injected by the test peer"}},
      {"fault without detail", "fault CheckForUpdates \"Try Again\"", check, "Try Again", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.script != nullptr) {
      ASSERT_EQ(command(c.script), "ok");
    }
    EXPECT_EQ(c.call(), SOAP_FAULT);
    // Released before anything is read, so the checks below would meet stale memory if the fault
    // still pointed into the context.
    binding_.releaseCallMemory();

    // A reference to the binding's own record, which the next call overwrites. The checks of this
    // fault therefore come before the CheckForUpdates at the end of the loop.
    const VimFault& fault = binding_.lastFault();
    EXPECT_EQ(fault.error, SOAP_FAULT);
    EXPECT_FALSE(fault.clientTimeout());
    ASSERT_TRUE(fault.faultCode.has_value());
    // Searched for and not compared, since the code arrives as a qualified name whose prefix the
    // test leaves open.
    EXPECT_NE(fault.faultCode->find("ServerFaultCode"), std::string::npos) << *fault.faultCode;
    EXPECT_EQ(fault.faultString, c.faultString);
    if (c.inDetail.empty()) {
      EXPECT_FALSE(fault.faultDetail.has_value()) << *fault.faultDetail;
    } else {
      ASSERT_TRUE(fault.faultDetail.has_value());
      // The detail is kept as XML text, so element names and whole elements such as <reason>Try
      // Again</reason> can be looked for in it. The fault string, in contrast, is compared
      // unescaped, with its bare "<change>" and "&".
      for (const std::string& part : c.inDetail) {
        EXPECT_NE(fault.faultDetail->find(part), std::string::npos) << *fault.faultDetail;
      }
    }
    EXPECT_NE(fault.description.find(c.faultString), std::string::npos) << fault.description;

    // The fault must leave the session usable, the refused login included, since nothing logs in
    // again here. A call that succeeds also sets the recorded error back to SOAP_OK, so an old
    // fault is not taken for a new one.
    EXPECT_EQ(checkForUpdates(nullptr), SOAP_OK) << binding_.lastFault().description;
    EXPECT_EQ(binding_.lastFault().error, SOAP_OK);
  }
}

// A reply that never comes and a connection closed without a reply: the call fails as a transport
// error, and the next call connects again in the same session.
TEST_F(VimScriptedPeerTest, StalledReplyTimesOutAndDroppedConnectionReconnects) {
  // The stall uses a short time-out so that the test ends soon. The drop uses 30 seconds, so a
  // failure that arrives sooner comes from the closed connection and not from waiting.
  struct Case {
    const char* action;
    int receiveTimeoutSeconds;
    bool clientTimeout;
    const char* said;  // how the description begins
  };
  for (const Case& c : {Case{"stall", 2, true, "vim25 call timed out: "},
                        Case{"drop", 30, false, "vim25 connection closed by the server before its reply was complete"}}) {
    SCOPED_TRACE(c.action);
    VimSessionOptions options = verifiedOptions();
    options.recvTimeoutSeconds = c.receiveTimeoutSeconds;
    ASSERT_NO_FATAL_FAILURE(connect(options));
    // A call that works first shows that session and options are in order, so the failure that
    // follows belongs to the scripted action.
    ASSERT_EQ(checkForUpdates(nullptr), SOAP_OK) << binding_.lastFault().description;

    ASSERT_EQ(command(std::string(c.action) + " CheckForUpdates"), "ok");
    const int result = checkForUpdates(nullptr);
    const VimFault& fault = binding_.lastFault();
    EXPECT_NE(result, SOAP_OK);
    // SOAP_FAULT would mean that the peer had answered. Here no whole reply arrived, and callers
    // must be able to tell that from a refusal by the server.
    EXPECT_NE(result, SOAP_FAULT) << fault.description;
    EXPECT_EQ(fault.error, result);
    EXPECT_EQ(fault.clientTimeout(), c.clientTimeout) << fault.description << " errnum " << fault.errnum;
    // gSOAP's own words say "interrupted or timed out" for both.
    EXPECT_EQ(fault.description.rfind(c.said, 0), 0u) << fault.description;
    EXPECT_FALSE(fault.faultDetail.has_value());

    // Nothing logs in again before the next call, so its success shows both a new connection and a
    // session cookie that outlived the failure.
    binding_.releaseCallMemory();
    EXPECT_EQ(checkForUpdates(nullptr), SOAP_OK) << binding_.lastFault().description;
  }
}


// Dates after 2038-01-19, where a 32-bit time_t ends, decode to their seconds; an offset is applied.
TEST_F(VimScriptedPeerTest, RepliesDatedAfter2038Decode) {
  // Checked at compile time, so a build with narrower seconds does not compile at all instead of
  // decoding late dates wrongly.
  static_assert(sizeof(VimDateTime::seconds) == 8, "dates are 64-bit seconds in every build");
  ASSERT_EQ(command("reply CurrentTime CurrentTime-2040.xml"), "ok");
  _ns2__CurrentTime timeRequest;
  timeRequest._USCOREthis = ref(soap(), "ServiceInstance", "ServiceInstance");
  _ns2__CurrentTimeResponse now;
  ASSERT_EQ(binding_.CurrentTime(&timeRequest, now), SOAP_OK) << binding_.lastFault().description;
  // 2040-02-29 is day 25626 after 1970-01-01: 25626 * 86400 = 2214086400, and 12:34:56 adds 45296.
  // The sum lies above 2147483647, the largest signed 32-bit value, and the date is a leap day as
  // well.
  EXPECT_EQ(now.returnval.seconds, 2214131696LL);
  EXPECT_EQ(now.returnval.text(), "2040-02-29T12:34:56Z");

  ASSERT_EQ(command("reply CheckForUpdates CheckForUpdates-2040.xml"), "ok");
  ns2__UpdateSet* set = nullptr;
  ASSERT_EQ(checkForUpdates(&set), SOAP_OK) << binding_.lastFault().description;
  ASSERT_NE(set, nullptr);
  const auto objects = byType(*set);
  auto collector = objects.find("EventHistoryCollector");
  ASSERT_NE(collector, objects.end());
  auto* migrated = value<ns2__VmMigratedEvent>(*collector->second, "latestPage");
  ASSERT_NE(migrated, nullptr);
  // The expected value is in UTC, after the offset in the reply has been applied. 2040-07-01 is
  // day 25749, so 25749 * 86400 + 21600 = 2224735200.
  EXPECT_EQ(migrated->createdTime.seconds, 2224735200LL) << "2040-07-01T06:00:00Z";
}

// A reply of a simple update set with `objects` VM updates, the first one named `name`.
std::string updateSetReply(std::size_t objects, const std::string& name) {
  std::string xml =
      "<CheckForUpdatesResponse xmlns=\"urn:vim25\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
      " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><returnval><version>7</version><filterSet>"
      "<filter type=\"PropertyFilter\">filter-1</filter>";
  // A capacity hint that saves regrowing the string for 100,001 objects. An object without a name
  // takes 77 bytes plus the digits of its number, so 80 is near enough, and a low estimate costs
  // just another allocation.
  xml.reserve(xml.size() + objects * 80 + name.size());
  for (std::size_t i = 0; i < objects; ++i) {
    xml += "<objectSet><kind>enter</kind><obj type=\"VirtualMachine\">vm-" + std::to_string(i) + "</obj>";
    if (i == 0) {
      // The name goes in unescaped, so it must not contain markup characters; the test passes a
      // run of the letter n. Just the first object has a name, so a long one adds a single
      // oversized string to the reply.
      xml += "<changeSet><name>name</name><op>assign</op><val xsi:type=\"xsd:string\">" + name + "</val></changeSet>";
    }
    xml += "</objectSet>";
  }
  return xml + "</filterSet></returnval></CheckForUpdatesResponse>\n";
}

// Each bound of VimSessionOptions decides on its own: a reply within it decodes, one beyond it fails
// the call with a text naming the bound and its setting. The defaults bound a runaway string but take
// more objects than gSOAP's own list bound of 100,000.
TEST_F(VimScriptedPeerTest, ReplyBoundsAreTheConfiguredOnes) {
  // `configure` changes at most one bound and leaves the others at their defaults, so `refusedBy`
  // can name the setting expected to stop the reply.
  struct Case {
    const char* name;
    std::function<void(VimSessionOptions&)> configure;
    std::size_t objects;
    std::size_t nameBytes;
    const char* refusedBy;  // null: the reply decodes
  };
  // The bounds are inclusive: 64 bytes pass a limit of 64 and 65 do not, and likewise 3 and 4
  // objects. In the last case 100 objects make more than 7,800 bytes against a limit of 4096,
  // while their number and their strings stay within the default bounds.
  const std::vector<Case> cases = {
      {"string at the limit", [](auto& o) { o.maxStringBytes = 64; }, 1, 64, nullptr},
      {"string above the limit", [](auto& o) { o.maxStringBytes = 64; }, 1, 65, "maxStringBytes"},
      {"string above the default limit", [](auto&) {}, 1, (std::size_t{1} << 20) + 1, "maxStringBytes"},
      {"list at the limit", [](auto& o) { o.maxListLength = 3; }, 3, 8, nullptr},
      {"list above the limit", [](auto& o) { o.maxListLength = 3; }, 4, 8, "maxListLength"},
      {"list above gSOAP's own bound", [](auto&) {}, 100001, 8, nullptr},
      {"reply above the limit", [](auto& o) { o.maxReplyBytes = 4096; }, 100, 8, "maxReplyBytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VimSessionOptions options = verifiedOptions();
    c.configure(options);
    ASSERT_NO_FATAL_FAILURE(connect(options));
    const std::string path = workDir_ + "/bounded-reply.xml";
    {
      // The stream is a temporary, destroyed at the end of this statement, which flushes and
      // closes the file. The peer must not be told of it earlier, or it could read a shorter
      // reply. Each case overwrites the same file.
      std::ofstream(path) << updateSetReply(c.objects, std::string(c.nameBytes, 'n'));
    }
    ASSERT_EQ(command("reply CheckForUpdates " + path), "ok");
    ns2__UpdateSet* set = nullptr;
    const int result = checkForUpdates(&set);
    const VimFault& fault = binding_.lastFault();
    if (c.refusedBy == nullptr) {
      // ASSERT, because the lines below read through `set`. They then compare the number of
      // objects and the length of the name, so a reply that was cut to fit a bound would not pass
      // as decoded.
      ASSERT_EQ(result, SOAP_OK) << fault.description;
      ASSERT_NE(set, nullptr);
      ASSERT_EQ(set->filterSet.size(), 1u);
      EXPECT_EQ(set->filterSet[0]->objectSet.size(), c.objects);
      EXPECT_EQ(nameOf(*set->filterSet[0]->objectSet[0]).size(), c.nameBytes);
    } else {
      EXPECT_NE(result, SOAP_OK);
      EXPECT_NE(fault.description.find("vim25 reply refused"), std::string::npos) << fault.description;
      EXPECT_NE(fault.description.find(std::string("VimSessionOptions::") + c.refusedBy), std::string::npos)
          << fault.description;
      EXPECT_LT(fault.description.size(), 1000u) << "the refused value is not copied into the text";
    }
    binding_.releaseCallMemory();
  }
}

// A reply that is no SOAP message says what came back: its status line, its content type and the
// beginning of its body, not just gSOAP's "Error 200".
TEST_F(VimScriptedPeerTest, NonSoapReplySaysWhatCameBack) {
  // Both rounds return the same page, whose title says 503. With status 200 the description must
  // still say "HTTP/1.1 200", so the status has to come from the HTTP header and not from the
  // body.
  for (const char* status : {"200", "503"}) {
    SCOPED_TRACE(status);
    ASSERT_EQ(command(std::string("page CheckForUpdates ") + status + " page-ServiceUnavailable.html"), "ok");
    EXPECT_NE(checkForUpdates(nullptr), SOAP_OK);
    // Refers to the binding's last fault, which the next call replaces, so the text is searched
    // before the CheckForUpdates below.
    const std::string& description = binding_.lastFault().description;
    for (const std::string& part : {std::string("HTTP/1.1 ") + status, std::string("text/html"),
                                   std::string("<title>503 Service Unavailable</title>")}) {
      EXPECT_NE(description.find(part), std::string::npos) << description;
    }
    binding_.releaseCallMemory();
    EXPECT_EQ(checkForUpdates(nullptr), SOAP_OK) << binding_.lastFault().description;
  }
}

// WaitForUpdates waits for its reply to begin for as long as vCenter holds it back, but a reply that
// stops half-way is a client time-out after the receive time-out, and the next call connects again.
TEST_F(VimScriptedPeerTest, WaitForUpdatesReplyThatStopsHalfWayIsAClientTimeout) {
  constexpr int kReceiveTimeoutSeconds = 2;
  VimSessionOptions options = verifiedOptions();
  options.recvTimeoutSeconds = kReceiveTimeoutSeconds;
  ASSERT_NO_FATAL_FAILURE(connect(options));
  // Lifts the receive time-out for the beginning of the WaitForUpdates reply. Without this the
  // calls below would fail after two seconds, before the test has queued anything for them.
  binding_.setWaitForUpdatesUnbounded(true);

  // Runs on the async thread and uses the binding and its context there. Until the call has ended,
  // the test's own thread talks to the peer only and leaves the binding alone, apart from breaking
  // the socket of a call that hangs.
  auto wait = [&] {
    _ns2__WaitForUpdates request;
    request._USCOREthis = ref(soap(), "PropertyCollector", "propertyCollector");
    request.version = text(soap(), "1");
    _ns2__WaitForUpdatesResponse response;
    return binding_.WaitForUpdates(&request, response);
  };
  struct Case {
    const char* script;
    bool completes;
  };
  // The first round is the control: the same long wait followed by a whole reply must succeed, so
  // the failures of the other two come from the reply stopping and not from the wait.
  for (const Case& c : {Case{"reply WaitForUpdates WaitForUpdates-updateset.xml", true},
                        Case{"partial WaitForUpdates WaitForUpdates-updateset.xml", false},
                        Case{"partial WaitForUpdates WaitForUpdates-updateset.xml 0", false}}) {
    SCOPED_TRACE(c.script);
    // launch::async forces a separate thread; a deferred call would not start until it was waited
    // for. The future's destructor also waits for the thread, so a call that hung would keep the
    // test from returning.
    auto call = std::async(std::launch::async, wait);
    // Nothing is queued: the peer holds the call longer than the receive time-out.
    ASSERT_EQ(call.wait_for(std::chrono::seconds(kReceiveTimeoutSeconds + 1)), std::future_status::timeout);
    ASSERT_EQ(command(c.script), "ok");
    // A minute is far beyond the two-second time-out, so reaching this branch means that the
    // time-out did not apply to a reply already begun.
    if (call.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ::shutdown(soap()->socket, SHUT_RDWR);  // frees the hung call, so the test can end
      call.wait();
      FAIL() << "the call still waited a minute after its reply had stopped";
    }
    // get() waits for the thread to finish, after which the binding and its last fault can be read
    // from this thread again.
    const int result = call.get();
    const VimFault& fault = binding_.lastFault();
    if (c.completes) {
      EXPECT_EQ(result, SOAP_OK) << fault.description;
    } else {
      // gSOAP reports SOAP_EOF for a time-out and for a closed connection alike, so the code alone
      // does not settle which it was; the clientTimeout() check after it does.
      EXPECT_EQ(result, SOAP_EOF) << fault.description;
      EXPECT_TRUE(fault.clientTimeout()) << fault.description << " errnum " << fault.errnum;
    }
    // The call after the release uses another operation and no new login. It shows that the
    // half-read reply does not spill into the next call and that the session goes on, after the
    // completed round as well.
    binding_.releaseCallMemory();
    EXPECT_EQ(checkForUpdates(nullptr), SOAP_OK) << binding_.lastFault().description;
  }
}

}  // namespace
}  // namespace ombrix::test
