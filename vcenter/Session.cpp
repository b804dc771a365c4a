// The vCenter session: connect and login, the clean-up before a connect, and the connect request.
#include "vcenter/Session.h"

#include <resolv.h>
#include <strings.h>

#include <string>
#include <vector>

#include "mox/ActivityLock.h"
#include "mox/Trace.h"
#include "util/StringUtils.h"
#include "util/UrlUtils.h"
#include "vcenter/Faults.h"
#include "vcenter/Filters.h"
#include "vcenter/FreeSoapMem.h"
#include "vcenter/HostIds.h"
#include "vcenter/LogCatalogue.h"
#include "vcenter/SoapStatusAccounting.h"
#include "vcenter/internal/ModuleState.h"
#include "vcenter/internal/SoapCall.h"

MOX_TRACE_HANDLE(trace, "Ombrix")

namespace Ombrix {

namespace {

// The instance name that makes handleConnectRequest clear the inventory before connecting and
// create the filters after it.
const char* const kUpdateThread = "UpdateThread";

bool isHttps(const std::string& url) { return url.size() > 8 && strncasecmp(url.c_str(), "https://", 8) == 0; }

bool hasType(const ns2__ManagedObjectReference* r) { return r != nullptr && !r->type.empty(); }

// The service content the client relies on: the session manager to log in with and the four
// references every state machine shares.
bool usable(const ns2__ServiceContent* c) {
  // connectTovCenter dereferences all five references after this check, so one that it starts to
  // use must be added here too.
  return c != nullptr && hasType(c->sessionManager) && hasType(c->rootFolder) && hasType(c->propertyCollector) &&
         hasType(c->eventManager) && hasType(c->alarmManager);
}

// The name of the vCenter for the connected log: the "/"-separated piece before the last one, which
// for scheme://host/path is the host.
std::string vCenterName(const std::string& url) {
  std::vector<std::string> pieces;
  split(url, "/", pieces);
  if (pieces.size() >= 2) return pieces[pieces.size() - 2];
  return url;
}

}  // namespace

// Runs in a fixed order: check the configuration, refuse a URL without TLS, reset the binding,
// fetch the service content, log in with the session manager found there, then publish the shared
// references and the connected status. A raised SoapException leaves at the failing step, so the
// references and the status are written only after a successful login.
int connectTovCenter(const Mox::Ptr<OmbrixSm>& sm) {
  MOX_TRACE(trace(), 5, sm->instance() << " int Ombrix::connectTovCenter(Ombrix::OmbrixSm::Ptr)");
  const Mox::Ptr<const ViConfig>& config = sm->viConfig();
  const std::string url = config ? config->url().str() : std::string();
  const std::string username = config ? config->username().str() : std::string();
  // Traces and the connected log use this form, so user information embedded in the URL stays out
  // of them; the binding gets the full URL.
  const std::string shownUrl = withoutUserInfo(url);
  MOX_TRACE(trace(), 6, "VCenter URL: " << shownUrl);
  MOX_TRACE(trace(), 6, "VCenter Username: " << username);
  // The test of config must stay ahead of the password, which is read through it. The lines above
  // replace a null config with empty strings.
  if (url.empty() || username.empty() || !config || config->password().empty()) return -1;

  // The credentials go to the server in the Login call: never without TLS.
  if (!isHttps(url)) {
    raiseSoapException(*sm, SoapException::connectionException,
                       "The vCenter URL must begin with https:// (plain HTTP refused).", VimFault{});
  }

  // Reads the resolver configuration again, so that a long-running process notices name servers
  // changed since its last connect.
  res_init();
  VimBinding* vim = sm->vim();
  if (vim->context() != nullptr) {
    VimSessionOptions options;
    options.sendTimeoutSeconds = static_cast<int>(internal::sessionTimeoutSeconds());
    // One timeout serves both directions, so a server that stops answering cannot hold the thread
    // in a receive for longer than that between data.
    options.recvTimeoutSeconds = options.sendTimeoutSeconds;
    options.tcpKeepAlive = true;
    options.tls.caFile = config->caFile().str();
    options.tls.verifyServer = !config->insecureSkipVerify();
    if (vim->reset(url, options) != SOAP_OK) {
      raiseSoapException(*sm, SoapException::connectionException, "TLS set-up failed (check the CA file).");
    }
  } else {
    // No context: every call below fails without sending anything.
    vim->setEndpoint(url);
  }

  ns2__ManagedObjectReference serviceInstance = internal::serviceInstanceRef();
  _ns2__RetrieveServiceContent contentRequest;
  contentRequest._USCOREthis = &serviceInstance;
  _ns2__RetrieveServiceContentResponse contentResponse;
  internal::soapCall(*sm, retrieveServiceContentMsg, SoapException::connectionException, "RetrieveServiceContent", [&] {
    if (vim->RetrieveServiceContent(&contentRequest, contentResponse) != SOAP_OK) return false;
    MOX_TRACE(trace(), 6, "RetrieveServiceContent - OK");
    return true;
  });
  const ns2__ServiceContent* content = contentResponse.returnval;
  // A call can succeed and still return content that lacks a reference, so this is tested apart
  // from the call's result.
  if (!usable(content)) raiseSoapException(*sm, SoapException::connectionException, "RetrieveServiceContent");

  _ns2__Login loginRequest;
  // Borrowed from the reply, not copied: the content must stay allocated until Login has returned.
  loginRequest._USCOREthis = content->sessionManager;
  loginRequest.userName = username;
  loginRequest.password = config->password().str();
  loginRequest.locale = nullptr;
  _ns2__LoginResponse loginResponse;
  internal::soapCall(*sm, loginMsg, SoapException::authenticationException, "Invalid username and password.", [&] {
    // A reply without a session counts as a failed login, which also lets the trace below read
    // userName.
    if (vim->Login(&loginRequest, loginResponse) != SOAP_OK || loginResponse.returnval == nullptr) return false;
    MOX_TRACE(trace(), 6, "Login Successful " << loginResponse.returnval->userName);
    return true;
  });

  // Deep copies: the reply's memory goes with the handler's release.
  moduleRefIs(ModuleRef::rootFolder, *content->rootFolder);
  moduleRefIs(ModuleRef::propertyCollector, *content->propertyCollector);
  moduleRefIs(ModuleRef::eventManager, *content->eventManager);
  moduleRefIs(ModuleRef::alarmManager, *content->alarmManager);
  moduleRefIs(ModuleRef::sessionManager, *content->sessionManager);

  {
    // The lock covers just the status write, so this function does not hold it during the network
    // calls above.
    Mox::ActivityLockAnchor lock;
    updateSessionStatus(sm->sessionStatus(), sessionConnected);
  }
  Mox::log(ombrixLogs().vcenterConnected, vCenterName(shownUrl));
  return 0;
}

void cleanUp(const Mox::Ptr<OmbrixSm>& sm) {
  MOX_TRACE(trace(), 5, sm->instance() << " void Ombrix::cleanUp(Ombrix::OmbrixSm::Ptr)");
  Mox::ActivityLockAnchor lock;
  sm->versionIs("");
  // Without an inventory the three loops are skipped, but the version is still emptied and the
  // host ids are still freed.
  if (const Mox::Ptr<VI>& vi = sm->vi()) {
    // Each loop deletes the entry its iterator stands on and then advances, so it relies on the
    // iterator outliving that deletion.
    for (auto it = vi->vmIterator(); it; ++it) {
      MOX_TRACE(trace(), 6, "Cleanup Vm " << it->name());
      vi->vmDel(it->name());
    }
    for (auto it = vi->esxHostIterator(); it; ++it) {
      MOX_TRACE(trace(), 6, "Cleanup Host " << it->name());
      vi->esxHostDel(it->name());
    }
    for (auto it = vi->newPortIterator(); it; ++it) {
      MOX_TRACE(trace(), 6, "Cleanup Port" << it->key());
      vi->newPortDel(it->key());
    }
  }
  freeAllHostIds();
  MOX_TRACE(trace(), 5, "Done cleanup ");
}

void OmbrixSm::handleConnectRequest(const Mox::Ptr<const ConnectRequest>&) {
  if (!initialized()) return;
  MOX_TRACE(trace(), 5,
            instance() << " void Ombrix::OmbrixSm::handleConnectRequest(const Ombrix::ConnectRequest::PtrConst&)");
  // Releases the binding's reply memory on every way out, including a SoapException on its way to
  // processSoapRequest. It stands before the connect because the connect works on pointers into
  // that memory.
  FreeSoapMem guard(vim());
  const Mox::Ptr<OmbrixSm> self(this);
  const bool updateThread = instance() == kUpdateThread;
  // Comes before the connect, so the old objects are gone even when the connect then fails. Other
  // instances leave the inventory alone.
  if (updateThread) cleanUp(self);
  const int result = connectTovCenter(self);
  // A result of -1, from an incomplete configuration, ends the request here without filters and
  // without an exception.
  if (result == 0 && updateThread) {
    createPropFilter(self);
    createEventFilter(self);
  }
}

}  // namespace Ombrix
