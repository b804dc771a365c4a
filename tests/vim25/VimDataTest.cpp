// vim25 data without a server: hand-built update sets, decoding of replies as vCenter writes them
// (subclasses by xsi:type, undeclared types, unknown elements and enumeration values), and the
// binding's own behaviour that needs no peer.

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/vim25/VimTestObjects.h"
#include "vim25/VimBinding.h"
#include "vim25/VimDateTime.h"

namespace ombrix::test {
namespace {

class VimDataTest : public ::testing::Test {
 protected:
  VimBinding binding;
  struct soap* soap = binding.context();
};

ns2__VirtualHardware* twoCards(struct soap* soap) {
  auto* hardware = make<ns2__VirtualHardware>(soap);
  hardware->numCPU = 2;
  hardware->memoryMB = 1024;

  auto* e1000 = make<ns2__VirtualE1000>(soap);
  e1000->key = 4000;
  e1000->macAddress = text(soap, "00:50:56:aa:bb:01");
  e1000->deviceInfo = make<ns2__Description>(soap);
  e1000->deviceInfo->label = "Network adapter 1";
  auto* dvPort = make<ns2__VirtualEthernetCardDistributedVirtualPortBackingInfo>(soap);
  dvPort->port = make<ns2__DistributedVirtualSwitchPortConnection>(soap);
  dvPort->port->switchUuid = "50 1f 2e";
  dvPort->port->portKey = text(soap, "7");
  dvPort->port->portgroupKey = text(soap, "dvportgroup-11");
  e1000->backing = dvPort;

  auto* vmxnet3 = make<ns2__VirtualVmxnet3>(soap);
  vmxnet3->key = 4001;
  vmxnet3->macAddress = text(soap, "00:50:56:aa:bb:02");
  auto* network = make<ns2__VirtualEthernetCardNetworkBackingInfo>(soap);
  network->deviceName = "VM Network";
  vmxnet3->backing = network;

  hardware->device.cards = {e1000, vmxnet3};
  return hardware;
}

ns2__ArrayOfEvent* migrationPage(struct soap* soap) {
  auto* start = make<ns2__VmBeingHotMigratedEvent>(soap);
  start->key = 41;
  start->vm = make<ns2__VmEventArgument>(soap);
  start->vm->name = "web-1";
  start->vm->vm = ref(soap, "VirtualMachine", "vm-7");
  start->host = make<ns2__HostEventArgument>(soap);
  start->host->name = "esx-a";
  start->host->host = ref(soap, "HostSystem", "host-1");
  start->destHost = make<ns2__HostEventArgument>(soap);
  start->destHost->name = "esx-b";
  start->destHost->host = ref(soap, "HostSystem", "host-2");

  auto* linkUp = make<ns2__DvsPortLinkUpEvent>(soap);
  linkUp->key = 42;
  linkUp->portKey = "7";

  auto* page = make<ns2__ArrayOfEvent>(soap);
  page->Event = {start, linkUp};
  return page;
}

ns2__DVPortgroupConfigInfo* trunkPortgroup(struct soap* soap) {
  auto* config = make<ns2__DVPortgroupConfigInfo>(soap);
  config->key = "dvportgroup-11";
  config->name = "trunk";
  config->distributedVirtualSwitch = ref(soap, "VmwareDistributedVirtualSwitch", "dvs-5");
  auto* setting = make<ns2__VMwareDVSPortSetting>(soap);
  auto* trunk = make<ns2__VmwareDistributedVirtualSwitchTrunkVlanSpec>(soap);
  for (auto [start, end] : {std::pair{100, 200}, std::pair{300, 300}}) {
    auto* range = make<ns2__NumericRange>(soap);
    range->start = start;
    range->end = end;
    trunk->vlanId.push_back(range);
  }
  setting->vlan = trunk;
  config->defaultPortConfig = setting;
  return config;
}

ns2__UpdateSet* handBuiltSet(struct soap* soap) {
  UpdateSetBuilder builder(soap, "3");
  builder.filter("session[1]f1")
      .object("enter", "VirtualMachine", "vm-7")
      .change("name", stringValue(soap, "web-1"))
      .change("runtime.powerState", powerState(soap, "poweredOn"))
      .change("runtime.host", ref(soap, "HostSystem", "host-1"))
      .change("config.hardware", twoCards(soap))
      .change("config.ftInfo", make<ns2__FaultTolerancePrimaryConfigInfo>(soap))
      .object("modify", "DistributedVirtualPortgroup", "dvportgroup-11")
      .change("config", trunkPortgroup(soap))
      .filter("session[1]f2")
      .object("modify", "EventHistoryCollector", "session[1]c1")
      .change("latestPage", migrationPage(soap));
  return builder.build();
}

// What the update processors read of the hand-built set; checked on the set itself and on its copy
// decoded from XML, so the hand-built form is exactly what a reply decodes to.
void expectHandBuiltSet(const ns2__UpdateSet& set) {
  EXPECT_EQ(set.version, "3");
  ASSERT_EQ(set.filterSet.size(), 2u);
  const ns2__PropertyFilterUpdate& inventory = *set.filterSet[0];
  EXPECT_EQ(inventory.filter->type, "PropertyFilter");
  EXPECT_EQ(inventory.filter->__item, "session[1]f1");
  ASSERT_EQ(inventory.objectSet.size(), 2u);

  const ns2__ObjectUpdate& vm = *inventory.objectSet[0];
  EXPECT_EQ(vm.kind, "enter");
  EXPECT_EQ(vm.obj->type, "VirtualMachine");
  EXPECT_EQ(vm.obj->__item, "vm-7");
  ASSERT_EQ(vm.changeSet.size(), 5u);
  EXPECT_EQ(vm.changeSet[0]->op, "assign");

  auto* name = dynamic_cast<xsd__string_*>(vm.changeSet[0]->val);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->__item, "web-1");
  auto* power = dynamic_cast<ns2__VirtualMachinePowerState_*>(vm.changeSet[1]->val);
  ASSERT_NE(power, nullptr);
  EXPECT_EQ(power->__item, "poweredOn");
  auto* host = dynamic_cast<ns2__ManagedObjectReference*>(vm.changeSet[2]->val);
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->type, "HostSystem");
  EXPECT_EQ(host->__item, "host-1");

  auto* hardware = dynamic_cast<ns2__VirtualHardware*>(vm.changeSet[3]->val);
  ASSERT_NE(hardware, nullptr);
  ASSERT_EQ(hardware->device.cards.size(), 2u);
  auto* e1000 = dynamic_cast<ns2__VirtualE1000*>(hardware->device.cards[0]);
  ASSERT_NE(e1000, nullptr);
  EXPECT_EQ(e1000->key, 4000);
  ASSERT_NE(e1000->macAddress, nullptr);
  EXPECT_EQ(*e1000->macAddress, "00:50:56:aa:bb:01");
  ASSERT_NE(e1000->deviceInfo, nullptr);
  EXPECT_EQ(e1000->deviceInfo->label, "Network adapter 1");
  auto* dvPort = dynamic_cast<ns2__VirtualEthernetCardDistributedVirtualPortBackingInfo*>(e1000->backing);
  ASSERT_NE(dvPort, nullptr);
  ASSERT_NE(dvPort->port, nullptr);
  EXPECT_EQ(dvPort->port->switchUuid, "50 1f 2e");
  ASSERT_NE(dvPort->port->portKey, nullptr);
  EXPECT_EQ(*dvPort->port->portKey, "7");
  ASSERT_NE(dvPort->port->portgroupKey, nullptr);
  EXPECT_EQ(*dvPort->port->portgroupKey, "dvportgroup-11");
  const ns2__VirtualEthernetCard* vmxnet3 = hardware->device.cards[1];
  ASSERT_NE(vmxnet3, nullptr);
  EXPECT_NE(dynamic_cast<const ns2__VirtualVmxnet3*>(vmxnet3), nullptr);
  auto* network = dynamic_cast<ns2__VirtualEthernetCardNetworkBackingInfo*>(vmxnet3->backing);
  ASSERT_NE(network, nullptr);
  EXPECT_EQ(network->deviceName, "VM Network");
  EXPECT_NE(dynamic_cast<ns2__FaultTolerancePrimaryConfigInfo*>(vm.changeSet[4]->val), nullptr);

  const ns2__ObjectUpdate& pg = *inventory.objectSet[1];
  EXPECT_EQ(pg.kind, "modify");
  auto* config = dynamic_cast<ns2__DVPortgroupConfigInfo*>(pg.changeSet.at(0)->val);
  ASSERT_NE(config, nullptr);
  ASSERT_NE(config->distributedVirtualSwitch, nullptr);
  EXPECT_EQ(config->distributedVirtualSwitch->__item, "dvs-5");
  auto* setting = dynamic_cast<ns2__VMwareDVSPortSetting*>(config->defaultPortConfig);
  ASSERT_NE(setting, nullptr);
  auto* trunk = dynamic_cast<ns2__VmwareDistributedVirtualSwitchTrunkVlanSpec*>(setting->vlan);
  ASSERT_NE(trunk, nullptr);
  ASSERT_EQ(trunk->vlanId.size(), 2u);
  EXPECT_EQ(trunk->vlanId[0]->start, 100);
  EXPECT_EQ(trunk->vlanId[0]->end, 200);
  EXPECT_EQ(trunk->vlanId[1]->start, 300);

  const ns2__ObjectUpdate& collector = *set.filterSet[1]->objectSet.at(0);
  EXPECT_EQ(collector.obj->type, "EventHistoryCollector");
  auto* page = dynamic_cast<ns2__ArrayOfEvent*>(collector.changeSet.at(0)->val);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(page->Event.size(), 2u);
  auto* start = dynamic_cast<ns2__VmBeingHotMigratedEvent*>(page->Event[0]);
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start->vm->vm->__item, "vm-7");
  EXPECT_EQ(start->host->name, "esx-a");
  EXPECT_EQ(start->destHost->name, "esx-b");
  EXPECT_EQ(start->destHost->host->__item, "host-2");
  auto* linkUp = dynamic_cast<ns2__DvsPortLinkUpEvent*>(page->Event[1]);
  ASSERT_NE(linkUp, nullptr);
  EXPECT_EQ(linkUp->portKey, "7");
  EXPECT_EQ(linkUp->soap_type(), SOAP_TYPE_ns2__DvsPortLinkUpEvent);
}

TEST_F(VimDataTest, HandBuiltUpdateSetIsWhatTheReplyDecodesTo) {
  ns2__UpdateSet* set = handBuiltSet(soap);
  expectHandBuiltSet(*set);

  const std::string xml = encode(soap, *set, "ns2:returnval");
  // Subclasses in base slots carry their vim25 type name, as the server needs them.
  EXPECT_NE(xml.find("xsi:type=\"ns2:VirtualE1000\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("xsi:type=\"ns2:VmwareDistributedVirtualSwitchTrunkVlanSpec\""), std::string::npos);

  auto* decoded = decode<ns2__UpdateSet>(soap, xml);
  ASSERT_NE(decoded, nullptr) << "error " << soap->error << "\n" << xml;
  expectHandBuiltSet(*decoded);
}

// A WaitForUpdates result written the way vCenter writes it: default namespace, xsi:type names with and
// without a prefix, types, elements and enumeration values this library does not declare.
constexpr const char* kReplyFromNewerServer = R"(<returnval xmlns="urn:vim25"
    xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xmlns:xsd="http://www.w3.org/2001/XMLSchema"
    xmlns:vim25="urn:vim25">
  <version>12</version>
  <filterSet>
    <filter type="PropertyFilter">session[52a1]5266</filter>
    <objectSet>
      <kind>enter</kind>
      <obj type="VirtualMachine">vm-7</obj>
      <changeSet>
        <name>config.hardware</name><op>assign</op>
        <val xsi:type="VirtualHardware">
          <numCPU>1</numCPU><memoryMB>32</memoryMB><futureHardwareFlag>true</futureHardwareFlag>
          <device xsi:type="VirtualUSBXHCIController"><key>14000</key><busNumber>0</busNumber></device>
          <device xsi:type="vim25:VirtualVmxnet3">
            <key>4000</key>
            <deviceInfo><label>Network adapter 1</label><summary>x</summary></deviceInfo>
            <backing xsi:type="VirtualEthernetCardLegacyNetworkBackingInfo"><deviceName>old</deviceName></backing>
            <addressType>assigned</addressType>
            <macAddress>00:50:56:01:02:03</macAddress>
            <uptv2Enabled>false</uptv2Enabled>
          </device>
        </val>
      </changeSet>
      <changeSet>
        <name>summary.quickStats</name><op>assign</op>
        <val xsi:type="VirtualMachineQuickStats"><overallCpuUsage>3</overallCpuUsage></val>
      </changeSet>
      <changeSet><name>runtime.powerState</name><op>assign</op><val xsi:type="VirtualMachinePowerState">poweredOn</val></changeSet>
      <changeSet><name>name</name><op>assign</op><val xsi:type="xsd:string">web &amp; db</val></changeSet>
      <changeSet><name>config.ftInfo</name><op>assign</op></changeSet>
    </objectSet>
    <objectSet><kind>futureKind</kind><obj type="HostSystem">host-1</obj></objectSet>
  </filterSet>
</returnval>)";

TEST_F(VimDataTest, ReplyFromNewerServerDecodesWithUndeclaredPartsAsTheirBase) {
  auto* set = decode<ns2__UpdateSet>(soap, kReplyFromNewerServer);
  ASSERT_NE(set, nullptr) << "error " << soap->error;
  EXPECT_EQ(set->version, "12");
  ASSERT_EQ(set->filterSet.size(), 1u);
  const auto& objects = set->filterSet[0]->objectSet;
  ASSERT_EQ(objects.size(), 2u);
  const auto& changes = objects[0]->changeSet;
  ASSERT_EQ(changes.size(), 5u);

  auto* hardware = dynamic_cast<ns2__VirtualHardware*>(changes[0]->val);
  ASSERT_NE(hardware, nullptr);
  EXPECT_EQ(hardware->memoryMB, 32);
  // The undeclared device type is no card and is skipped.
  ASSERT_EQ(hardware->device.cards.size(), 1u);
  // A declared type named with the vim25 prefix; an undeclared backing becomes the base backing.
  auto* card = dynamic_cast<ns2__VirtualVmxnet3*>(hardware->device.cards[0]);
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->key, 4000);
  ASSERT_NE(card->macAddress, nullptr);
  EXPECT_EQ(*card->macAddress, "00:50:56:01:02:03");
  ASSERT_NE(card->backing, nullptr);
  EXPECT_EQ(card->backing->soap_type(), SOAP_TYPE_ns2__VirtualDeviceBackingInfo);

  // An undeclared type in an anyType slot: a plain xsd__anyType.
  ASSERT_NE(changes[1]->val, nullptr);
  EXPECT_EQ(changes[1]->val->soap_type(), SOAP_TYPE_xsd__anyType);

  auto* power = dynamic_cast<ns2__VirtualMachinePowerState_*>(changes[2]->val);
  ASSERT_NE(power, nullptr);
  EXPECT_EQ(power->__item, "poweredOn");
  auto* name = dynamic_cast<xsd__string_*>(changes[3]->val);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->__item, "web & db");
  EXPECT_EQ(changes[4]->val, nullptr);

  // An enumeration value this library does not know stays text and does not fail the reply.
  EXPECT_EQ(objects[1]->kind, "futureKind");
}

TEST_F(VimDataTest, FailedCallKeepsItsFaultAfterTheMemoryIsReleased) {
  // Nothing listens on port 1 of the loopback address.
  ASSERT_EQ(binding.reset("http://127.0.0.1:1/sdk", VimSessionOptions{}), SOAP_OK);
  ns2__ManagedObjectReference instance;
  instance.type = "ServiceInstance";
  instance.__item = "ServiceInstance";
  _ns2__CurrentTime request;
  request._USCOREthis = &instance;
  _ns2__CurrentTimeResponse response;

  EXPECT_EQ(binding.CurrentTime(&request, response), SOAP_TCP_ERROR);
  binding.releaseCallMemory();
  const VimFault& fault = binding.lastFault();
  EXPECT_EQ(fault.error, SOAP_TCP_ERROR);
  EXPECT_EQ(fault.errnum, ECONNREFUSED);
  EXPECT_FALSE(fault.clientTimeout());
  EXPECT_NE(fault.description.find("connect failed"), std::string::npos) << fault.description;
}

TEST_F(VimDataTest, UnreadableCaFileFailsTheTlsSetUp) {
  VimSessionOptions options;
  options.tls.caFile = "/nonexistent/ca.pem";
  const int result = binding.reset("https://127.0.0.1:1/sdk", options);
  EXPECT_EQ(result, SOAP_SSL_ERROR);
  EXPECT_EQ(binding.lastFault().error, SOAP_SSL_ERROR);
  EXPECT_NE(binding.lastFault().description.find("CA"), std::string::npos) << binding.lastFault().description;
}

TEST_F(VimDataTest, VerificationOffIsExplicitAndWarnsWithoutUserInformation) {
  std::vector<std::string> warnings;
  binding.setWarningSink([&](const std::string& line) { warnings.push_back(line); });

  ASSERT_EQ(binding.reset("https://127.0.0.1:1/sdk", VimSessionOptions{}), SOAP_OK);
  EXPECT_TRUE(warnings.empty());

  VimSessionOptions off;
  off.tls.verifyServer = false;
  ASSERT_EQ(binding.reset("https://admin:secret@vc.example.net/sdk", off), SOAP_OK);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("verification is turned off for https://vc.example.net/sdk"), std::string::npos)
      << warnings[0];
  EXPECT_EQ(warnings[0].find("secret"), std::string::npos);
}

TEST_F(VimDataTest, ResetAppliesTheSessionOptions) {
  VimSessionOptions options;
  options.sendTimeoutSeconds = 7;
  options.recvTimeoutSeconds = 9;
  ASSERT_EQ(binding.reset("https://vc.example.net/sdk", options), SOAP_OK);
  EXPECT_EQ(binding.endpoint(), "https://vc.example.net/sdk");
  EXPECT_EQ(soap->send_timeout, 7);
  EXPECT_EQ(soap->recv_timeout, 9);
  EXPECT_EQ(soap->tcp_keep_alive, 1);
  EXPECT_TRUE(soap->imode & SOAP_IO_KEEPALIVE);
  EXPECT_TRUE(soap->omode & SOAP_IO_KEEPALIVE);
  EXPECT_TRUE(soap->imode & SOAP_C_UTFSTRING);
  EXPECT_TRUE(soap->omode & SOAP_C_UTFSTRING);
  EXPECT_EQ(soap->namespaces, namespaces);

  binding.setReceiveTimeout(0);
  EXPECT_EQ(soap->recv_timeout, 0);

  // The reply bounds are ours from the start, not gSOAP's; reset applies the configured ones.
  VimBinding fresh;
  EXPECT_EQ(fresh.context()->recv_maxlength, VimSessionOptions{}.maxReplyBytes);
  EXPECT_EQ(fresh.context()->maxlength, static_cast<long>(VimSessionOptions{}.maxStringBytes));
  EXPECT_EQ(fresh.context()->maxoccurs, VimSessionOptions{}.maxListLength);
  options.maxReplyBytes = 5000;
  options.maxStringBytes = 300;
  options.maxListLength = 70;
  ASSERT_EQ(binding.reset("https://vc.example.net/sdk", options), SOAP_OK);
  EXPECT_EQ(soap->recv_maxlength, 5000u);
  EXPECT_EQ(soap->maxlength, 300);
  EXPECT_EQ(soap->maxoccurs, 70u);
}

// Dates are read and written by our own calendar arithmetic over 64-bit seconds, so the years past
// 2038 work in the 32-bit build as in the 64-bit one.
TEST(VimDateTimeTest, ParsesXmlSchemaDates) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> seconds;  // nullopt: refused
  };
  const std::vector<Case> cases = {
      {"1970-01-01T00:00:00Z", 0},
      {"2024-05-01T10:00:02.000Z", 1714557602},
      {"2038-01-19T03:14:08Z", 2147483648LL},  // one second past a 32-bit time_t
      {"2040-02-29T12:34:56.999999Z", 2214131696LL},
      {"2040-07-01T08:00:00+02:00", 2224735200LL},
      {"2040-06-30T20:30:00-09:30", 2224735200LL},
      {"2040-07-01T06:00:00", 2224735200LL},  // no zone: UTC
      {" 2040-07-01T06:00:00Z\n", 2224735200LL},
      {"1969-12-31T23:59:59Z", -1},
      {"0001-01-01T00:00:00Z", -62135596800LL},
      {"9999-12-31T24:00:00Z", 253402300800LL},
      {"12024-01-01T00:00:00Z", 317273587200LL},
      {"", std::nullopt},
      {"2040-02-30T00:00:00Z", std::nullopt},
      {"2039-02-29T00:00:00Z", std::nullopt},
      {"2100-02-29T00:00:00Z", std::nullopt},
      {"2040-13-01T00:00:00Z", std::nullopt},
      {"2040-01-01T24:00:01Z", std::nullopt},
      {"2040-01-01T12:60:00Z", std::nullopt},
      {"2040-01-01 12:00:00Z", std::nullopt},
      {"2040-01-01T12:00:00.Z", std::nullopt},
      {"2040-01-01T12:00:00+2:00", std::nullopt},
      {"2040-01-01T12:00:00+15:00", std::nullopt},
      {"2040-01-01T12:00:00Zjunk", std::nullopt},
      {"02040-01-01T00:00:00Z", std::nullopt},
      {"1714557602", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto date = VimDateTime::parse(c.text);
    ASSERT_EQ(date.has_value(), c.seconds.has_value());
    if (date) {
      EXPECT_EQ(date->seconds, *c.seconds);
    }
  }
  for (const std::int64_t seconds : {0LL, -1LL, 951782400LL, 2147483648LL, 2214131696LL, -62135596800LL,
                                      253402300799LL}) {
    const VimDateTime date{seconds};
    EXPECT_EQ(VimDateTime::parse(date.text()), date) << date.text();
  }
  EXPECT_EQ(VimDateTime{2224735200LL}.text(), "2040-07-01T06:00:00Z");
  EXPECT_EQ(VimDateTime{-1}.text(), "1969-12-31T23:59:59Z");
}

// A date past 2038 goes out as vCenter reads it (the event filter's begin time), and one in an
// xsd:anyType slot comes in as its wrapper; a text that is no date fails the decoding.
TEST_F(VimDataTest, DatesPast2038EncodeAndDecode) {
  auto* byTime = make<ns2__EventFilterSpecByTime>(soap);
  byTime->beginTime = soap_new_xsd__dateTime(soap);
  byTime->beginTime->seconds = 2224735200LL;
  const std::string xml = encode(soap, *byTime, "ns2:time");
  EXPECT_NE(xml.find("<ns2:beginTime>2040-07-01T06:00:00Z</ns2:beginTime>"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("endTime"), std::string::npos) << xml;
  auto* back = decode<ns2__EventFilterSpecByTime>(soap, xml);  // an optional date: allocated by the decoder
  ASSERT_NE(back, nullptr) << soap->error;
  ASSERT_NE(back->beginTime, nullptr);
  EXPECT_EQ(back->beginTime->seconds, 2224735200LL);
  EXPECT_EQ(back->endTime, nullptr);

  const char* change =
      "<ns2:PropertyChange xmlns:ns2=\"urn:vim25\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
      " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><ns2:name>runtime.bootTime</ns2:name><ns2:op>assign</ns2:op>"
      "<ns2:val xsi:type=\"xsd:dateTime\">%s</ns2:val></ns2:PropertyChange>";
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, change, "2040-02-29T12:34:56Z");
  auto* decoded = decode<ns2__PropertyChange>(soap, buffer);
  ASSERT_NE(decoded, nullptr) << soap->error;
  auto* boot = dynamic_cast<xsd__dateTime_*>(decoded->val);
  ASSERT_NE(boot, nullptr);
  EXPECT_EQ(boot->__item.seconds, 2214131696LL);

  std::snprintf(buffer, sizeof buffer, change, "yesterday");
  EXPECT_EQ(decode<ns2__PropertyChange>(soap, buffer), nullptr);
  EXPECT_EQ(soap->error, SOAP_TYPE);
}

TEST(VimBindingThreads, SigPipeIsBlockedOnlyInTheCallingThread) {
  auto sigPipeBlocked = [] {
    sigset_t current;
    pthread_sigmask(SIG_BLOCK, nullptr, &current);
    return sigismember(&current, SIGPIPE) == 1;
  };
  const bool before = sigPipeBlocked();
  bool inWorker = false;
  std::thread worker([&] {
    EXPECT_EQ(VimBinding::blockSigPipeInCallingThread(), 0);
    inWorker = sigPipeBlocked();
  });
  worker.join();
  EXPECT_TRUE(inWorker);
  EXPECT_EQ(sigPipeBlocked(), before);
}

}  // namespace
}  // namespace ombrix::test
