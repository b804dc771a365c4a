/*
 * Keeps the connection state that outlives single calls: remembered object references, a time-out
 * override and the saved signal action. The slots are filled and read by copy under one mutex, so
 * callers such as logout work on their own MorText and hold no lock during a SOAP call. The
 * time-out is a separate atomic.
 */
#include "vcenter/internal/ModuleState.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

#include "mox/Trace.h"

MOX_TRACE_HANDLE(trace, "Ombrix")

namespace Ombrix {

// Zero-initialised, which means the default action until the host agent fills it.
struct sigaction currentAction = {};
ns2__ManagedObjectReference propFilterObjRef;
ns2__ManagedObjectReference eventPropFilterObjRef;
const Mox::U32 SOCKET_RECV_TIMEOUT = 180;
bool xsd_true = true;
bool xsd_false = false;

namespace {

// Sizes the slot array, so sessionManager must remain the last enumerator and the values must run
// from 0 without exceeding it.
constexpr int kModuleRefs = static_cast<int>(ModuleRef::sessionManager) + 1;

// Callers must hold moduleRefMutex, as the reference leads straight to the shared object.
ns2__ManagedObjectReference& slot(ModuleRef which) {
  static ns2__ManagedObjectReference refs[kModuleRefs];
  return refs[static_cast<int>(which)];
}

std::atomic<Mox::U32> timeoutOverride{0};

}  // namespace

std::mutex& moduleRefMutex() {
  static std::mutex m;
  return m;
}

MorText moduleRef(ModuleRef which) {
  std::lock_guard<std::mutex> g(moduleRefMutex());
  const ns2__ManagedObjectReference& r = slot(which);
  return {r.__item, r.type};
}

// A source with an empty type is refused by copyMOR and the slot keeps its old value, so emptying
// takes moduleRefsClear.
void moduleRefIs(ModuleRef which, const ns2__ManagedObjectReference& src) {
  std::lock_guard<std::mutex> g(moduleRefMutex());
  copyMOR(&slot(which), &src);
}

// Works on the slots directly under one lock, so no reader sees a half-cleared set. Calling
// moduleRefIs here would lock the non-recursive mutex twice.
void moduleRefsClear() {
  std::lock_guard<std::mutex> g(moduleRefMutex());
  for (int i = 0; i < kModuleRefs; ++i) {
    slot(static_cast<ModuleRef>(i)).__item.clear();
    slot(static_cast<ModuleRef>(i)).type.clear();
  }
  for (ns2__ManagedObjectReference* r : {&propFilterObjRef, &eventPropFilterObjRef}) {
    r->__item.clear();
    r->type.clear();
  }
}

// The object belongs to the soap context and is released with the context's managed objects;
// callers do not delete it.
ns2__ManagedObjectReference* newMor(struct soap* soap, const MorText& ref) {
  if (soap == nullptr) return nullptr;
  ns2__ManagedObjectReference* r = soap_new_ns2__ManagedObjectReference(soap);
  if (r == nullptr) return nullptr;
  r->__item = ref.value;
  r->type = ref.type;
  return r;
}

// A reference never stored gives an object with empty texts, not null.
ns2__ManagedObjectReference* moduleRefNew(struct soap* soap, ModuleRef which) { return newMor(soap, moduleRef(which)); }

// On refusal dst stays untouched. An empty __item is accepted if the type is set.
bool copyMOR(ns2__ManagedObjectReference* dst, const ns2__ManagedObjectReference* src) {
  MOX_TRACE(trace(), 8, "copyMOR(" << (src ? src->type : "") << " " << (src ? src->__item : ""));
  if (dst == nullptr || src == nullptr || src->type.empty()) {
    MOX_TRACE(trace(), 0, "Invalid MOR type");
    return false;
  }
  dst->__item = src->__item;
  dst->type = src->type;
  return true;
}

void logout(VimBinding* vim) {
  if (vim == nullptr) return;
  const MorText sessionManager = moduleRef(ModuleRef::sessionManager);
  // An empty type means that no session manager is stored.
  if (sessionManager.type.empty()) return;
  ns2__ManagedObjectReference target;
  target.__item = sessionManager.value;
  target.type = sessionManager.type;
  _ns2__Logout request;
  request._USCOREthis = &target;
  _ns2__LogoutResponse response;
  vim->Logout(&request, response);
}

void closeSocket(Mox::U32 socket) {
  MOX_TRACE(trace(), 8,
            "void Ombrix::closeSocket(U32)"
                << " socket: " << socket);
  close(static_cast<int>(socket));
  if (sigaction(SIGPIPE, &currentAction, nullptr) == -1) {
    // Saved at once, because later calls may overwrite errno.
    const int error = errno;
    MOX_TRACE(trace(), 6,
              "Error restoring current signal action: " << std::error_code(error, std::generic_category()).message());
  }
}

namespace internal {

void sessionTimeoutSecondsIs(Mox::U32 seconds) { timeoutOverride.store(seconds, std::memory_order_relaxed); }

// An override of 30 gives 30; 0 gives 180.
Mox::U32 sessionTimeoutSeconds() {
  const Mox::U32 t = timeoutOverride.load(std::memory_order_relaxed);
  return t != 0 ? t : SOCKET_RECV_TIMEOUT;
}

}  // namespace internal

}  // namespace Ombrix
