#pragma once

// The vim25 client binding: one gSOAP context, the endpoint it talks to, and one call per vim25 operation
// that ombrix uses. The data classes and the call functions are generated from vim25.h into the build tree.
//
// Every unit that includes this header (or any generated gSOAP header) must be compiled with the gSOAP
// library's own flags, which the `vim25` CMake target passes on: the layout of the context depends on them.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "soapH.h"

// Where the server's TLS certificate is checked against.
struct VimTlsOptions {
  // Verification of the server's certificate and host name. Turning it off is an explicit decision of the
  // deployment; the binding logs a warning each time it sets up a context that way.
  bool verifyServer = true;
  // PEM file of the trusted CA certificates. With caFile and caPath both empty the system store is used;
  // otherwise only the CAs they hold are trusted.
  std::string caFile;
  // Directory of hashed CA certificates (as made by `openssl rehash`).
  std::string caPath;
};

// Settings applied to a fresh context by VimBinding::reset, before any connection is opened.
struct VimSessionOptions {
  int sendTimeoutSeconds = 180;  // 0: no time-out
  int recvTimeoutSeconds = 180;  // 0: no time-out
  bool tcpKeepAlive = true;      // SO_KEEPALIVE on the connection's socket
  VimTlsOptions tls;

  // Bounds on a reply. A reply beyond one fails its call, and lastFault() names the bound and the setting.
  // The defaults leave room for vCenter's largest supported inventory (2,500 hosts and 45,000 VMs, whose
  // first update set is some 400 MB of XML with about 60,000 object updates in one list) and still stop
  // a runaway value long before it exhausts a 32-bit process. Each must be above 0.
  std::uint64_t maxReplyBytes = std::uint64_t{1} << 30;  // the whole reply as received: headers and body
  std::size_t maxStringBytes = std::size_t{1} << 20;     // any one decoded string (a name, a key, a message)
  std::size_t maxListLength = 1000000;                   // the objects of an update set, the ports of a fetch
};

// The error of the last failed call, copied out of the context so that it outlives the call's memory
// (releaseCallMemory frees the context's own copy).
struct VimFault {
  int error = SOAP_OK;  // gSOAP error code of the call (SOAP_OK after a success)
  int errnum = 0;       // system error number gSOAP saw, 0 when none
  std::optional<std::string> faultCode;
  std::optional<std::string> faultString;
  std::optional<std::string> faultDetail;  // the fault's detail as literal XML
  std::string description;                 // gSOAP's printed description of the error (soap_sprint_fault)
  bool ioTimedOut = false;                 // a send or receive of the call failed after its full time-out

  // gSOAP reports an expired send or receive time-out as end of input without a system error, and a
  // connection the server closed without a reply the same way; the binding times each send and receive
  // to tell them apart.
  bool clientTimeout() const { return error == SOAP_EOF && errnum == 0 && ioTimedOut; }
};

// One binding is used by one thread at a time; its calls block that thread.
class VimBinding {
 public:
  // Where a binding points until reset() gives it the configured server.
  static constexpr const char* kPlaceholderEndpoint = "http://localhost:80/sdk";

  // Creates the gSOAP context with the vim25 namespace table; it and every context reset() makes skip
  // undeclared elements with vimIgnoreElement (VimSkip.h). When the context cannot be created, the
  // binding has none and every call returns SOAP_EOM without sending anything.
  VimBinding();
  ~VimBinding();
  VimBinding(const VimBinding&) = delete;
  VimBinding& operator=(const VimBinding&) = delete;

  // The gSOAP context; null when it could not be created. Request objects built for the calls are best
  // allocated in it (soap_new_ns2__...), so that releaseCallMemory frees them with the replies.
  struct soap* context() const { return soap_; }
  const std::string& endpoint() const { return endpoint_; }
  void setEndpoint(std::string endpoint) { endpoint_ = std::move(endpoint); }

  // Starts over for a new session: releases all data, ends the context and initialises it again with
  // keep-alive input and output (any open connection and the session cookie go with it), sets up the TLS
  // client context, exchanges strings as UTF-8 unchanged, applies the time-outs and TCP keep-alive, and
  // points the binding at `endpoint`. The time-outs are set here, before a connection exists, because a
  // receive time-out set later on a kept-alive TLS connection does not take effect.
  // Returns SOAP_OK, or the gSOAP error of the TLS set-up (also kept in lastFault()).
  int reset(const std::string& endpoint, const VimSessionOptions& options);

  // Changes the receive time-out for the next calls (0: wait without limit).
  void setReceiveTimeout(int seconds);

  // With `unbounded` set, a WaitForUpdates call waits for the first byte of its reply without limit, as
  // vCenter holds the call until something changes. Once the reply has begun, a gap longer than the
  // receive time-out is a client time-out, as for any call. Other calls keep the receive time-out
  // throughout. reset() clears it.
  void setWaitForUpdatesUnbounded(bool unbounded) { waitForUpdatesUnbounded_ = unbounded; }

  // Frees the objects and data of the calls made so far (soap_destroy, then soap_end). The context,
  // its connection and its cookies stay. lastFault() stays valid.
  void releaseCallMemory();

  // The error of the last call; error == SOAP_OK after a successful call.
  const VimFault& lastFault() const { return lastFault_; }

  // Receives the binding's warnings (one line each). By default they go to standard error.
  void setWarningSink(std::function<void(const std::string&)> sink) { warningSink_ = std::move(sink); }

  // Blocks SIGPIPE in the calling thread, so that a write to a connection the peer has closed fails with
  // EPIPE instead of ending the process: OpenSSL writes with write(), which gSOAP's MSG_NOSIGNAL does not
  // cover. Every thread that makes calls runs it once. Returns 0 or the pthread_sigmask error.
  // The same as Ombrix::blockSigPipeInCallingThread (util/Signals.h), which code without gSOAP uses.
  static int blockSigPipeInCallingThread();

  // The vim25 operations. Each sends `request` to the endpoint (no SOAP action), decodes the reply into
  // `response` (in the context's memory) and returns the gSOAP result: SOAP_OK, a fault code, or a
  // transport error.
  int RetrieveServiceContent(_ns2__RetrieveServiceContent* request, _ns2__RetrieveServiceContentResponse& response);
  int Login(_ns2__Login* request, _ns2__LoginResponse& response);
  int Logout(_ns2__Logout* request, _ns2__LogoutResponse& response);
  int CreateFilter(_ns2__CreateFilter* request, _ns2__CreateFilterResponse& response);
  int RetrieveProperties(_ns2__RetrieveProperties* request, _ns2__RetrievePropertiesResponse& response);
  int WaitForUpdates(_ns2__WaitForUpdates* request, _ns2__WaitForUpdatesResponse& response);
  int CheckForUpdates(_ns2__CheckForUpdates* request, _ns2__CheckForUpdatesResponse& response);
  int CurrentTime(_ns2__CurrentTime* request, _ns2__CurrentTimeResponse& response);
  int CreateCollectorForEvents(_ns2__CreateCollectorForEvents* request,
                               _ns2__CreateCollectorForEventsResponse& response);
  int SetCollectorPageSize(_ns2__SetCollectorPageSize* request, _ns2__SetCollectorPageSizeResponse& response);
  int LogUserEvent(_ns2__LogUserEvent* request, _ns2__LogUserEventResponse& response);
  int QueryNetworkHint(_ns2__QueryNetworkHint* request, _ns2__QueryNetworkHintResponse& response);
  int FetchDVPorts(_ns2__FetchDVPorts* request, _ns2__FetchDVPortsResponse& response);
  int RefreshDVPortState(_ns2__RefreshDVPortState* request, _ns2__RefreshDVPortStateResponse& response);
  int ReconfigureDVPort_Task(_ns2__ReconfigureDVPort_USCORETask* request,
                             _ns2__ReconfigureDVPort_USCORETaskResponse& response);
  int CreateAlarm(_ns2__CreateAlarm* request, _ns2__CreateAlarmResponse& response);

 private:
  template <class Call, class Request, class Response>
  int call(Call fn, Request* request, Response& response, bool unboundedWait = false);
  int finish(int result);
  int refuseLongLists(int result, const ns2__UpdateSet* set);
  template <class List>
  int refuseLongList(int result, const List& list);
  std::string refusedReply() const;
  std::string unexpectedReply() const;
  std::string endOfInput() const;
  void warn(const std::string& line) const;
  void installCallbacks();
  void timeInputOutput();
  void applyBounds(const VimSessionOptions& options);
  static int timedSend(struct soap* soap, const char* data, size_t length);
  static size_t timedRecv(struct soap* soap, char* buffer, size_t length);

  struct soap* soap_ = nullptr;
  std::string endpoint_ = kPlaceholderEndpoint;
  VimFault lastFault_;
  std::function<void(const std::string&)> warningSink_;
  // gSOAP's own send and receive, which timedSend and timedRecv wrap.
  int (*send_)(struct soap*, const char*, size_t) = nullptr;
  size_t (*recv_)(struct soap*, char*, size_t) = nullptr;
  bool waitForUpdatesUnbounded_ = false;
  // Of the current call:
  bool ioTimedOut_ = false;
  bool unboundedWait_ = false;     // the reply may take as long as it needs to begin
  bool replyStarted_ = false;      // a byte of the reply has arrived
  std::uint64_t replyBytes_ = 0;   // received so far
  std::string replyHead_;          // the reply's first bytes, to say what came back when it is no SOAP
};
