#pragma once
// The vCenter client as a host agent uses it: the state machine OmbrixSm (generated from
// OmbrixSm.mox; create it with ombrixSmFactory and serve it with a SOAP worker thread), the data the
// library exports, and the calls the agent makes itself. Everything else of the client is internal;
// this header brings no gSOAP header with it (the vim25 types here are only declared).

#include <signal.h>

#include <string>

#include "mox/Ptr.h"
#include "mox/String.h"
#include "vcenter/OmbrixSm.h"
#include "vcenter/VimForward.h"

class ns2__ManagedObjectReference;

namespace Ombrix {

// Saved action of the broken-pipe signal: the host agent fills it, the library only reinstalls it.
extern struct sigaction currentAction;
// The references of the property filter and of the event collector's filter. Written by the library
// under its reference mutex; a host agent reads them on the state machine's own thread.
extern ns2__ManagedObjectReference propFilterObjRef;
extern ns2__ManagedObjectReference eventPropFilterObjRef;
// Send and receive time-out of the vCenter connection, in seconds.
extern const Mox::U32 SOCKET_RECV_TIMEOUT;

namespace internal {
// Sets the send and receive time-out (the TLS handshake's too) of the vCenter connections set up
// from now on, in seconds, in place of SOCKET_RECV_TIMEOUT; 0 goes back to it. For tests and drills.
void sessionTimeoutSecondsIs(Mox::U32 seconds);
}  // namespace internal

// Ends the current vCenter session through vim: Logout on the remembered session manager. Does
// nothing before a login; a failure is ignored.
void logout(VimBinding* vim);

// Creates the alarm "Tervala-Alarm" on the entity: red for host systems on events of type
// "TervalaEvent". For the host agent; the library does not call it. sm is not used. A failure
// raises {recoverableRpcException, "CreateAlarm"}.
void createAlarm(const Mox::Ptr<OmbrixSm>& sm, VimBinding* vim, const std::string& entity,
                 const std::string& entityType, const std::string& description);

}  // namespace Ombrix
