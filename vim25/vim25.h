// gSOAP interface definition of the part of the VMware vSphere Web Services API (vim25) that ombrix uses.
//
// soapcpp2 reads this file at build time (see CMakeLists.txt) and writes the C++ data classes, their
// serializers and the client call functions into the build tree. It is not a C++ header: do not include it.
// README.md in this directory says how to add a type or an operation.
//
// Conventions (they decide how replies decode, so keep them when adding):
// - Every class derives, as in the vim25 schema, from ns2__DynamicData or directly from xsd__anyType, the
//   root. A slot declared with a base class (or xsd__anyType) takes any declared subclass by xsi:type; a
//   value whose xsi:type is not declared here decodes as the slot's own class (an xsd__anyType slot gives
//   a plain xsd__anyType), its unknown children skipped. Unknown elements are skipped everywhere, so a
//   newer server's replies still decode.
// - Class-typed members are pointers and lists of classes hold pointers: only pointers can carry a
//   subclass. Optional scalars are pointers too (null = absent); required scalars are plain values.
// - vim25 enumerations are plain strings (a server newer than this file may send values we do not know,
//   and an unknown enumeration value would fail the whole reply). An enumeration that can appear as an
//   xsd:anyType value also gets a wrapper class named with a trailing underscore.
// - String members and the enumeration typedefs are declared VimString (std::string in C++); a
//   simple-content __item and attributes stay std::string, as gSOAP has read their start tag already.
// - Member order is the schema's sequence order: it is the order in which requests are written.
// - Every declared member costs memory in every decoded object, and the first update set after a connect
//   holds the whole inventory at once (about 5 KB per VM). Declare only what the library reads or sends.
//   Where only one subclass's members are read, a base-class member may be declared on that subclass
//   instead (VirtualDevice's deviceInfo and backing sit on VirtualEthernetCard): the other subclasses then
//   skip it on input, and the subclass still reads and writes it in schema order.

//gsoap ns2 schema namespace:      urn:vim25
//gsoap ns2 schema elementForm:    qualified
//gsoap ns2 schema attributeForm:  unqualified
//gsoap ns2 service name:          VimService
//gsoap ns2 service namespace:     urn:vim25
//gsoap ns2 service style:         document
//gsoap ns2 service encoding:      literal

#import "stlvector.h"

// ---------------------------------------------------------------------------------------------------------
// XML Schema built-in types

typedef std::string xsd__string;
typedef int         xsd__int;
typedef short       xsd__short;
typedef LONG64      xsd__long;
typedef bool        xsd__boolean;

// xsd:dateTime: 64-bit seconds (vim25/VimDateTime.h), never time_t, which ends in 2038 on 32-bit Linux.
// Its serializer is ours (VimDateTimeSerializer.cpp); "volatile" keeps soapcpp2 from declaring the type
// again, so only its one member is repeated here.
#include "vim25/VimDateTime.h"
extern typedef volatile struct VimDateTime
{
  LONG64 seconds;
} xsd__dateTime;

// A string element: std::string with our serializer (VimStringSerializer.cpp), which takes a plain
// <name>text</name> straight from gSOAP's input buffer and leaves everything else to gSOAP's own reading.
extern typedef std::string VimString;

// Root of every class: a value of an undeclared type decodes as a plain xsd__anyType.
class xsd__anyType
{
};

// Wrappers for built-in values carried in xsd:anyType slots (xsi:type="xsd:string" and so on).
class xsd__string_ : public xsd__anyType
{
public:
  xsd__string __item;
};

class xsd__int_ : public xsd__anyType
{
public:
  xsd__int __item;
};

class xsd__short_ : public xsd__anyType
{
public:
  xsd__short __item;
};

class xsd__long_ : public xsd__anyType
{
public:
  xsd__long __item;
};

class xsd__boolean_ : public xsd__anyType
{
public:
  xsd__boolean __item;
};

class xsd__dateTime_ : public xsd__anyType
{
public:
  xsd__dateTime __item;
};

// The detail of a fault stays literal XML, so the caller can read it whatever fault type the server sent.
struct SOAP_ENV__Detail
{
  _XML __any;
};

// ---------------------------------------------------------------------------------------------------------
// Enumerations (strings; values listed in schema order)

typedef VimString   ns2__ObjectUpdateKind;                  // modify, enter, leave
typedef VimString   ns2__PropertyChangeOp;                  // add, remove, assign, indirectRemove
typedef VimString   ns2__VirtualMachinePowerState;          // poweredOff, poweredOn, suspended
typedef VimString   ns2__EventFilterSpecRecursionOption;    // self, children, all
typedef VimString   ns2__ManagedEntityStatus;               // gray, green, yellow, red
typedef VimString   ns2__ConfigSpecOperation;               // add, remove, edit

class ns2__VirtualMachinePowerState_ : public xsd__anyType
{
public:
  ns2__VirtualMachinePowerState __item;
};

// ---------------------------------------------------------------------------------------------------------
// Core

class ns2__ManagedObjectReference : public xsd__anyType
{
public:
  std::string __item;       // the object's id ("host-42")
  @std::string type;        // the managed-object type ("HostSystem")
};

class ns2__DynamicData : public xsd__anyType
{
};

// VirtualHardware stands here, before the other data classes, for speed: gSOAP finds the class of an
// xsd:anyType value (a PropertyChange's val) by comparing its xsi:type with every declared class in
// declaration order, and every VM's update carries one VirtualHardware.
class ns2__VirtualEthernetCard;

// VirtualHardware.device: only the Ethernet cards, in document order (vim25/VimEthernetCards.h). The dozen
// other devices of a VM are skipped unread by its serializer (VimEthernetCardsSerializer.cpp), which finds
// the card classes in this file at build time. As with xsd:dateTime, "volatile" keeps soapcpp2 from
// declaring the type again; the name soapcpp2 knows it by differs from the struct's, or soapcpp2 would
// write a serializer of its own.
#include "vim25/VimEthernetCards.h"
extern typedef volatile struct VimEthernetCards
{
  std::vector<ns2__VirtualEthernetCard*> cards;
} VimEthernetCardList;

class ns2__VirtualHardware : public ns2__DynamicData
{
public:
  int                 numCPU;
  int*                numCoresPerSocket;
  int                 memoryMB;
  // Read once per run of <device> elements; the bound lets later runs in the same value be read as well.
  VimEthernetCardList device 0:2147483647;
};

class ns2__KeyValue : public ns2__DynamicData
{
public:
  VimString   key;
  VimString   value;
};

class ns2__KeyAnyValue : public ns2__DynamicData
{
public:
  VimString     key;
  xsd__anyType* value;
};

class ns2__NumericRange : public ns2__DynamicData
{
public:
  int start;
  int end;
};

// Without vim25's summary, which nothing reads: every device of every VM carries one.
class ns2__Description : public ns2__DynamicData
{
public:
  VimString   label;
};

class ns2__ElementDescription : public ns2__Description
{
public:
  VimString   key;
};

class ns2__ArrayOfEvent;

// ---------------------------------------------------------------------------------------------------------
// Service content and sessions

class ns2__ServiceContent : public ns2__DynamicData
{
public:
  ns2__ManagedObjectReference* rootFolder;
  ns2__ManagedObjectReference* propertyCollector;
  ns2__ManagedObjectReference* sessionManager;
  ns2__ManagedObjectReference* alarmManager;
  ns2__ManagedObjectReference* eventManager;
};

class ns2__UserSession : public ns2__DynamicData
{
public:
  VimString     key;
  VimString     userName;
  VimString     fullName;
  xsd__dateTime loginTime;
  xsd__dateTime lastActiveTime;
  VimString     locale;
  VimString     messageLocale;
};

// ---------------------------------------------------------------------------------------------------------
// Property collector

class ns2__SelectionSpec : public ns2__DynamicData
{
public:
  VimString*   name;
};

class ns2__TraversalSpec : public ns2__SelectionSpec
{
public:
  VimString                        type;
  VimString                        path;
  bool*                            skip;
  std::vector<ns2__SelectionSpec*> selectSet;
};

class ns2__ObjectSpec : public ns2__DynamicData
{
public:
  ns2__ManagedObjectReference*     obj;
  bool*                            skip;
  std::vector<ns2__SelectionSpec*> selectSet;
};

class ns2__PropertySpec : public ns2__DynamicData
{
public:
  VimString                type;
  bool*                    all;
  std::vector<VimString>   pathSet;
};

class ns2__PropertyFilterSpec : public ns2__DynamicData
{
public:
  std::vector<ns2__PropertySpec*> propSet;
  std::vector<ns2__ObjectSpec*>   objectSet;
  bool*                           reportMissingObjectsInResults;
};

class ns2__PropertyChange : public ns2__DynamicData
{
public:
  VimString             name;
  ns2__PropertyChangeOp op;
  xsd__anyType*         val;
};

class ns2__ObjectUpdate : public ns2__DynamicData
{
public:
  ns2__ObjectUpdateKind             kind;
  ns2__ManagedObjectReference*      obj;
  std::vector<ns2__PropertyChange*> changeSet;
};

class ns2__PropertyFilterUpdate : public ns2__DynamicData
{
public:
  ns2__ManagedObjectReference*    filter;
  std::vector<ns2__ObjectUpdate*> objectSet;
};

class ns2__UpdateSet : public ns2__DynamicData
{
public:
  VimString                               version;
  std::vector<ns2__PropertyFilterUpdate*> filterSet;
  bool*                                   truncated;
};

class ns2__DynamicProperty : public xsd__anyType
{
public:
  VimString     name;
  xsd__anyType* val;
};

class ns2__ObjectContent : public ns2__DynamicData
{
public:
  ns2__ManagedObjectReference*       obj;
  std::vector<ns2__DynamicProperty*> propSet;
};

// ---------------------------------------------------------------------------------------------------------
// Events

class ns2__EventArgument : public ns2__DynamicData
{
};

class ns2__EntityEventArgument : public ns2__EventArgument
{
public:
  VimString   name;
};

class ns2__HostEventArgument : public ns2__EntityEventArgument
{
public:
  ns2__ManagedObjectReference* host;
};

class ns2__VmEventArgument : public ns2__EntityEventArgument
{
public:
  ns2__ManagedObjectReference* vm;
};

class ns2__DvsEventArgument : public ns2__EntityEventArgument
{
public:
  ns2__ManagedObjectReference* dvs;
};

class ns2__ManagedEntityEventArgument : public ns2__EntityEventArgument
{
public:
  ns2__ManagedObjectReference* entity;
};

class ns2__Event : public ns2__DynamicData
{
public:
  int                     key;
  int                     chainId;
  xsd__dateTime           createdTime;
  VimString               userName;
  ns2__HostEventArgument* host;
  ns2__VmEventArgument*   vm;
  ns2__DvsEventArgument*  dvs;
  VimString*              fullFormattedMessage;
};

class ns2__ArrayOfEvent : public xsd__anyType
{
public:
  std::vector<ns2__Event*> Event;
};

class ns2__GeneralEvent : public ns2__Event
{
public:
  VimString   message;
};

class ns2__GeneralUserEvent : public ns2__GeneralEvent
{
public:
  ns2__ManagedEntityEventArgument* entity;
};

class ns2__VmEvent : public ns2__Event
{
};

class ns2__VmMigratedEvent : public ns2__VmEvent
{
public:
  ns2__HostEventArgument* sourceHost;
};

class ns2__VmBeingHotMigratedEvent : public ns2__VmEvent
{
public:
  ns2__HostEventArgument* destHost;
};

class ns2__VmFailedMigrateEvent : public ns2__VmEvent
{
public:
  ns2__HostEventArgument* destHost;
};

class ns2__DvsEvent : public ns2__Event
{
};

class ns2__DvsRenamedEvent : public ns2__DvsEvent
{
public:
  VimString   oldName;
  VimString   newName;
};

class ns2__DvsDestroyedEvent : public ns2__DvsEvent
{
};

class ns2__DVPortStatus;

class ns2__DvsPortLinkUpEvent : public ns2__DvsEvent
{
public:
  VimString           portKey;
  ns2__DVPortStatus*  runtimeInfo;
};

class ns2__DvsPortLinkDownEvent : public ns2__DvsEvent
{
public:
  VimString           portKey;
  ns2__DVPortStatus*  runtimeInfo;
};

class ns2__EventFilterSpecByEntity : public ns2__DynamicData
{
public:
  ns2__ManagedObjectReference*        entity;
  ns2__EventFilterSpecRecursionOption recursion;
};

class ns2__EventFilterSpecByTime : public ns2__DynamicData
{
public:
  xsd__dateTime* beginTime;
  xsd__dateTime* endTime;
};

class ns2__EventFilterSpec : public ns2__DynamicData
{
public:
  ns2__EventFilterSpecByEntity* entity;
  ns2__EventFilterSpecByTime*   time;
  std::vector<VimString>        type;
};

// ---------------------------------------------------------------------------------------------------------
// Virtual machine hardware and fault tolerance

class ns2__DistributedVirtualSwitchPortConnection : public ns2__DynamicData
{
public:
  VimString    switchUuid;
  VimString*   portgroupKey;
  VimString*   portKey;
};

class ns2__VirtualDeviceBackingInfo : public ns2__DynamicData
{
};

class ns2__VirtualDeviceDeviceBackingInfo : public ns2__VirtualDeviceBackingInfo
{
public:
  VimString   deviceName;
};

class ns2__VirtualEthernetCardNetworkBackingInfo : public ns2__VirtualDeviceDeviceBackingInfo
{
public:
  ns2__ManagedObjectReference* network;
};

class ns2__VirtualEthernetCardDistributedVirtualPortBackingInfo : public ns2__VirtualDeviceBackingInfo
{
public:
  ns2__DistributedVirtualSwitchPortConnection* port;
};

class ns2__VirtualEthernetCardOpaqueNetworkBackingInfo : public ns2__VirtualDeviceBackingInfo
{
public:
  VimString   opaqueNetworkId;
  VimString   opaqueNetworkType;
};

// deviceInfo and backing are vim25 VirtualDevice members; only the Ethernet cards' are read, so they are
// declared there and the dozen other devices of a VM skip theirs.
class ns2__VirtualDevice : public ns2__DynamicData
{
public:
  int                            key;
};

class ns2__VirtualEthernetCard : public ns2__VirtualDevice
{
public:
  ns2__Description*              deviceInfo;
  ns2__VirtualDeviceBackingInfo* backing;
  VimString*   macAddress;
};

class ns2__VirtualE1000 : public ns2__VirtualEthernetCard
{
};

class ns2__VirtualE1000e : public ns2__VirtualEthernetCard
{
};

class ns2__VirtualPCNet32 : public ns2__VirtualEthernetCard
{
};

class ns2__VirtualSriovEthernetCard : public ns2__VirtualEthernetCard
{
};

class ns2__VirtualVmxnet : public ns2__VirtualEthernetCard
{
};

class ns2__VirtualVmxnet2 : public ns2__VirtualVmxnet
{
};

class ns2__VirtualVmxnet3 : public ns2__VirtualVmxnet
{
};

class ns2__VirtualVmxnet3Vrdma : public ns2__VirtualVmxnet3
{
};

class ns2__FaultToleranceConfigInfo : public ns2__DynamicData
{
public:
  int                      role;
  std::vector<VimString>   instanceUuids;
  std::vector<VimString>   configPaths;
  bool*                    orphaned;
};

class ns2__FaultTolerancePrimaryConfigInfo : public ns2__FaultToleranceConfigInfo
{
public:
  std::vector<ns2__ManagedObjectReference*> secondaries;
};

class ns2__FaultToleranceSecondaryConfigInfo : public ns2__FaultToleranceConfigInfo
{
public:
  ns2__ManagedObjectReference* primaryVM;
};

// ---------------------------------------------------------------------------------------------------------
// Host hardware

class ns2__HostSystemIdentificationInfo : public ns2__DynamicData
{
public:
  VimString                identifierValue;
  ns2__ElementDescription* identifierType;
};

class ns2__HostSystemInfo : public ns2__DynamicData
{
public:
  VimString                                       vendor;
  VimString                                       model;
  VimString                                       uuid;
  std::vector<ns2__HostSystemIdentificationInfo*> otherIdentifyingInfo;
};

class ns2__HostCpuInfo : public ns2__DynamicData
{
public:
  short     numCpuPackages;
  short     numCpuCores;
  xsd__long hz;
};

class ns2__HostCpuPackage : public ns2__DynamicData
{
public:
  short       index;
  VimString   vendor;
  xsd__long   hz;
  VimString   description;
};

class ns2__HostPciDevice : public ns2__DynamicData
{
public:
  VimString   id;
  VimString   vendorName;
  VimString   deviceName;
};

class ns2__HostHardwareInfo : public ns2__DynamicData
{
public:
  ns2__HostSystemInfo*              systemInfo;
  ns2__HostCpuInfo*                 cpuInfo;
  std::vector<ns2__HostCpuPackage*> cpuPkg;
  std::vector<ns2__HostPciDevice*>  pciDevice;
};

// ---------------------------------------------------------------------------------------------------------
// Host network configuration

class ns2__HostVirtualSwitchBridge : public ns2__DynamicData
{
};

class ns2__HostVirtualSwitchBondBridge : public ns2__HostVirtualSwitchBridge
{
public:
  std::vector<VimString>   nicDevice;
};

class ns2__HostVirtualSwitchSpec : public ns2__DynamicData
{
public:
  ns2__HostVirtualSwitchBridge* bridge;
  int*                          mtu;
};

class ns2__HostVirtualSwitch : public ns2__DynamicData
{
public:
  VimString                   name;
  VimString                   key;
  int*                        mtu;
  std::vector<VimString>      portgroup;
  std::vector<VimString>      pnic;
  ns2__HostVirtualSwitchSpec* spec;
};

class ns2__DistributedVirtualSwitchHostMemberPnicSpec : public ns2__DynamicData
{
public:
  VimString    pnicDevice;
  VimString*   uplinkPortKey;
};

class ns2__DistributedVirtualSwitchHostMemberBacking : public ns2__DynamicData
{
};

class ns2__DistributedVirtualSwitchHostMemberPnicBacking : public ns2__DistributedVirtualSwitchHostMemberBacking
{
public:
  std::vector<ns2__DistributedVirtualSwitchHostMemberPnicSpec*> pnicSpec;
};

class ns2__HostProxySwitchSpec : public ns2__DynamicData
{
public:
  ns2__DistributedVirtualSwitchHostMemberBacking* backing;
};

class ns2__HostProxySwitch : public ns2__DynamicData
{
public:
  VimString                   dvsUuid;
  VimString                   dvsName;
  VimString                   key;
  std::vector<ns2__KeyValue*> uplinkPort;
  int*                        mtu;
  std::vector<VimString>      pnic;
  ns2__HostProxySwitchSpec*   spec;
};

class ns2__HostPortGroupSpec : public ns2__DynamicData
{
public:
  VimString   name;
  int         vlanId;
};

class ns2__HostPortGroup : public ns2__DynamicData
{
public:
  VimString*              key;
  VimString*              vswitch;
  ns2__HostPortGroupSpec* spec;
};

class ns2__PhysicalNicLinkInfo : public ns2__DynamicData
{
public:
  int  speedMb;
  bool duplex;
};

class ns2__PhysicalNic : public ns2__DynamicData
{
public:
  VimString*                key;
  VimString                 device;
  VimString                 pci;
  VimString*                driver;
  ns2__PhysicalNicLinkInfo* linkSpeed;
  VimString                 mac;
};

class ns2__HostIpConfig : public ns2__DynamicData
{
public:
  bool         dhcp;
  VimString*   ipAddress;
  VimString*   subnetMask;
};

class ns2__HostVirtualNicSpec : public ns2__DynamicData
{
public:
  ns2__HostIpConfig*                           ip;
  VimString*                                   mac;
  ns2__DistributedVirtualSwitchPortConnection* distributedVirtualPort;
  VimString*                                   portgroup;
  int*                                         mtu;
};

class ns2__HostVirtualNic : public ns2__DynamicData
{
public:
  VimString                device;
  VimString                key;
  VimString                portgroup;
  ns2__HostVirtualNicSpec* spec;
  VimString*               port;
};

class ns2__HostNetworkInfo : public ns2__DynamicData
{
public:
  std::vector<ns2__HostVirtualSwitch*> vswitch;
  std::vector<ns2__HostProxySwitch*>   proxySwitch;
  std::vector<ns2__HostPortGroup*>     portgroup;
  std::vector<ns2__PhysicalNic*>       pnic;
  std::vector<ns2__HostVirtualNic*>    vnic;
};

// ---------------------------------------------------------------------------------------------------------
// Distributed switches, port groups and ports

class ns2__InheritablePolicy : public ns2__DynamicData
{
public:
  bool inherited;
};

class ns2__BoolPolicy : public ns2__InheritablePolicy
{
public:
  bool* value;
};

class ns2__VmwareDistributedVirtualSwitchVlanSpec : public ns2__InheritablePolicy
{
};

class ns2__VmwareDistributedVirtualSwitchVlanIdSpec : public ns2__VmwareDistributedVirtualSwitchVlanSpec
{
public:
  int vlanId;
};

class ns2__VmwareDistributedVirtualSwitchTrunkVlanSpec : public ns2__VmwareDistributedVirtualSwitchVlanSpec
{
public:
  std::vector<ns2__NumericRange*> vlanId;
};

class ns2__VmwareDistributedVirtualSwitchPvlanSpec : public ns2__VmwareDistributedVirtualSwitchVlanSpec
{
public:
  int pvlanId;
};

class ns2__DVPortSetting : public ns2__DynamicData
{
public:
  ns2__BoolPolicy* blocked;
};

class ns2__VMwareDVSPortSetting : public ns2__DVPortSetting
{
public:
  ns2__VmwareDistributedVirtualSwitchVlanSpec* vlan;
};

class ns2__DVPortgroupConfigInfo : public ns2__DynamicData
{
public:
  VimString                    key;
  VimString                    name;
  int                          numPorts;
  ns2__ManagedObjectReference* distributedVirtualSwitch;
  ns2__DVPortSetting*          defaultPortConfig;
  VimString*                   description;
  VimString                    type;
};

class ns2__DVPortConfigInfo : public ns2__DynamicData
{
public:
  VimString*          name;
  VimString*          description;
  ns2__DVPortSetting* setting;
  VimString           configVersion;
};

class ns2__DVPortConfigSpec : public ns2__DynamicData
{
public:
  ns2__ConfigSpecOperation operation;
  VimString*               key;
  VimString*               name;
  VimString*               description;
  ns2__DVPortSetting*      setting;
  VimString*               configVersion;
};

class ns2__DistributedVirtualSwitchPortConnectee : public ns2__DynamicData
{
public:
  ns2__ManagedObjectReference* connectedEntity;
  VimString*                   nicKey;
  VimString*                   type;
  VimString*                   addressHint;
};

class ns2__DVPortStatus : public ns2__DynamicData
{
public:
  bool                            linkUp;
  bool                            blocked;
  std::vector<ns2__NumericRange*> vlanIds;
  bool*                           trunkingMode;
  int*                            mtu;
  VimString*                      linkPeer;
  VimString*                      macAddress;
  VimString*                      statusDetail;
};

class ns2__DistributedVirtualSwitchPortStatistics : public ns2__DynamicData
{
public:
  xsd__long  packetsInMulticast;
  xsd__long  packetsOutMulticast;
  xsd__long  bytesInMulticast;
  xsd__long  bytesOutMulticast;
  xsd__long  packetsInUnicast;
  xsd__long  packetsOutUnicast;
  xsd__long  bytesInUnicast;
  xsd__long  bytesOutUnicast;
  xsd__long  packetsInBroadcast;
  xsd__long  packetsOutBroadcast;
  xsd__long  bytesInBroadcast;
  xsd__long  bytesOutBroadcast;
  xsd__long  packetsInDropped;
  xsd__long  packetsOutDropped;
  xsd__long  packetsInException;
  xsd__long  packetsOutException;
  xsd__long* bytesInFromPnic;
  xsd__long* bytesOutToPnic;
};

class ns2__DVPortState : public ns2__DynamicData
{
public:
  ns2__DVPortStatus*                           runtimeInfo;
  ns2__DistributedVirtualSwitchPortStatistics* stats;
};

class ns2__DistributedVirtualPort : public ns2__DynamicData
{
public:
  VimString                                    key;
  ns2__DVPortConfigInfo*                       config;
  VimString                                    dvsUuid;
  VimString*                                   portgroupKey;
  ns2__ManagedObjectReference*                 proxyHost;
  ns2__DistributedVirtualSwitchPortConnectee*  connectee;
  bool                                         conflict;
  VimString*                                   conflictPortKey;
  ns2__DVPortState*                            state;
};

class ns2__DistributedVirtualSwitchPortCriteria : public ns2__DynamicData
{
public:
  bool*                        connected;
  bool*                        active;
  bool*                        uplinkPort;
  ns2__ManagedObjectReference* scope;
  std::vector<VimString>       portgroupKey;
  bool*                        inside;
  std::vector<VimString>       portKey;
};

// ---------------------------------------------------------------------------------------------------------
// Network hints (CDP and LLDP)

class ns2__PhysicalNicCdpInfo : public ns2__DynamicData
{
public:
  int*         cdpVersion;
  int*         timeout;
  int*         ttl;
  int*         samples;
  VimString*   devId;
  VimString*   address;
  VimString*   portId;
  VimString*   softwareVersion;
  VimString*   hardwarePlatform;
  VimString*   systemName;
  VimString*   mgmtAddr;
};

class ns2__LinkLayerDiscoveryProtocolInfo : public ns2__DynamicData
{
public:
  VimString                      chassisId;
  VimString                      portId;
  int                            timeToLive;
  std::vector<ns2__KeyAnyValue*> parameter;
};

class ns2__PhysicalNicHintInfo : public ns2__DynamicData
{
public:
  VimString                            device;
  ns2__PhysicalNicCdpInfo*             connectedSwitchPort;
  ns2__LinkLayerDiscoveryProtocolInfo* lldpInfo;
};

// ---------------------------------------------------------------------------------------------------------
// Alarms

class ns2__AlarmExpression : public ns2__DynamicData
{
};

class ns2__EventAlarmExpression : public ns2__AlarmExpression
{
public:
  VimString                 eventType;
  VimString*                eventTypeId;
  VimString*                objectType;
  ns2__ManagedEntityStatus* status;
};

class ns2__AlarmAction : public ns2__DynamicData
{
};

class ns2__AlarmSetting : public ns2__DynamicData
{
public:
  int toleranceRange;
  int reportingFrequency;
};

class ns2__AlarmSpec : public ns2__DynamicData
{
public:
  VimString              name;
  VimString*             systemName;
  VimString              description;
  bool                   enabled;
  ns2__AlarmExpression*  expression;
  ns2__AlarmAction*      action;
  int*                   actionFrequency;
  ns2__AlarmSetting*     setting;
};

// ---------------------------------------------------------------------------------------------------------
// Operations: request element _ns2__Op, response element _ns2__OpResponse, call __ns2__Op.

class _ns2__RetrieveServiceContent
{
public:
  ns2__ManagedObjectReference* _USCOREthis;
};

class _ns2__RetrieveServiceContentResponse
{
public:
  ns2__ServiceContent* returnval;
};

class _ns2__Login
{
public:
  ns2__ManagedObjectReference* _USCOREthis;
  VimString                    userName;
  VimString                    password;
  VimString*                   locale;
};

class _ns2__LoginResponse
{
public:
  ns2__UserSession* returnval;
};

class _ns2__Logout
{
public:
  ns2__ManagedObjectReference* _USCOREthis;
};

class _ns2__LogoutResponse
{
};

class _ns2__CreateFilter
{
public:
  ns2__ManagedObjectReference* _USCOREthis;
  ns2__PropertyFilterSpec*     spec;
  bool                         partialUpdates;
};

class _ns2__CreateFilterResponse
{
public:
  ns2__ManagedObjectReference* returnval;
};

class _ns2__RetrieveProperties
{
public:
  ns2__ManagedObjectReference*          _USCOREthis;
  std::vector<ns2__PropertyFilterSpec*> specSet;
};

class _ns2__RetrievePropertiesResponse
{
public:
  std::vector<ns2__ObjectContent*> returnval;
};

class _ns2__WaitForUpdates
{
public:
  ns2__ManagedObjectReference* _USCOREthis;
  VimString*                   version;
};

class _ns2__WaitForUpdatesResponse
{
public:
  ns2__UpdateSet* returnval;
};

class _ns2__CheckForUpdates
{
public:
  ns2__ManagedObjectReference* _USCOREthis;
  VimString*                   version;
};

class _ns2__CheckForUpdatesResponse
{
public:
  ns2__UpdateSet* returnval;
};

class _ns2__CurrentTime
{
public:
  ns2__ManagedObjectReference* _USCOREthis;
};

class _ns2__CurrentTimeResponse
{
public:
  xsd__dateTime returnval;
};

class _ns2__CreateCollectorForEvents
{
public:
  ns2__ManagedObjectReference* _USCOREthis;
  ns2__EventFilterSpec*        filter;
};

class _ns2__CreateCollectorForEventsResponse
{
public:
  ns2__ManagedObjectReference* returnval;
};

class _ns2__SetCollectorPageSize
{
public:
  ns2__ManagedObjectReference* _USCOREthis;
  int                          maxCount;
};

class _ns2__SetCollectorPageSizeResponse
{
};

class _ns2__LogUserEvent
{
public:
  ns2__ManagedObjectReference* _USCOREthis;
  ns2__ManagedObjectReference* entity;
  VimString                    msg;
};

class _ns2__LogUserEventResponse
{
};

class _ns2__QueryNetworkHint
{
public:
  ns2__ManagedObjectReference* _USCOREthis;
  std::vector<VimString>       device;
};

class _ns2__QueryNetworkHintResponse
{
public:
  std::vector<ns2__PhysicalNicHintInfo*> returnval;
};

class _ns2__FetchDVPorts
{
public:
  ns2__ManagedObjectReference*               _USCOREthis;
  ns2__DistributedVirtualSwitchPortCriteria* criteria;
};

class _ns2__FetchDVPortsResponse
{
public:
  std::vector<ns2__DistributedVirtualPort*> returnval;
};

class _ns2__RefreshDVPortState
{
public:
  ns2__ManagedObjectReference* _USCOREthis;
  std::vector<VimString>       portKeys;
};

class _ns2__RefreshDVPortStateResponse
{
};

class _ns2__ReconfigureDVPort_USCORETask
{
public:
  ns2__ManagedObjectReference*        _USCOREthis;
  std::vector<ns2__DVPortConfigSpec*> port;
};

class _ns2__ReconfigureDVPort_USCORETaskResponse
{
public:
  ns2__ManagedObjectReference* returnval;
};

class _ns2__CreateAlarm
{
public:
  ns2__ManagedObjectReference* _USCOREthis;
  ns2__ManagedObjectReference* entity;
  ns2__AlarmSpec*              spec;
};

class _ns2__CreateAlarmResponse
{
public:
  ns2__ManagedObjectReference* returnval;
};

int __ns2__RetrieveServiceContent(_ns2__RetrieveServiceContent* ns2__RetrieveServiceContent,
                                  _ns2__RetrieveServiceContentResponse& ns2__RetrieveServiceContentResponse);
int __ns2__Login(_ns2__Login* ns2__Login, _ns2__LoginResponse& ns2__LoginResponse);
int __ns2__Logout(_ns2__Logout* ns2__Logout, _ns2__LogoutResponse& ns2__LogoutResponse);
int __ns2__CreateFilter(_ns2__CreateFilter* ns2__CreateFilter, _ns2__CreateFilterResponse& ns2__CreateFilterResponse);
int __ns2__RetrieveProperties(_ns2__RetrieveProperties* ns2__RetrieveProperties,
                              _ns2__RetrievePropertiesResponse& ns2__RetrievePropertiesResponse);
int __ns2__WaitForUpdates(_ns2__WaitForUpdates* ns2__WaitForUpdates,
                          _ns2__WaitForUpdatesResponse& ns2__WaitForUpdatesResponse);
int __ns2__CheckForUpdates(_ns2__CheckForUpdates* ns2__CheckForUpdates,
                           _ns2__CheckForUpdatesResponse& ns2__CheckForUpdatesResponse);
int __ns2__CurrentTime(_ns2__CurrentTime* ns2__CurrentTime, _ns2__CurrentTimeResponse& ns2__CurrentTimeResponse);
int __ns2__CreateCollectorForEvents(_ns2__CreateCollectorForEvents* ns2__CreateCollectorForEvents,
                                    _ns2__CreateCollectorForEventsResponse& ns2__CreateCollectorForEventsResponse);
int __ns2__SetCollectorPageSize(_ns2__SetCollectorPageSize* ns2__SetCollectorPageSize,
                                _ns2__SetCollectorPageSizeResponse& ns2__SetCollectorPageSizeResponse);
int __ns2__LogUserEvent(_ns2__LogUserEvent* ns2__LogUserEvent, _ns2__LogUserEventResponse& ns2__LogUserEventResponse);
int __ns2__QueryNetworkHint(_ns2__QueryNetworkHint* ns2__QueryNetworkHint,
                            _ns2__QueryNetworkHintResponse& ns2__QueryNetworkHintResponse);
int __ns2__FetchDVPorts(_ns2__FetchDVPorts* ns2__FetchDVPorts, _ns2__FetchDVPortsResponse& ns2__FetchDVPortsResponse);
int __ns2__RefreshDVPortState(_ns2__RefreshDVPortState* ns2__RefreshDVPortState,
                              _ns2__RefreshDVPortStateResponse& ns2__RefreshDVPortStateResponse);
int __ns2__ReconfigureDVPort_USCORETask(_ns2__ReconfigureDVPort_USCORETask* ns2__ReconfigureDVPort_USCORETask,
                                        _ns2__ReconfigureDVPort_USCORETaskResponse& ns2__ReconfigureDVPort_USCORETaskResponse);
int __ns2__CreateAlarm(_ns2__CreateAlarm* ns2__CreateAlarm, _ns2__CreateAlarmResponse& ns2__CreateAlarmResponse);
