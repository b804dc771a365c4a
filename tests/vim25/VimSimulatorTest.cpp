// VimBinding and the vim25 stubs against govmomi's simulator (tests/peers/vcsim), over verified TLS.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/peers/PeerProcess.h"
#include "tests/vim25/VimTestObjects.h"
#include "vim25/VimBinding.h"

namespace ombrix::test {
namespace {

// What the simulator's default model holds (one datacenter, one standalone host, one cluster of three
// hosts, two VMs per standalone host and per cluster, one distributed switch with one port group).
constexpr int kHosts = 4;
// Two machines on the standalone host plus two on the cluster make 4; likewise one standalone host
// plus three in the cluster make the 4 hosts above.
constexpr int kVms = 4;

// GoogleTest builds a new fixture for each test, so every test gets its own simulator process,
// certificate directory and binding. That is why a test may power off machines or remove a host
// without disturbing the others.
class VimSimulatorTest : public ::testing::Test {
 protected:
  // The order matters: the directory must exist before the simulator is pointed at it, and the
  // simulator must be running before its URL can be given to the binding.
  void SetUp() override {
    // Writing to a connection the peer has closed raises SIGPIPE, which ends the process by
    // default. The signal mask belongs to a thread, so the block has to be made in the thread that
    // makes the calls.
    ASSERT_EQ(VimBinding::blockSigPipeInCallingThread(), 0);
    certDir_ = makeTempDir();
    simulator_ = std::make_unique<PeerProcess>(std::vector<std::string>{OMBRIX_VCSIM, "-cert-dir", certDir_});
    ASSERT_EQ(binding_.reset(simulator_->url(), verifiedOptions()), SOAP_OK) << binding_.lastFault().description;
  }

  // GoogleTest runs this even when SetUp stopped at a failed assertion. The process is ended
  // before its certificate directory is deleted, and the error_code overload keeps a failed
  // removal from throwing out of the teardown.
  void TearDown() override {
    binding_.releaseCallMemory();
    simulator_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(certDir_, ignored);
  }

  // The CA file lies in the directory that was handed to the simulator, so these options are only
  // usable once SetUp has started it. Tests that need other time-outs take this as their base and
  // reset the binding again.
  VimSessionOptions verifiedOptions() const {
    VimSessionOptions options;
    options.tls.caFile = certDir_ + "/ca.pem";
    return options;
  }

  // Request objects built with make, text, ref and soap_new_ functions are allocated in this
  // context, as are the decoded replies. Pointers to them are valid until releaseCallMemory, so
  // tests fetch the service content anew after releasing.
  struct soap* soap() const { return binding_.context(); }

  // Asserts a call's success, naming the fault otherwise.
  void expectOk(int result, const char* what) {
    // This is an EXPECT because an ASSERT would only return from this helper and not from the
    // test. The test goes on after a failed call, so callers still have to check the returned
    // pointer before using it.
    EXPECT_EQ(result, SOAP_OK) << what << ": " << binding_.lastFault().description;
  }

  // This call works without a login, which makes it the first step of each session and also the
  // way to get fresh references after call memory was released. It therefore proves a working
  // connection, but not a valid session.
  ns2__ServiceContent* serviceContent() {
    _ns2__RetrieveServiceContent request;
    request._USCOREthis = ref(soap(), "ServiceInstance", "ServiceInstance");
    _ns2__RetrieveServiceContentResponse response;
    expectOk(binding_.RetrieveServiceContent(&request, response), "RetrieveServiceContent");
    return response.returnval;
  }

  // The result code is returned and not asserted, so that the same helper serves the test that
  // expects a refusal. The session is written whatever the result was, so check the code before
  // reading it.
  int login(ns2__ServiceContent* content, const std::string& password, ns2__UserSession** session = nullptr) {
    _ns2__Login request;
    request._USCOREthis = content->sessionManager;
    request.userName = "user";
    request.password = password;
    _ns2__LoginResponse response;
    const int result = binding_.Login(&request, response);
    if (session != nullptr) *session = response.returnval;
    return result;
  }

  // A failed login is recorded as a test failure but the content is still returned; null only
  // means that the service content itself could not be fetched.
  ns2__ServiceContent* connect() {
    ns2__ServiceContent* content = serviceContent();
    if (content == nullptr) return nullptr;
    expectOk(login(content, "pass"), "Login");
    return content;
  }

  ns2__ManagedObjectReference* createFilter(ns2__ServiceContent* content, ns2__PropertyFilterSpec* spec) {
    _ns2__CreateFilter request;
    request._USCOREthis = content->propertyCollector;
    request.spec = spec;
    // With partial updates off, a change inside a requested property is reported as the whole
    // property. The tests rely on this when they look for a new card in a complete config.hardware
    // or a new name in a complete config.
    request.partialUpdates = false;
    _ns2__CreateFilterResponse response;
    expectOk(binding_.CreateFilter(&request, response), "CreateFilter");
    return response.returnval;
  }

  // The inventory filter: traversal from the root folder through folders, datacenters and compute
  // resources, with the property specifications the update processors read.
  ns2__PropertyFilterSpec* inventoryFilterSpec(ns2__ServiceContent* content) {
    // One false value is shared by all the skip and all fields below. It has to live in the
    // context and not on the stack, because the returned specification keeps pointing to it.
    auto* no = soap_new_bool(soap());
    *no = false;
    // A selection that carries only a name refers to the traversal of that name elsewhere in the
    // same filter. This is what allows cycles, such as folderTravSpec selecting itself to descend
    // through nested folders.
    auto selection = [&](const char* name) {
      auto* s = make<ns2__SelectionSpec>(soap());
      s->name = text(soap(), name);
      return s;
    };
    auto traversal = [&](const char* name, const char* type, const char* path,
                         std::vector<const char*> next) {
      auto* t = make<ns2__TraversalSpec>(soap());
      t->name = text(soap(), name);
      t->type = type;
      t->path = path;
      t->skip = no;
      // The follow-up steps are added by name only, so a name without a matching traversal in the
      // object's selectSet would leave the filter with an unresolved reference.
      for (const char* n : next) t->selectSet.push_back(selection(n));
      return t;
    };
    // An example of a path: root folder, childEntity to DC0, hostFolder to the host folder,
    // childEntity to a compute resource, host to the hosts. Each arrival at a folder comes back to
    // this traversal.
    auto* folder = traversal("folderTravSpec", "Folder", "childEntity",
                             {"dcVMTravSpec", "dcHostTravSpec", "folderTravSpec", "dcNwFolderTravSpec",
                              "compResHostTravSpec"});
    auto* dcVm = traversal("dcVMTravSpec", "Datacenter", "vmFolder", {"folderTravSpec"});
    auto* dcHost = traversal("dcHostTravSpec", "Datacenter", "hostFolder", {"folderTravSpec"});
    auto* dcNetwork = traversal("dcNwFolderTravSpec", "Datacenter", "networkFolder", {"folderTravSpec"});
    // ClusterComputeResource derives from ComputeResource, so this step also applies to a cluster
    // that was reached through a folder.
    auto* compResHost = traversal("compResHostTravSpec", "ComputeResource", "host", {});
    auto* clusterHost = traversal("clusterCompResHostTravSpec", "ClusterComputeResource", "host", {});

    auto* object = make<ns2__ObjectSpec>(soap());
    object->obj = content->rootFolder;
    object->skip = no;
    // The starting object is a folder, so only the first traversal applies to it directly. The
    // others are listed here because this is where the names used in the selections above are
    // defined.
    object->selectSet = {folder, dcVm, dcNetwork, dcHost, compResHost, clusterHost};

    auto* spec = make<ns2__PropertyFilterSpec>(soap());
    // A type listed here also covers its subtypes: the cluster is reported because of the
    // ComputeResource entry. Folders are walked through but have no entry, so they do not show up
    // in the updates.
    const std::vector<std::pair<const char*, std::vector<std::string>>> properties = {
        {"VmwareDistributedVirtualSwitch", {"name", "uuid"}},
        {"VirtualMachine", {"name", "runtime.powerState", "config.hardware", "runtime.host", "config.ftInfo"}},
        {"HostSystem", {"name", "config.network", "configManager.networkSystem", "parent", "hardware"}},
        {"DistributedVirtualPortgroup", {"name", "config"}},
        {"Datacenter", {"name", "hostFolder"}},
        {"ComputeResource", {"parent"}},
    };
    for (const auto& [type, paths] : properties) {
      auto* p = make<ns2__PropertySpec>(soap());
      p->type = type;
      p->all = no;
      p->pathSet = paths;
      spec->propSet.push_back(p);
    }
    spec->objectSet = {object};
    return spec;
  }

  // The version is only sent, never advanced, by this helper. Callers copy set->version into their
  // own string before the next wait; otherwise the next call would ask for changes since the old
  // version again.
  ns2__UpdateSet* waitForUpdates(ns2__ServiceContent* content, std::string* version) {
    _ns2__WaitForUpdates request;
    request._USCOREthis = content->propertyCollector;
    request.version = version;
    _ns2__WaitForUpdatesResponse response;
    expectOk(binding_.WaitForUpdates(&request, response), "WaitForUpdates");
    return response.returnval;
  }

  std::string certDir_;
  std::unique_ptr<PeerProcess> simulator_;
  VimBinding binding_;
};

TEST_F(VimSimulatorTest, ServiceContentAndLoginKeepTheSessionCookie) {
  ns2__ServiceContent* content = serviceContent();
  ASSERT_NE(content, nullptr);
  for (auto [reference, type] : {std::pair{content->rootFolder, "Folder"},
                                 std::pair{content->propertyCollector, "PropertyCollector"},
                                 std::pair{content->sessionManager, "SessionManager"},
                                 std::pair{content->eventManager, "EventManager"},
                                 std::pair{content->alarmManager, "AlarmManager"}}) {
    // This must be fatal, since the next two lines dereference the pointer.
    ASSERT_NE(reference, nullptr) << type;
    EXPECT_EQ(reference->type, type);
    EXPECT_FALSE(reference->__item.empty()) << type;
  }

  // Before the login the server knows no session: property calls are refused.
  {
    _ns2__CreateFilter request;
    request._USCOREthis = content->propertyCollector;
    request.spec = inventoryFilterSpec(content);
    _ns2__CreateFilterResponse response;
    // The binding is called directly because the createFilter helper would record the expected
    // refusal as a test failure.
    EXPECT_NE(binding_.CreateFilter(&request, response), SOAP_OK);
  }

  ns2__UserSession* session = nullptr;
  ASSERT_EQ(login(content, "pass", &session), SOAP_OK) << binding_.lastFault().description;
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->userName, "user");
  EXPECT_FALSE(session->key.empty());
  bool sessionCookie = false;
  // gSOAP keeps the cookies it received as a linked list in the context. The flag is or-ed over
  // the whole list, so further cookies before or after the session cookie do not matter.
  for (const soap_cookie* cookie = soap()->cookies; cookie != nullptr; cookie = cookie->next) {
    sessionCookie = sessionCookie || std::string(cookie->name) == "vmware_soap_session";
  }
  EXPECT_TRUE(sessionCookie);

  // The cookie goes back with every call, also after the call memory is released.
  binding_.releaseCallMemory();
  // The old content pointer lies in the memory just released, so it is replaced before anything
  // uses it.
  content = serviceContent();
  ASSERT_NE(content, nullptr);
  // This is the actual proof of the session: the same call was refused before the login, and no
  // second login has happened since.
  EXPECT_NE(createFilter(content, inventoryFilterSpec(content)), nullptr);

  _ns2__CurrentTime timeRequest;
  timeRequest._USCOREthis = ref(soap(), "ServiceInstance", "ServiceInstance");
  _ns2__CurrentTimeResponse now;
  expectOk(binding_.CurrentTime(&timeRequest, now), "CurrentTime");
  // The server's clock is compared with the local one within a minute. This shows that the
  // dateTime was decoded to the right instant, since an error in the time zone would be off by far
  // more.
  EXPECT_LT(std::abs(static_cast<double>(now.returnval.seconds - time(nullptr))), 60.0);
}

TEST_F(VimSimulatorTest, RefusedLoginIsAFaultWithStringAndDetail) {
  ns2__ServiceContent* content = serviceContent();
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(login(content, "wrong"), SOAP_FAULT);
  binding_.releaseCallMemory();

  // The fault is read after the call memory was released on purpose: its texts must be held by the
  // binding itself and not point into the decoded reply.
  const VimFault& fault = binding_.lastFault();
  EXPECT_EQ(fault.error, SOAP_FAULT);
  // A refusal by the server must not be mistaken for an expired wait, as both reach the caller as
  // a failed call.
  EXPECT_FALSE(fault.clientTimeout());
  ASSERT_TRUE(fault.faultString.has_value());
  EXPECT_NE(fault.faultString->find("Login failure"), std::string::npos) << *fault.faultString;
  ASSERT_TRUE(fault.faultDetail.has_value());
  EXPECT_NE(fault.faultDetail->find("InvalidLogin"), std::string::npos) << *fault.faultDetail;
  EXPECT_NE(fault.description.find("Login failure"), std::string::npos) << fault.description;
}

TEST_F(VimSimulatorTest, PropertyFilterBringsTheWholeModelAsTypedObjects) {
  ns2__ServiceContent* content = connect();
  ASSERT_NE(content, nullptr);
  ns2__ManagedObjectReference* filter = createFilter(content, inventoryFilterSpec(content));
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(filter->type, "PropertyFilter");

  // No version has been received yet, so the first wait returns the complete current state, in
  // which each object has the kind "enter".
  std::string version;
  ns2__UpdateSet* set = waitForUpdates(content, &version);
  ASSERT_NE(set, nullptr);
  EXPECT_FALSE(set->version.empty());
  // The session has created exactly one filter, so the update set holds one entry, and that entry
  // refers back to the filter returned above.
  ASSERT_EQ(set->filterSet.size(), 1u);
  EXPECT_EQ(set->filterSet[0]->filter->__item, filter->__item);
  EXPECT_EQ(set->filterSet[0]->filter->type, "PropertyFilter");

  // The result maps a type name to possibly many objects, hence count and equal_range below. Its
  // entries point into the update set and are valid only as long as that is.
  const auto objects = byType(*set);
  for (const auto& [type, object] : objects) EXPECT_EQ(object->kind, "enter") << type;
  EXPECT_EQ(objects.count("Datacenter"), 1u);
  // Objects are counted under their exact type name, so the cluster is not included here although
  // it is a kind of ComputeResource.
  EXPECT_EQ(objects.count("ComputeResource"), 1u);
  EXPECT_EQ(objects.count("ClusterComputeResource"), 1u);
  EXPECT_EQ(objects.count("HostSystem"), static_cast<size_t>(kHosts));
  EXPECT_EQ(objects.count("VirtualMachine"), static_cast<size_t>(kVms));
  EXPECT_EQ(objects.count("VmwareDistributedVirtualSwitch"), 1u);
  EXPECT_EQ(objects.count("DistributedVirtualSwitch"), 0u);
  EXPECT_GE(objects.count("DistributedVirtualPortgroup"), 1u);

  // The distributed switch, under vCenter's type.
  const ns2__ObjectUpdate& dvs = *objects.find("VmwareDistributedVirtualSwitch")->second;
  // A property value can be of any type, so a plain string arrives in a wrapper object with its
  // text in __item. The value helper is told the expected class, and the result is checked for
  // null before use.
  auto* uuid = value<xsd__string_>(dvs, "uuid");
  ASSERT_NE(uuid, nullptr);
  EXPECT_FALSE(uuid->__item.empty());
  EXPECT_FALSE(nameOf(dvs).empty());

  // Datacenter and compute resources: the references the host's datacenter is found through.
  const ns2__ObjectUpdate& dc = *objects.find("Datacenter")->second;
  EXPECT_EQ(nameOf(dc), "DC0");
  auto* hostFolder = value<ns2__ManagedObjectReference>(dc, "hostFolder");
  ASSERT_NE(hostFolder, nullptr);
  EXPECT_EQ(hostFolder->type, "Folder");
  // Host to datacenter is resolved in steps: the host's parent is a compute resource, that one's
  // parent is a folder, and this folder is the hostFolder of the datacenter. Both the standalone
  // and the clustered case have to end at the same folder.
  for (const char* type : {"ComputeResource", "ClusterComputeResource"}) {
    auto* parent = value<ns2__ManagedObjectReference>(*objects.find(type)->second, "parent");
    ASSERT_NE(parent, nullptr) << type;
    EXPECT_EQ(parent->__item, hostFolder->__item) << type;
  }

  // Port groups with their switch and VLAN specification.
  const ns2__ObjectUpdate* pg = named(objects, "DistributedVirtualPortgroup", "DC0_DVPG0");
  ASSERT_NE(pg, nullptr);
  auto* pgConfig = value<ns2__DVPortgroupConfigInfo>(*pg, "config");
  ASSERT_NE(pgConfig, nullptr);
  EXPECT_EQ(pgConfig->name, "DC0_DVPG0");
  ASSERT_NE(pgConfig->distributedVirtualSwitch, nullptr);
  EXPECT_EQ(pgConfig->distributedVirtualSwitch->type, "VmwareDistributedVirtualSwitch");
  EXPECT_EQ(pgConfig->distributedVirtualSwitch->__item, dvs.obj->__item);
  int trunks = 0;
  auto [pgBegin, pgEnd] = objects.equal_range("DistributedVirtualPortgroup");
  for (auto it = pgBegin; it != pgEnd; ++it) {
    auto* config = value<ns2__DVPortgroupConfigInfo>(*it->second, "config");
    ASSERT_NE(config, nullptr);
    // The field is declared with a base class, and the switch-specific settings with the VLAN are
    // only reachable when the decoder created the derived object. Port groups with another kind of
    // setting are passed over.
    auto* setting = dynamic_cast<ns2__VMwareDVSPortSetting*>(config->defaultPortConfig);
    if (setting == nullptr) continue;
    // The VLAN specification is polymorphic as well: a port group with a single VLAN decodes to a
    // different class and fails this cast, so only trunks are counted.
    if (auto* trunk = dynamic_cast<ns2__VmwareDistributedVirtualSwitchTrunkVlanSpec*>(setting->vlan)) {
      ++trunks;
      ASSERT_EQ(trunk->vlanId.size(), 1u);
      EXPECT_EQ(trunk->vlanId[0]->start, 0);
      EXPECT_EQ(trunk->vlanId[0]->end, 4094);
    }
  }
  EXPECT_EQ(trunks, 1) << "the switch's uplink port group carries a trunk VLAN specification";

  // Hosts: hardware, network configuration, network system and parent.
  std::set<std::string> hostIds;
  auto [hostBegin, hostEnd] = objects.equal_range("HostSystem");
  for (auto it = hostBegin; it != hostEnd; ++it) {
    const ns2__ObjectUpdate& host = *it->second;
    // The ids are gathered here so that the later loop over the machines can check that
    // runtime.host names one of the reported hosts; this loop therefore has to run first.
    hostIds.insert(host.obj->__item);
    SCOPED_TRACE(host.obj->__item);
    EXPECT_FALSE(nameOf(host).empty());

    auto* hardware = value<ns2__HostHardwareInfo>(host, "hardware");
    ASSERT_NE(hardware, nullptr);
    ASSERT_NE(hardware->systemInfo, nullptr);
    EXPECT_FALSE(hardware->systemInfo->vendor.empty());
    EXPECT_FALSE(hardware->systemInfo->model.empty());
    ASSERT_NE(hardware->cpuInfo, nullptr);
    EXPECT_GT(hardware->cpuInfo->numCpuCores, 0);
    ASSERT_FALSE(hardware->cpuPkg.empty());
    EXPECT_FALSE(hardware->cpuPkg[0]->description.empty());
    EXPECT_FALSE(hardware->pciDevice.empty());

    auto* network = value<ns2__HostNetworkInfo>(host, "config.network");
    ASSERT_NE(network, nullptr);
    ASSERT_FALSE(network->vswitch.empty());
    const ns2__HostVirtualSwitch& vswitch = *network->vswitch[0];
    EXPECT_EQ(vswitch.name, "vSwitch0");
    ASSERT_NE(vswitch.spec, nullptr);
    // The bridge is declared as a base class too. Only the bond variant lists its physical
    // adapters in nicDevice, which ties the virtual switch to the pnic entry checked below.
    auto* bond = dynamic_cast<ns2__HostVirtualSwitchBondBridge*>(vswitch.spec->bridge);
    ASSERT_NE(bond, nullptr);
    EXPECT_EQ(bond->nicDevice, std::vector<std::string>{"vmnic0"});
    ASSERT_FALSE(network->pnic.empty());
    EXPECT_EQ(network->pnic[0]->device, "vmnic0");
    EXPECT_FALSE(network->pnic[0]->mac.empty());
    std::set<std::string> portgroups;
    for (const auto* portgroup : network->portgroup) {
      ASSERT_NE(portgroup->spec, nullptr);
      portgroups.insert(portgroup->spec->name);
      EXPECT_EQ(portgroup->spec->vlanId, 0);
    }
    EXPECT_TRUE(portgroups.count("VM Network"));
    EXPECT_TRUE(portgroups.count("Management Network"));
    ASSERT_FALSE(network->vnic.empty());
    const ns2__HostVirtualNic& vmk = *network->vnic[0];
    EXPECT_EQ(vmk.device, "vmk0");
    ASSERT_NE(vmk.spec, nullptr);
    ASSERT_NE(vmk.spec->ip, nullptr);
    // Optional elements are held as pointers, so address and mask each need a null check before
    // their text is compared.
    ASSERT_NE(vmk.spec->ip->ipAddress, nullptr);
    EXPECT_EQ(*vmk.spec->ip->ipAddress, "127.0.0.1");
    ASSERT_NE(vmk.spec->ip->subnetMask, nullptr);
    EXPECT_EQ(*vmk.spec->ip->subnetMask, "255.0.0.0");

    // Nested properties are looked up by the full dotted path that was requested in the filter,
    // not by their last part.
    auto* networkSystem = value<ns2__ManagedObjectReference>(host, "configManager.networkSystem");
    ASSERT_NE(networkSystem, nullptr);
    EXPECT_EQ(networkSystem->type, "HostNetworkSystem");
    auto* parent = value<ns2__ManagedObjectReference>(host, "parent");
    ASSERT_NE(parent, nullptr);
    EXPECT_TRUE(parent->type == "ComputeResource" || parent->type == "ClusterComputeResource") << parent->type;
  }

  // Virtual machines: power state, host, and hardware with their Ethernet cards on the port group.
  auto [vmBegin, vmEnd] = objects.equal_range("VirtualMachine");
  for (auto it = vmBegin; it != vmEnd; ++it) {
    const ns2__ObjectUpdate& vm = *it->second;
    SCOPED_TRACE(vm.obj->__item);
    EXPECT_FALSE(nameOf(vm).empty());
    auto* power = value<ns2__VirtualMachinePowerState_>(vm, "runtime.powerState");
    ASSERT_NE(power, nullptr);
    EXPECT_EQ(power->__item, "poweredOn");
    auto* host = value<ns2__ManagedObjectReference>(vm, "runtime.host");
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->type, "HostSystem");
    EXPECT_TRUE(hostIds.count(host->__item)) << host->__item;

    auto* hardware = value<ns2__VirtualHardware>(vm, "config.hardware");
    ASSERT_NE(hardware, nullptr);
    // Only the card is kept of the VM's devices; the disk and controllers are skipped.
    const auto& cards = hardware->device.cards;
    ASSERT_EQ(cards.size(), 1u);
    const ns2__VirtualEthernetCard& card = *cards[0];
    EXPECT_NE(dynamic_cast<const ns2__VirtualE1000*>(&card), nullptr);
    ASSERT_NE(card.macAddress, nullptr);
    EXPECT_FALSE(card.macAddress->empty());
    ASSERT_NE(card.deviceInfo, nullptr);
    EXPECT_FALSE(card.deviceInfo->label.empty());
    auto* backing = dynamic_cast<const ns2__VirtualEthernetCardDistributedVirtualPortBackingInfo*>(card.backing);
    ASSERT_NE(backing, nullptr);
    ASSERT_NE(backing->port, nullptr);
    // A card names its network by two keys, not by object references: the switch by its uuid and
    // the port group by its key. Both are compared with what the switch and DC0_DVPG0 reported, so
    // this also checks that the three objects can be joined.
    EXPECT_EQ(backing->port->switchUuid, uuid->__item);
    ASSERT_NE(backing->port->portgroupKey, nullptr);
    EXPECT_EQ(*backing->port->portgroupKey, pgConfig->key);
  }
}

// All changes are made before the first wait for them, so the test depends neither on how the
// simulator groups them into update sets nor on the order in which they arrive.
TEST_F(VimSimulatorTest, ChangesArriveAsModifyAndLeaveUpdates) {
  ns2__ServiceContent* content = connect();
  ASSERT_NE(content, nullptr);
  ASSERT_NE(createFilter(content, inventoryFilterSpec(content)), nullptr);
  std::string version;
  ns2__UpdateSet* initial = waitForUpdates(content, &version);
  ASSERT_NE(initial, nullptr);
  const auto before = byType(*initial);
  const ns2__ObjectUpdate* standaloneHost = named(before, "HostSystem", "DC0_H0");
  ASSERT_NE(standaloneHost, nullptr);
  // The id is copied into a string of its own because the loop below releases the memory that the
  // initial update set lives in.
  const std::string hostId = standaloneHost->obj->__item;
  version = initial->version;

  EXPECT_EQ(simulator_->command("power-off DC0_C0_RP0_VM0"), "ok");
  // A change of an object that is removed before anyone saw the change.
  EXPECT_EQ(simulator_->command("power-off DC0_H0_VM0"), "ok");
  // The name of the network contains a space, so it is quoted within the command line sent to the
  // simulator.
  EXPECT_EQ(simulator_->command("add-nic DC0_C0_RP0_VM1 \"VM Network\" vmxnet3"), "ok");
  EXPECT_EQ(simulator_->command("rename-portgroup DC0_DVPG0 renamed-pg"), "ok");
  // The two machines of this host go with it, which is where the expected count of two leaving
  // machines comes from.
  EXPECT_EQ(simulator_->command("remove-host DC0_H0"), "ok");
  // A search that may only match at position 0 is a prefix test: the answer must begin with "error
  // ", whatever text follows.
  EXPECT_EQ(simulator_->command("remove-host no-such-host").rfind("error ", 0), 0u);

  // The simulator hands out what accumulated; collect until every expected change was seen.
  bool poweredOff = false, nicAdded = false, renamed = false, hostLeft = false;
  int vmsLeft = 0;
  // The conditions are checked before each wait because a wait with nothing left to report does
  // not return. The limit of ten turns only ends the loop when updates keep coming without the
  // expected ones.
  for (int turn = 0; turn < 10 && !(poweredOff && nicAdded && renamed && hostLeft && vmsLeft == 2); ++turn) {
    ns2__UpdateSet* set = waitForUpdates(content, &version);
    ASSERT_NE(set, nullptr);
    version = set->version;
    for (const auto& [type, object] : byType(*set)) {
      if (object->kind == "leave") {
        if (type == "HostSystem" && object->obj->__item == hostId) hostLeft = true;
        if (type == "VirtualMachine") ++vmsLeft;
        // An object that left has no properties to look at, and skipping it here means that
        // everything below must be a "modify".
        continue;
      }
      EXPECT_EQ(object->kind, "modify") << type << " " << object->obj->__item;
      if (auto* power = value<ns2__VirtualMachinePowerState_>(*object, "runtime.powerState")) {
        poweredOff = poweredOff || power->__item == "poweredOff";
      }
      if (auto* hardware = value<ns2__VirtualHardware>(*object, "config.hardware")) {
        for (const auto* device : hardware->device.cards) {
          auto* card = dynamic_cast<const ns2__VirtualVmxnet3*>(device);
          // The cards present from the start are E1000, so they fail the first cast and give null
          // here. Only a vmxnet3 card with a backing by network name gets through, which is the
          // one added above.
          auto* network = card == nullptr
                              ? nullptr
                              : dynamic_cast<const ns2__VirtualEthernetCardNetworkBackingInfo*>(card->backing);
          if (network != nullptr && network->deviceName == "VM Network") nicAdded = true;
        }
      }
      if (auto* config = value<ns2__DVPortgroupConfigInfo>(*object, "config")) {
        // The new name must appear both inside the configuration and in the separate name property
        // of the same update, since both paths were requested.
        renamed = renamed || (config->name == "renamed-pg" && nameOf(*object) == "renamed-pg");
      }
    }
    binding_.releaseCallMemory();
  }
  EXPECT_TRUE(poweredOff);
  EXPECT_TRUE(nicAdded);
  EXPECT_TRUE(renamed);
  EXPECT_TRUE(hostLeft);
  EXPECT_EQ(vmsLeft, 2) << "the removed host's VMs leave with it";
}

// Events are not fetched by a call of their own here. A collector gathers them, and a property
// filter on its latestPage turns each new page into an ordinary update.
TEST_F(VimSimulatorTest, EventCollectorDeliversMigrationEvents) {
  ns2__ServiceContent* content = connect();
  ASSERT_NE(content, nullptr);

  _ns2__CurrentTime timeRequest;
  timeRequest._USCOREthis = ref(soap(), "ServiceInstance", "ServiceInstance");
  _ns2__CurrentTimeResponse now;
  // The begin time is taken from the server, so that events from before the test are left out even
  // when the two clocks differ.
  expectOk(binding_.CurrentTime(&timeRequest, now), "CurrentTime");

  auto* filterSpec = make<ns2__EventFilterSpec>(soap());
  filterSpec->entity = make<ns2__EventFilterSpecByEntity>(soap());
  filterSpec->entity->entity = content->rootFolder;
  filterSpec->entity->recursion = "self";
  filterSpec->time = make<ns2__EventFilterSpecByTime>(soap());
  filterSpec->time->beginTime = soap_new_xsd__dateTime(soap());
  *filterSpec->time->beginTime = now.returnval;
  filterSpec->type = {"VmMigratedEvent", "VmBeingHotMigratedEvent", "VmFailedMigrateEvent"};
  _ns2__CreateCollectorForEvents collectorRequest;
  collectorRequest._USCOREthis = content->eventManager;
  collectorRequest.filter = filterSpec;
  _ns2__CreateCollectorForEventsResponse collector;
  expectOk(binding_.CreateCollectorForEvents(&collectorRequest, collector), "CreateCollectorForEvents");
  ASSERT_NE(collector.returnval, nullptr);
  EXPECT_EQ(collector.returnval->type, "EventHistoryCollector");

  _ns2__SetCollectorPageSize pageRequest;
  pageRequest._USCOREthis = collector.returnval;
  // The page has room for 100 events, so the four posted below fit together and none is pushed out
  // before it was read.
  pageRequest.maxCount = 100;
  _ns2__SetCollectorPageSizeResponse pageResponse;
  expectOk(binding_.SetCollectorPageSize(&pageRequest, pageResponse), "SetCollectorPageSize");

  auto* property = make<ns2__PropertySpec>(soap());
  property->type = "EventHistoryCollector";
  property->all = soap_new_bool(soap());
  *property->all = false;
  property->pathSet = {"latestPage"};
  auto* object = make<ns2__ObjectSpec>(soap());
  object->obj = collector.returnval;
  // This shares the false value allocated for the property specification. No traversal is needed,
  // because the object to watch is the collector itself.
  object->skip = property->all;
  auto* spec = make<ns2__PropertyFilterSpec>(soap());
  spec->propSet = {property};
  spec->objectSet = {object};
  ASSERT_NE(createFilter(content, spec), nullptr);

  std::string version;
  // The initial state of the collector is taken here, so that the loop below sees only "modify"
  // updates caused by the posted events.
  ns2__UpdateSet* initial = waitForUpdates(content, &version);
  ASSERT_NE(initial, nullptr);
  version = initial->version;

  EXPECT_EQ(simulator_->command("post-event VmBeingHotMigratedEvent DC0_H0_VM0 DC0_C0_H1"), "ok");
  EXPECT_EQ(simulator_->command("post-event VmMigratedEvent DC0_H0_VM0 DC0_C0_H1"), "ok");
  EXPECT_EQ(simulator_->command("post-event VmFailedMigrateEvent DC0_H0_VM1 DC0_C0_H2"), "ok");
  EXPECT_EQ(simulator_->command("post-event DvsPortLinkDownEvent 12"), "ok");

  const ns2__VmBeingHotMigratedEvent* started = nullptr;
  const ns2__VmMigratedEvent* migrated = nullptr;
  const ns2__VmFailedMigrateEvent* failed = nullptr;
  const ns2__DvsPortLinkDownEvent* linkDown = nullptr;
  // These pointers refer to decoded events and are used after the loop, so call memory is
  // deliberately kept between the turns.
  for (int turn = 0; turn < 5 && !(started && migrated && failed && linkDown); ++turn) {
    ns2__UpdateSet* set = waitForUpdates(content, &version);
    ASSERT_NE(set, nullptr);
    version = set->version;
    for (const auto& [type, update] : byType(*set)) {
      // The only filter in this session watches the collector, so an object of another type would
      // mean that something else was delivered.
      ASSERT_EQ(type, "EventHistoryCollector");
      EXPECT_EQ(update->kind, "modify");
      auto* page = value<ns2__ArrayOfEvent>(*update, "latestPage");
      ASSERT_NE(page, nullptr);
      for (const ns2__Event* event : page->Event) {
        ASSERT_NE(event, nullptr);
        // The concrete class decides which event this is, not its position. If a later page
        // repeats an event, the pointer simply moves to the newer copy.
        if (auto* e = dynamic_cast<const ns2__VmBeingHotMigratedEvent*>(event)) started = e;
        if (auto* e = dynamic_cast<const ns2__VmMigratedEvent*>(event)) migrated = e;
        if (auto* e = dynamic_cast<const ns2__VmFailedMigrateEvent*>(event)) failed = e;
        if (auto* e = dynamic_cast<const ns2__DvsPortLinkDownEvent*>(event)) linkDown = e;
      }
    }
  }
  ASSERT_NE(started, nullptr);
  ASSERT_NE(started->vm, nullptr);
  EXPECT_EQ(started->vm->name, "DC0_H0_VM0");
  ASSERT_NE(started->vm->vm, nullptr);
  EXPECT_EQ(started->vm->vm->type, "VirtualMachine");
  ASSERT_NE(started->host, nullptr);
  // While the migration runs, host is still the source and destHost the target: here from DC0_H0
  // to DC0_C0_H1.
  EXPECT_EQ(started->host->name, "DC0_H0");
  ASSERT_NE(started->destHost, nullptr);
  EXPECT_EQ(started->destHost->name, "DC0_C0_H1");
  ASSERT_NE(started->destHost->host, nullptr);
  EXPECT_EQ(started->destHost->host->type, "HostSystem");
  EXPECT_GT(started->createdTime.seconds, 0);

  ASSERT_NE(migrated, nullptr);
  ASSERT_NE(migrated->host, nullptr);
  // Once the migration is done the roles have changed: host is now the target, DC0_C0_H1, and the
  // origin has moved to sourceHost.
  EXPECT_EQ(migrated->host->name, "DC0_C0_H1");
  ASSERT_NE(migrated->sourceHost, nullptr);
  EXPECT_EQ(migrated->sourceHost->name, "DC0_H0");
  EXPECT_EQ(migrated->vm->vm->__item, started->vm->vm->__item);

  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->vm->name, "DC0_H0_VM1");
  EXPECT_EQ(failed->destHost->name, "DC0_C0_H2");

  ASSERT_NE(linkDown, nullptr);
  EXPECT_EQ(linkDown->portKey, "12");
}

TEST_F(VimSimulatorTest, NetworkHintsAndDistributedPortsDecode) {
  ns2__ServiceContent* content = connect();
  ASSERT_NE(content, nullptr);
  ASSERT_NE(createFilter(content, inventoryFilterSpec(content)), nullptr);
  std::string version;
  ns2__UpdateSet* set = waitForUpdates(content, &version);
  ASSERT_NE(set, nullptr);
  const auto objects = byType(*set);

  const ns2__ObjectUpdate* host = named(objects, "HostSystem", "DC0_H0");
  ASSERT_NE(host, nullptr);
  _ns2__QueryNetworkHint hintRequest;
  // The query goes to the host's network system and not to the host, so its reference is taken
  // from the inventory received above.
  hintRequest._USCOREthis = value<ns2__ManagedObjectReference>(*host, "configManager.networkSystem");
  ASSERT_NE(hintRequest._USCOREthis, nullptr);
  _ns2__QueryNetworkHintResponse hints;
  expectOk(binding_.QueryNetworkHint(&hintRequest, hints), "QueryNetworkHint");
  auto* network = value<ns2__HostNetworkInfo>(*host, "config.network");
  ASSERT_NE(network, nullptr);
  // The request names no device, so one hint per physical adapter is expected. The sizes must
  // agree before the loop compares both lists by the same index.
  ASSERT_EQ(hints.returnval.size(), network->pnic.size());
  for (size_t i = 0; i < hints.returnval.size(); ++i) {
    EXPECT_EQ(hints.returnval[i]->device, network->pnic[i]->device);
    // The simulator knows no neighbours.
    EXPECT_EQ(hints.returnval[i]->connectedSwitchPort, nullptr);
    EXPECT_EQ(hints.returnval[i]->lldpInfo, nullptr);
  }

  auto* criteria = make<ns2__DistributedVirtualSwitchPortCriteria>(soap());
  criteria->connected = soap_new_bool(soap());
  *criteria->connected = true;
  _ns2__FetchDVPorts fetchRequest;
  fetchRequest._USCOREthis = objects.find("VmwareDistributedVirtualSwitch")->second->obj;
  fetchRequest.criteria = criteria;
  _ns2__FetchDVPortsResponse ports;
  expectOk(binding_.FetchDVPorts(&fetchRequest, ports), "FetchDVPorts");
  ASSERT_FALSE(ports.returnval.empty());
  for (const auto* port : ports.returnval) {
    EXPECT_FALSE(port->key.empty());
    EXPECT_FALSE(port->dvsUuid.empty());
    ASSERT_NE(port->config, nullptr);
  }
}

TEST_F(VimSimulatorTest, CertificateFromAnotherCaFailsTheConnection) {
  const std::string command =
      std::string(OMBRIX_PYTHON) + " " + OMBRIX_PEERS_DIR + "/testca.py " + certDir_ + "/other --wrong-ca >/dev/null";
  // The second CA is written below certDir_, so TearDown removes it together with the simulator's
  // own certificates.
  ASSERT_EQ(std::system(command.c_str()), 0);

  // Two ways of not knowing the issuer are tried: a CA file that holds a different CA, and no file
  // at all, which leaves only the system store.
  for (const std::string& caFile : {certDir_ + "/other/wrong-ca.pem", std::string()}) {
    SCOPED_TRACE(caFile.empty() ? "system store" : caFile);
    VimSessionOptions options;
    options.tls.caFile = caFile;
    // Resetting succeeds even with the wrong CA, because the connection is made, and the
    // certificate checked, only with the first call.
    ASSERT_EQ(binding_.reset(simulator_->url(), options), SOAP_OK) << binding_.lastFault().description;
    _ns2__RetrieveServiceContent request;
    request._USCOREthis = ref(soap(), "ServiceInstance", "ServiceInstance");
    _ns2__RetrieveServiceContentResponse response;
    EXPECT_EQ(binding_.RetrieveServiceContent(&request, response), SOAP_SSL_ERROR);
    const VimFault& fault = binding_.lastFault();
    EXPECT_EQ(fault.error, SOAP_SSL_ERROR);
    EXPECT_NE(fault.description.find("certificate verify failed"), std::string::npos) << fault.description;
    // The reason is checked as well, so that a certificate rejected for another cause, such as its
    // host name or validity period, does not pass for an unknown issuer.
    EXPECT_NE(fault.description.find("unable to get local issuer certificate"), std::string::npos)
        << fault.description;
  }
}

TEST_F(VimSimulatorTest, VerificationOffIsAnExplicitSettingThatWarns) {
  std::vector<std::string> warnings;
  // The sink is installed before the reset because the warning is expected from the reset itself:
  // it is counted before any call is made.
  binding_.setWarningSink([&](const std::string& line) { warnings.push_back(line); });
  VimSessionOptions options;
  options.tls.verifyServer = false;
  ASSERT_EQ(binding_.reset(simulator_->url(), options), SOAP_OK);
  EXPECT_EQ(warnings.size(), 1u);
  // No CA file was given, so this call can succeed only because the server's certificate is not
  // verified.
  EXPECT_NE(serviceContent(), nullptr);
}

TEST_F(VimSimulatorTest, ExpiredReceiveTimeoutIsAClientTimeoutAndTheNextCallReconnects) {
  VimSessionOptions options = verifiedOptions();
  // One second has to suffice for all the ordinary calls below, while the wait without changes
  // must exceed it.
  options.recvTimeoutSeconds = 1;
  ASSERT_EQ(binding_.reset(simulator_->url(), options), SOAP_OK);
  ns2__ServiceContent* content = connect();
  ASSERT_NE(content, nullptr);
  ASSERT_NE(createFilter(content, inventoryFilterSpec(content)), nullptr);
  std::string version;
  ns2__UpdateSet* initial = waitForUpdates(content, &version);
  ASSERT_NE(initial, nullptr);
  // The version must be advanced first. With the old one, the next wait would have something to
  // report and could return before the time-out.
  version = initial->version;

  // Nothing changes, so the simulator holds the call past the time-out.
  _ns2__WaitForUpdates request;
  request._USCOREthis = content->propertyCollector;
  request.version = &version;
  _ns2__WaitForUpdatesResponse response;
  // gSOAP uses SOAP_EOF for an expired time-out as well as for a connection closed by the peer, so
  // the code alone is ambiguous and clientTimeout() has to tell them apart.
  EXPECT_EQ(binding_.WaitForUpdates(&request, response), SOAP_EOF);
  EXPECT_TRUE(binding_.lastFault().clientTimeout()) << binding_.lastFault().description;

  binding_.releaseCallMemory();
  // There is no new login from here on: the call opens a new connection, and the cookie kept in
  // the context has to carry the session over to it.
  content = serviceContent();
  ASSERT_NE(content, nullptr);
  _ns2__CurrentTime timeRequest;
  timeRequest._USCOREthis = ref(soap(), "ServiceInstance", "ServiceInstance");
  _ns2__CurrentTimeResponse now;
  expectOk(binding_.CurrentTime(&timeRequest, now), "CurrentTime after the time-out");
  // Still the same session: the property collector is reachable.
  EXPECT_NE(createFilter(content, inventoryFilterSpec(content)), nullptr);
}

TEST_F(VimSimulatorTest, WaitForUpdatesWaitsLongerThanTheReceiveTimeoutForItsReplyToBegin) {
  // The update loop connects with a receive time-out and then lets WaitForUpdates wait for vCenter.
  VimSessionOptions options = verifiedOptions();
  options.recvTimeoutSeconds = 1;
  ASSERT_EQ(binding_.reset(simulator_->url(), options), SOAP_OK);
  ns2__ServiceContent* content = connect();
  ASSERT_NE(content, nullptr);
  ASSERT_NE(createFilter(content, inventoryFilterSpec(content)), nullptr);
  std::string version;
  ns2__UpdateSet* initial = waitForUpdates(content, &version);
  ASSERT_NE(initial, nullptr);
  version = initial->version;

  // Without this switch the wait would end after one second with a client time-out, as the test
  // before this one shows. The receive time-out itself stays in place.
  binding_.setWaitForUpdatesUnbounded(true);
  std::thread change([&] {
    // Three seconds are clearly more than the receive time-out of one, so the reply cannot begin
    // before that limit has passed.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_EQ(simulator_->command("rename-vm DC0_H0_VM0 renamed-vm"), "ok");
  });
  const auto start = std::chrono::steady_clock::now();
  ns2__UpdateSet* set = waitForUpdates(content, &version);
  // The join comes before the assertions on purpose: a failed ASSERT returns from the test, and
  // destroying a thread that was not joined terminates the process.
  change.join();
  // The clock starts slightly after the thread, so the measured time can fall a little short of
  // three seconds. Two seconds leave room for that and still lie above the time-out of one.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  ASSERT_NE(set, nullptr);
  bool renamed = false;
  for (const auto& [type, object] : byType(*set)) renamed = renamed || nameOf(*object) == "renamed-vm";
  EXPECT_TRUE(renamed);
}

}  // namespace
}  // namespace ombrix::test
