#include "vim25/VimBinding.h"

#include <sys/socket.h>

#include <chrono>
#include <iostream>

#include "util/Signals.h"

// The namespace table (SOAP-ENV, SOAP-ENC, xsi, xsd and ns2 = urn:vim25), generated with the stubs. It is
// also the global `namespaces` table that gSOAP gives every new context.
#include "VimService.nsmap"

namespace {

// "https://user:secret@vc.example/sdk" -> "https://vc.example/sdk": user information never reaches a log.
std::string withoutUserInfo(const std::string& url) {
  const auto scheme = url.find("://");
  const auto authorityBegin = scheme == std::string::npos ? 0 : scheme + 3;
  const auto authorityEnd = url.find('/', authorityBegin);
  const auto at = url.rfind('@', authorityEnd == std::string::npos ? std::string::npos : authorityEnd);
  if (at == std::string::npos || at < authorityBegin) return url;
  return url.substr(0, authorityBegin) + url.substr(at + 1);
}

// Whether `elapsed` reaches a gSOAP time-out setting: seconds when positive, microseconds when negative,
// none when 0.
bool reaches(std::chrono::steady_clock::duration elapsed, int timeout) {
  if (timeout == 0) return false;
  const std::chrono::microseconds limit = timeout > 0 ? std::chrono::seconds(timeout)
                                                      : std::chrono::microseconds(-static_cast<long long>(timeout));
  return elapsed >= limit;
}

std::optional<std::string> text(const char* s) {
  if (s == nullptr) return std::nullopt;
  return std::string(s);
}

}  // namespace

VimBinding::VimBinding() : soap_(soap_new()) {
  if (soap_ != nullptr && soap_->namespaces == nullptr) soap_set_namespaces(soap_, namespaces);
  if (soap_ != nullptr) timeInputOutput();
  soap_ssl_init();
}

VimBinding::~VimBinding() {
  if (soap_ == nullptr) return;
  soap_destroy(soap_);
  soap_end(soap_);
  soap_free(soap_);
}

int VimBinding::reset(const std::string& endpoint, const VimSessionOptions& options) {
  if (soap_ == nullptr) return SOAP_EOM;

  soap_destroy(soap_);
  soap_end(soap_);
  soap_done(soap_);
  soap_init2(soap_, SOAP_IO_KEEPALIVE, SOAP_IO_KEEPALIVE);
  if (soap_->namespaces == nullptr) soap_set_namespaces(soap_, namespaces);
  timeInputOutput();

  const VimTlsOptions& tls = options.tls;
  if (!tls.verifyServer) {
    warn("vim25: TLS certificate verification is turned off for " + withoutUserInfo(endpoint) +
         "; the server is not authenticated");
  }
  int flags = tls.verifyServer ? SOAP_SSL_DEFAULT : SOAP_SSL_NO_AUTHENTICATION;
  // Configured CAs are the whole trust. gSOAP would load the system store besides them, which takes a
  // third of a small mirror's CPU time and a megabyte per context.
  if (!tls.caFile.empty() || !tls.caPath.empty()) flags |= SOAP_SSL_NO_DEFAULT_CA_PATH;
  const int tlsResult = soap_ssl_client_context(
      soap_, flags, nullptr, nullptr,
      tls.caFile.empty() ? nullptr : tls.caFile.c_str(), tls.caPath.empty() ? nullptr : tls.caPath.c_str(),
      nullptr);

  soap_set_imode(soap_, SOAP_C_UTFSTRING);
  soap_set_omode(soap_, SOAP_C_UTFSTRING);
  soap_->send_timeout = options.sendTimeoutSeconds;
  soap_->recv_timeout = options.recvTimeoutSeconds;
  soap_->tcp_keep_alive = options.tcpKeepAlive ? 1 : 0;
  soap_->socket_flags = MSG_NOSIGNAL;
  endpoint_ = endpoint;
  return finish(tlsResult);
}

void VimBinding::setReceiveTimeout(int seconds) {
  if (soap_ != nullptr) soap_->recv_timeout = seconds;
}

void VimBinding::releaseCallMemory() {
  if (soap_ == nullptr) return;
  soap_destroy(soap_);
  soap_end(soap_);
}

int VimBinding::blockSigPipeInCallingThread() { return Ombrix::blockSigPipeInCallingThread(); }

template <class Call, class Request, class Response>
int VimBinding::call(Call fn, Request* request, Response& response) {
  if (soap_ == nullptr) {
    lastFault_ = VimFault{};
    lastFault_.error = SOAP_EOM;
    lastFault_.description = "no gSOAP context";
    return SOAP_EOM;
  }
  ioTimedOut_ = false;
  return finish(fn(soap_, endpoint_.c_str(), nullptr, request, response));
}

void VimBinding::timeInputOutput() {
  soap_->user = this;
  if (soap_->fsend != timedSend) send_ = soap_->fsend;
  if (soap_->frecv != timedRecv) recv_ = soap_->frecv;
  soap_->fsend = timedSend;
  soap_->frecv = timedRecv;
}

int VimBinding::timedSend(struct soap* soap, const char* data, size_t length) {
  auto* self = static_cast<VimBinding*>(soap->user);
  const auto start = std::chrono::steady_clock::now();
  const int result = self->send_(soap, data, length);
  if (result != SOAP_OK && reaches(std::chrono::steady_clock::now() - start, soap->send_timeout)) {
    self->ioTimedOut_ = true;
  }
  return result;
}

// gSOAP's receive returns 0 both when its time-out expires and at the end of the input.
size_t VimBinding::timedRecv(struct soap* soap, char* buffer, size_t length) {
  auto* self = static_cast<VimBinding*>(soap->user);
  const auto start = std::chrono::steady_clock::now();
  const size_t received = self->recv_(soap, buffer, length);
  if (received == 0 && reaches(std::chrono::steady_clock::now() - start, soap->recv_timeout)) {
    self->ioTimedOut_ = true;
  }
  return received;
}

int VimBinding::finish(int result) {
  lastFault_ = VimFault{};
  if (result == SOAP_OK) return result;

  lastFault_.error = soap_->error;
  lastFault_.errnum = soap_->errnum;
  lastFault_.ioTimedOut = ioTimedOut_;
  const char** code = soap_faultcode(soap_);
  lastFault_.faultCode = text(code == nullptr ? nullptr : *code);
  lastFault_.faultString = text(soap_fault_string(soap_));
  lastFault_.faultDetail = text(soap_fault_detail(soap_));
  char buffer[4096] = {};
  soap_sprint_fault(soap_, buffer, sizeof buffer);
  lastFault_.description = buffer;
  return result;
}

void VimBinding::warn(const std::string& line) const {
  if (warningSink_) {
    warningSink_(line);
  } else {
    std::cerr << line << '\n';
  }
}

int VimBinding::RetrieveServiceContent(_ns2__RetrieveServiceContent* request,
                                       _ns2__RetrieveServiceContentResponse& response) {
  return call(soap_call___ns2__RetrieveServiceContent, request, response);
}

int VimBinding::Login(_ns2__Login* request, _ns2__LoginResponse& response) {
  return call(soap_call___ns2__Login, request, response);
}

int VimBinding::Logout(_ns2__Logout* request, _ns2__LogoutResponse& response) {
  return call(soap_call___ns2__Logout, request, response);
}

int VimBinding::CreateFilter(_ns2__CreateFilter* request, _ns2__CreateFilterResponse& response) {
  return call(soap_call___ns2__CreateFilter, request, response);
}

int VimBinding::RetrieveProperties(_ns2__RetrieveProperties* request, _ns2__RetrievePropertiesResponse& response) {
  return call(soap_call___ns2__RetrieveProperties, request, response);
}

int VimBinding::WaitForUpdates(_ns2__WaitForUpdates* request, _ns2__WaitForUpdatesResponse& response) {
  return call(soap_call___ns2__WaitForUpdates, request, response);
}

int VimBinding::CheckForUpdates(_ns2__CheckForUpdates* request, _ns2__CheckForUpdatesResponse& response) {
  return call(soap_call___ns2__CheckForUpdates, request, response);
}

int VimBinding::CurrentTime(_ns2__CurrentTime* request, _ns2__CurrentTimeResponse& response) {
  return call(soap_call___ns2__CurrentTime, request, response);
}

int VimBinding::CreateCollectorForEvents(_ns2__CreateCollectorForEvents* request,
                                         _ns2__CreateCollectorForEventsResponse& response) {
  return call(soap_call___ns2__CreateCollectorForEvents, request, response);
}

int VimBinding::SetCollectorPageSize(_ns2__SetCollectorPageSize* request,
                                     _ns2__SetCollectorPageSizeResponse& response) {
  return call(soap_call___ns2__SetCollectorPageSize, request, response);
}

int VimBinding::LogUserEvent(_ns2__LogUserEvent* request, _ns2__LogUserEventResponse& response) {
  return call(soap_call___ns2__LogUserEvent, request, response);
}

int VimBinding::QueryNetworkHint(_ns2__QueryNetworkHint* request, _ns2__QueryNetworkHintResponse& response) {
  return call(soap_call___ns2__QueryNetworkHint, request, response);
}

int VimBinding::FetchDVPorts(_ns2__FetchDVPorts* request, _ns2__FetchDVPortsResponse& response) {
  return call(soap_call___ns2__FetchDVPorts, request, response);
}

int VimBinding::RefreshDVPortState(_ns2__RefreshDVPortState* request, _ns2__RefreshDVPortStateResponse& response) {
  return call(soap_call___ns2__RefreshDVPortState, request, response);
}

int VimBinding::ReconfigureDVPort_Task(_ns2__ReconfigureDVPort_USCORETask* request,
                                       _ns2__ReconfigureDVPort_USCORETaskResponse& response) {
  return call(soap_call___ns2__ReconfigureDVPort_USCORETask, request, response);
}

int VimBinding::CreateAlarm(_ns2__CreateAlarm* request, _ns2__CreateAlarmResponse& response) {
  return call(soap_call___ns2__CreateAlarm, request, response);
}
