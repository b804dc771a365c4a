// The property filter over the inventory tree and the event collector with its filter.
#include "vcenter/Filters.h"

#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mox/Trace.h"
#include "vcenter/Faults.h"
#include "vcenter/internal/ModuleState.h"
#include "vcenter/internal/SoapCall.h"
#include "vim25/VimBinding.h"

MOX_TRACE_HANDLE(trace, "Ombrix")

namespace Ombrix {

namespace {

// Owns the request data of one call; nothing of it is needed once the call has returned.
class RequestData {
 public:
  // The object is owned through its base class and handed out as a raw pointer, so request
  // structures can refer to one another. Growth of objects_ moves the owning pointers, not the
  // objects, so raw pointers stay valid as long as the RequestData lives.
  template <class T>
  T* make() {
    auto object = std::make_unique<T>();
    T* raw = object.get();
    objects_.push_back(std::move(object));
    return raw;
  }
  std::string* text(std::string s) { return &texts_.emplace_back(std::move(s)); }
  ns2__ManagedObjectReference* ref(const MorText& r) {
    auto* m = make<ns2__ManagedObjectReference>();
    m->__item = r.value;
    m->type = r.type;
    return m;
  }
  ns2__PropertySpec* propertySpec(const char* type, std::vector<std::string> paths) {
    auto* p = make<ns2__PropertySpec>();
    p->type = type;
    p->all = &xsd_false;
    p->pathSet = std::move(paths);
    return p;
  }

 private:
  std::vector<std::unique_ptr<xsd__anyType>> objects_;
  // A deque, because adding at its end leaves the existing strings in place; specifications hold
  // pointers to them.
  std::deque<std::string> texts_;
};

// Each entry of next becomes a selection with just a name, which vCenter resolves to the traversal
// of that name in the same filter. A traversal can so lead back to itself without a cycle of
// pointers.
ns2__TraversalSpec* traversal(RequestData& data, const char* name, const char* type, const char* path,
                              std::initializer_list<const char*> next) {
  auto* t = data.make<ns2__TraversalSpec>();
  t->name = data.text(name);
  t->type = type;
  t->path = path;
  t->skip = &xsd_false;
  for (const char* n : next) {
    auto* s = data.make<ns2__SelectionSpec>();
    s->name = data.text(n);
    t->selectSet.push_back(s);
  }
  return t;
}

// The folder tree from the root folder down to every datacenter's VM, host and network folders
// and every compute resource's hosts.
ns2__PropertyFilterSpec* inventorySpec(RequestData& data) {
  // It names itself, so nested folders are followed to any depth. A VM is reached from the root
  // folder by childEntity to a datacenter, vmFolder to its VM folder, then childEntity again.
  ns2__TraversalSpec* folder =
      traversal(data, "folderTravSpec", "Folder", "childEntity",
                {"dcVMTravSpec", "dcHostTravSpec", "folderTravSpec", "dcNwFolderTravSpec", "compResHostTravSpec"});
  ns2__TraversalSpec* dcVm = traversal(data, "dcVMTravSpec", "Datacenter", "vmFolder", {"folderTravSpec"});
  ns2__TraversalSpec* dcHost = traversal(data, "dcHostTravSpec", "Datacenter", "hostFolder", {"folderTravSpec"});
  ns2__TraversalSpec* dcNetwork =
      traversal(data, "dcNwFolderTravSpec", "Datacenter", "networkFolder", {"folderTravSpec"});
  ns2__TraversalSpec* compResHost = traversal(data, "compResHostTravSpec", "ComputeResource", "host", {});
  ns2__TraversalSpec* clusterHost =
      traversal(data, "clusterCompResHostTravSpec", "ClusterComputeResource", "host", {});

  auto* object = data.make<ns2__ObjectSpec>();
  object->obj = data.ref(moduleRef(ModuleRef::rootFolder));
  object->skip = &xsd_false;
  // The names given to traversal() above resolve against this list; one renamed or dropped on one
  // side only would break the walk.
  object->selectSet = {folder, dcVm, dcNetwork, dcHost, compResHost, clusterHost};

  auto* spec = data.make<ns2__PropertyFilterSpec>();
  // Folders are walked through but have no entry here, so no properties are reported for them.
  spec->propSet = {
      data.propertySpec("VmwareDistributedVirtualSwitch", {"name", "uuid"}),
      data.propertySpec("VirtualMachine",
                        {"name", "runtime.powerState", "config.hardware", "runtime.host", "config.ftInfo"}),
      data.propertySpec("HostSystem", {"name", "config.network", "configManager.networkSystem", "parent", "hardware"}),
      data.propertySpec("DistributedVirtualPortgroup", {"name", "config"}),
      data.propertySpec("Datacenter", {"name", "hostFolder"}),
      data.propertySpec("ComputeResource", {"parent"}),
  };
  spec->objectSet = {object};
  return spec;
}

// CreateFilter with spec, bracketed by the status records; the new filter's reference text.
std::string createFilter(OmbrixSm& sm, ns2__PropertyFilterSpec* spec, RequestData& data) {
  _ns2__CreateFilter request;
  request._USCOREthis = data.ref(moduleRef(ModuleRef::propertyCollector));
  request.spec = spec;
  // A change inside a listed property, such as one device in config.hardware, arrives as the whole
  // property, not as the nested part.
  request.partialUpdates = false;
  _ns2__CreateFilterResponse response;
  // A success without a filter reference leaves nothing to follow: a failure like any other.
  internal::soapCall(sm, createFilterMsg, SoapException::connectionException, "CreateFilter", [&] {
    return sm.vim()->CreateFilter(&request, response) == SOAP_OK && response.returnval != nullptr;
  });
  // The null test in the lambda covers this dereference, provided soapCall does not return after a
  // failure. The text is returned as a copy, independent of the response's memory.
  return response.returnval->__item;
}

// Replaces the text alone; the type of the exported reference stays as it was.
void keepFilterRef(ns2__ManagedObjectReference& exported, const std::string& value) {
  std::lock_guard<std::mutex> g(moduleRefMutex());
  exported.__item = value;
}

}  // namespace

// The specification tree must live in data until the call is over. propFilterObjRef is written
// last, so a failure leaves its earlier value.
void createPropFilter(const Mox::Ptr<OmbrixSm>& sm) {
  MOX_TRACE(trace(), 5, sm->instance() << " void Ombrix::createPropFilter(Ombrix::OmbrixSm::Ptr)");
  RequestData data;
  const std::string filter = createFilter(*sm, inventorySpec(data), data);
  MOX_TRACE(trace(), 6, "CreateFilter successful");
  keepFilterRef(propFilterObjRef, filter);
}

// The order is fixed: the clock gives the collector its start time, the page size is set on the
// new collector, and the filter then watches it. An exception at any step leaves
// eventPropFilterObjRef unchanged.
void createEventFilter(const Mox::Ptr<OmbrixSm>& sm) {
  MOX_TRACE(trace(), 5, sm->instance() << " void Ombrix::createEventFilter(Ombrix::OmbrixSm::Ptr)");
  std::int64_t now = 0;
  try {
    getCurrentTimeOnvCenter(sm, now);
  } catch (const SoapException&) {
    // The clock read raises fatalRpcException, which handleSoapException treats as unexpected
    // before the session is connected. As a connectionException it moves such a session to
    // sessionConnectionFailed. No call lies between, so lastFault is still that of CurrentTime.
    raiseSoapException(*sm, SoapException::connectionException, "CurrentTime");
  }
  RequestData data;
  OmbrixSm& m = *sm;

  // The migration events, and the link events of distributed ports, from the connect on.
  auto* byEntity = data.make<ns2__EventFilterSpecByEntity>();
  byEntity->entity = data.ref(moduleRef(ModuleRef::rootFolder));
  byEntity->recursion = "self";
  auto* byTime = data.make<ns2__EventFilterSpecByTime>();
  // vCenter's own clock, so a skewed local clock cannot shift the start. The filter points at this
  // local, which must outlive the CreateCollectorForEvents call.
  VimDateTime begin{now};
  byTime->beginTime = &begin;
  auto* filter = data.make<ns2__EventFilterSpec>();
  filter->entity = byEntity;
  filter->time = byTime;
  filter->type = {"VmMigratedEvent", "VmBeingHotMigratedEvent", "VmFailedMigrateEvent", "DvsPortLinkUpEvent",
                  "DvsPortLinkDownEvent"};
  _ns2__CreateCollectorForEvents createCollector;
  createCollector._USCOREthis = data.ref(moduleRef(ModuleRef::eventManager));
  createCollector.filter = filter;
  _ns2__CreateCollectorForEventsResponse created;
  internal::soapCall(m, createCollectorForEventsMsg, SoapException::connectionException, "CreateCollectorForEvents",
                     [&] {
                       return m.vim()->CreateCollectorForEvents(&createCollector, created) == SOAP_OK &&
                              created.returnval != nullptr;
                     });
  MOX_TRACE(trace(), 6, "Event collector successful");
  // An owned copy of the reference, used by both the page size request and the object
  // specification below.
  ns2__ManagedObjectReference* collector = data.ref({created.returnval->__item, created.returnval->type});

  _ns2__SetCollectorPageSize pageSize;
  pageSize._USCOREthis = collector;
  pageSize.maxCount = 100;
  _ns2__SetCollectorPageSizeResponse pageSizeSet;
  internal::soapCall(m, setCollectorPageSizeMsg, SoapException::connectionException, "SetCollectorPageSize",
                     [&] { return m.vim()->SetCollectorPageSize(&pageSize, pageSizeSet) == SOAP_OK; });
  MOX_TRACE(trace(), 6, "Event filter page size creation successful");

  auto* object = data.make<ns2__ObjectSpec>();
  // Without a selectSet nothing is traversed: the collector itself is the one object watched.
  object->obj = collector;
  object->skip = &xsd_false;
  auto* spec = data.make<ns2__PropertyFilterSpec>();
  spec->propSet = {data.propertySpec("EventHistoryCollector", {"latestPage"})};
  spec->objectSet = {object};
  const std::string eventFilter = createFilter(m, spec, data);
  MOX_TRACE(trace(), 6, "Event filter creation successful");
  keepFilterRef(eventPropFilterObjRef, eventFilter);
}

}  // namespace Ombrix
