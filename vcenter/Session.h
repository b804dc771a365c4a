#pragma once
// The vCenter session of a state machine: the binding's creation, connect and login, and the
// clean-up of the inventory that precedes a connect of the "UpdateThread" instance.

#include "vcenter/OmbrixSm.h"

namespace Ombrix {

// Creates sm's binding (a new gSOAP context, the vim25 namespace table, the placeholder endpoint)
// into vim and initialises gSOAP's TLS layer; returns 0.
int initSoapSess(const Mox::Ptr<OmbrixSm>& sm, VimBinding*& vim);

// Connects to the configured vCenter and logs in: 0 after a successful login, -1 (and nothing else
// done) when the URL, the user name or the password is empty. A plain http:// URL, a TLS set-up that
// fails and a failed RetrieveServiceContent raise {connectionException, ...}; a failed login raises
// {authenticationException, "Invalid username and password."}.
int connectTovCenter(const Mox::Ptr<OmbrixSm>& sm);

// Under the activity lock: empties version, the inventory's VMs, hosts and pending ports, and frees
// every host id. Nothing else of the inventory changes.
void cleanUp(const Mox::Ptr<OmbrixSm>& sm);

}  // namespace Ombrix
