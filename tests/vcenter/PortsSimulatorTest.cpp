// Events, network hints and distributed ports end to end against govmomi's simulator
// (tests/peers/vcsim), while the update loop mirrors its inventory.

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/vcenter/UpdateLoopSupport.h"

namespace ombrix::test {
namespace {

using namespace Ombrix;
using Strings = std::vector<std::string>;

class PortsOnSimulator : public LoopOnSimulator {
 protected:
  void SetUp() override {
    LoopOnSimulator::SetUp();
    connect();
    startLoop();
    recorder.clear();
  }
  // A second state machine on the same inventory, with a status entity of its own, as the agent
  // runs one beside the update thread for requests.
  Mox::Ptr<OmbrixSm> worker() {
    auto w = ombrixSmFactory(workerStatus, parts.sessionStatus, "PortWorker", parts.viConfig, parts.vi, false);
    w->processSoapRequest(connectRequestFactory("connect"));
    workerLog->isRegisteredNotifieeIs(true);
    workerLog->notifierIs(workerStatus);
    workerLog->clear();
    return w;
  }
  std::string hostRefNamed(const std::string& name) {
    Mox::ActivityLockAnchor lock;
    for (auto it = parts.vi->esxHostIteratorConst(); it; ++it) {
      if (it->hostName() == name) return it->name().string().str();
    }
    return "";
  }

  Recorder recorder;
  Mox::Ptr<SoapStatus> workerStatus = soapStatusFactory("workerStatus");
  Mox::Ptr<SoapStatusLog> workerLog = Mox::makePtr<SoapStatusLog>();
};

// The simulator gives its VM NICs no port key; the tests give DC0_H0_VM0's NIC port 7 of the switch
// its backing names, as vCenter would once the VM is connected.
constexpr const char* kPort = "7";

std::string seedPort(const VI& vi) {
  Vm::Ptr vm = vmNamed(vi, "DC0_H0_VM0");
  vm->vnic("4000")->portKeyIs(kPort);
  return vm->name().string().str();
}

TEST_F(PortsOnSimulator, MigrationAndLinkEventsReachTheVmAndItsNic) {
  std::string vmRef;
  {
    Mox::ActivityLockAnchor lock;
    vmRef = seedPort(*parts.vi);
  }
  const std::string dest = hostRefNamed("DC0_C0_H0");
  ASSERT_FALSE(dest.empty());
  Vm::Ptr vm;
  {
    Mox::ActivityLockAnchor lock;
    vm = parts.vi->vm(vmRef);
  }

  command("post-event VmBeingHotMigratedEvent DC0_H0_VM0 DC0_C0_H0");
  ASSERT_TRUE(eventually([&] { return vm->inVmotion(); }));
  {
    Mox::ActivityLockAnchor lock;
    EXPECT_EQ(vm->vmotionDst().str(), dest);
    EXPECT_FALSE(vm->vmotionFailed());
  }
  command("post-event VmMigratedEvent DC0_H0_VM0 DC0_C0_H0");
  ASSERT_TRUE(eventually([&] { return !vm->inVmotion(); }));
  {
    Mox::ActivityLockAnchor lock;
    EXPECT_EQ(vm->vmotionDst().str(), dest);
  }
  command("post-event VmFailedMigrateEvent DC0_H0_VM0 DC0_C0_H0");
  ASSERT_TRUE(eventually([&] { return vm->vmotionFailed(); }));
  {
    Mox::ActivityLockAnchor lock;
    EXPECT_TRUE(vm->vmotionDst().empty());
    EXPECT_FALSE(vm->inVmotion());
  }

  Strings vmotion;
  for (const std::string& line : recorder.logLines()) {
    if (line.rfind("OMBRIX_VMOTION_", 0) == 0) vmotion.push_back(line);
  }
  // Each page holds the events posted so far: the earlier ones are applied again, and logged again
  // (the catalogue does not throttle these messages).
  ASSERT_FALSE(vmotion.empty());
  EXPECT_EQ(vmotion.front(), "OMBRIX_VMOTION_STARTED: VM DC0_H0_VM0 in vmotion from DC0_H0 to DC0_C0_H0.");
  EXPECT_NE(std::find(vmotion.begin(), vmotion.end(), "OMBRIX_VMOTION_END: VM DC0_H0_VM0 migrated to DC0_C0_H0."),
            vmotion.end());

  Vnic::Ptr nic;
  {
    Mox::ActivityLockAnchor lock;
    nic = vm->vnic("4000");
  }
  command(std::string("post-event DvsPortLinkUpEvent ") + kPort);
  ASSERT_TRUE(eventually([&] { return nic->linkStatus() == Interface::LinkStatus::linkUp; }));
  command(std::string("post-event DvsPortLinkDownEvent ") + kPort);
  ASSERT_TRUE(eventually([&] { return nic->linkStatus() == Interface::LinkStatus::linkDown; }));
}

TEST_F(PortsOnSimulator, NetworkHintsOfEveryHostInNameOrder) {
  std::map<std::string, std::string> hosts;
  {
    Mox::ActivityLockAnchor lock;
    for (auto it = parts.vi->esxHostIteratorConst(); it; ++it) hosts[it->name().string().str()] = it->networkId().str();
    ASSERT_FALSE(parts.vi->initialSync());
  }
  ASSERT_EQ(hosts.size(), 4u);
  auto w = worker();
  auto request = updateHostNwInfoRequestFactory("hints");
  request->queryAllHostsIs(true);
  request->bridgeMacAddrIs("00:1c:73:aa:bb:cc");
  recorder.clear();
  w->processSoapRequest(request);

  Strings expected, asked;
  for (const auto& [host, networkSystem] : hosts) {
    ASSERT_FALSE(networkSystem.empty()) << host;
    expected.push_back("NetworkInfo for " + networkSystem);
  }
  for (const auto& t : recorder.traces()) {
    if (t.level == 9 && t.text.rfind("NetworkInfo for ", 0) == 0) asked.push_back(t.text);
  }
  EXPECT_EQ(asked, expected);
  Strings records;
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    records.push_back("sent QueryNetworkHint");
    records.push_back("ok QueryNetworkHint");
  }
  EXPECT_EQ(workerLog->records(), records);
  Mox::ActivityLockAnchor lock;
  EXPECT_TRUE(parts.vi->initialSync());
}

TEST_F(PortsOnSimulator, PortsGoToTheSwitchOfTheirNicsAndAnswersUnderTheCallersSocket) {
  std::string dvs;
  {
    Mox::ActivityLockAnchor lock;
    seedPort(*parts.vi);
    dvs = parts.vi->dvsIteratorConst()->name().string().str();
  }
  auto w = worker();
  // Without a switch in the request: the NIC on the port names it; an unknown port is left out.
  auto fetch = fetchDvPortRequestFactory("fetch");
  fetch->dvPortEnq(7);
  fetch->dvPortEnq(4242);
  w->processSoapRequest(fetch);
  EXPECT_EQ(workerLog->records(), (Strings{"sent FetchDVPorts", "ok FetchDVPorts"}));
  EXPECT_TRUE(recorder.traced(6, "DVS: " + dvs));
  EXPECT_TRUE(recorder.traced(0, "No distributed switch found for port 4242"));

  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  auto callback = fetchDvPortRequestFactory("fetch");
  callback->socketIs(static_cast<Mox::U32>(fds[0]));
  callback->targetCallbackIs("statsCallback");
  callback->dvsMoIdIs(dvs);
  callback->dvPortEnq(7);
  workerLog->clear();
  w->processSoapRequest(callback);
  EXPECT_EQ(workerLog->records(), (Strings{"sent FetchDVPorts", "ok FetchDVPorts"}));
  {
    Mox::ActivityLockAnchor lock;
    auto response = Mox::ptrCast<FetchDvPortResponse>(parts.vi->responsesWithCallback(static_cast<Mox::U32>(fds[0])));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->dvsMoId().str(), dvs);
    EXPECT_EQ(response->targetCallback().str(), "statsCallback");
  }
  // The socket is the host agent's to close.
  char c = 'x';
  EXPECT_EQ(write(fds[0], &c, 1), 1);
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace ombrix::test
