#pragma once
// State of the vCenter client that every OmbrixSm of the process shares: the vim25 references that a
// login fills and the filters, the saved SIGPIPE action, and the constants requests point at.
//
// The references are written on one worker thread while others read them, so every access goes
// through moduleRefMutex(): use moduleRef() / moduleRefNew() to read and moduleRefIs() to write.
// The two exported filter references (vcenter/Ombrix.h) are plain data for the host agent; they are
// written under the same mutex, and readers on other threads take it too.

#include <mutex>
#include <string>

#include "mox/Ptr.h"
#include "vcenter/Ombrix.h"
#include "vim25/VimBinding.h"

namespace Ombrix {

// For request fields that take a pointer to a boolean; never changed.
extern bool xsd_true;
extern bool xsd_false;

// The module-wide references a login or the client itself fills.
enum class ModuleRef {
  rootFolder,
  propertyCollector,
  eventManager,
  alarmManager,
  sessionManager,  // of the current session, for logout
};

// A managed-object reference as plain text, so that it outlives the gSOAP memory it came from.
struct MorText {
  std::string value;
  std::string type;  // empty: no reference
  bool operator==(const MorText&) const = default;
};

std::mutex& moduleRefMutex();

// A copy of the reference, taken under the mutex.
MorText moduleRef(ModuleRef which);
// Replaces the reference under the mutex (copyMOR rules: a source without a type changes nothing).
void moduleRefIs(ModuleRef which, const ns2__ManagedObjectReference& src);
// Empties every module-wide reference, the exported filter references included.
void moduleRefsClear();

// A reference allocated in soap's memory (released with the call memory), for a request's target.
// With a null soap it returns null.
ns2__ManagedObjectReference* newMor(struct soap* soap, const MorText& ref);
// The same for a module-wide reference: the request holds its own copy, so a login on another
// worker cannot change it while the request is sent.
ns2__ManagedObjectReference* moduleRefNew(struct soap* soap, ModuleRef which);

// Copies src's value and type into dst. A src without a type is refused ("Invalid MOR type", traced
// at level 0): dst stays as it was and the result is false.
bool copyMOR(ns2__ManagedObjectReference* dst, const ns2__ManagedObjectReference* src);

// Closes a callback socket and reinstalls currentAction for SIGPIPE.
void closeSocket(Mox::U32 socket);

namespace internal {
// Tests shorten the connection's time-outs with this; 0 restores SOCKET_RECV_TIMEOUT.
void sessionTimeoutSecondsIs(Mox::U32 seconds);
Mox::U32 sessionTimeoutSeconds();
}  // namespace internal

}  // namespace Ombrix
