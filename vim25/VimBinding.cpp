#include "vim25/VimBinding.h"

#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <iostream>
#include <string_view>

#include "util/Signals.h"
#include "vim25/VimSkip.h"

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

// How much of a reply is kept to describe it when it is not what was expected.
constexpr std::size_t kReplyHeadBytes = 2048;
constexpr std::size_t kShownBodyChars = 200;

// `text` on one line for a fault text: runs of blanks and line breaks become one blank, other control
// and non-ASCII bytes '?', at most `limit` characters (then "...").
std::string oneLine(std::string_view text, std::size_t limit) {
  std::string line;
  for (const char c : text) {
    if (line.size() >= limit) return line + "...";
    const auto u = static_cast<unsigned char>(c);
    if (u == ' ' || u == '\t' || u == '\r' || u == '\n') {
      if (!line.empty() && line.back() != ' ') line += ' ';
    } else {
      line += u < 0x20 || u >= 0x7f ? '?' : c;
    }
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// The value of HTTP header `name` in `head` (the status line and headers), or empty.
std::string headerValue(std::string_view head, std::string_view name) {
  for (std::size_t at = head.find("\r\n"); at != std::string_view::npos;) {
    const std::size_t begin = at + 2;
    const std::size_t end = head.find("\r\n", begin);
    const std::string_view line = head.substr(begin, end == std::string_view::npos ? head.npos : end - begin);
    const std::size_t colon = line.find(':');
    if (colon == name.size()) {
      bool same = true;
      for (std::size_t i = 0; i < colon && same; ++i) {
        same = std::tolower(static_cast<unsigned char>(line[i])) == std::tolower(static_cast<unsigned char>(name[i]));
      }
      if (same) return oneLine(line.substr(colon + 1), 200);
    }
    at = end;
  }
  return {};
}

// Whether `body` opens with a SOAP envelope (after an XML declaration, comments and blanks). A body
// that is not there to see counts as one.
bool opensWithEnvelope(std::string_view body) {
  for (;;) {
    const std::size_t start = body.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) return true;
    body.remove_prefix(start);
    const std::string_view close = body.substr(0, 4) == "<!--" ? "-->" : body.substr(0, 2) == "<?" ? "?>" : "";
    if (close.empty()) break;
    const std::size_t end = body.find(close);
    if (end == std::string_view::npos) return true;
    body.remove_prefix(end + close.size());
  }
  if (body.empty() || body[0] != '<') return false;
  const std::size_t nameEnd = body.find_first_of(" \t\r\n/>", 1);
  if (nameEnd == std::string_view::npos) return true;
  std::string_view name = body.substr(1, nameEnd - 1);
  if (const std::size_t colon = name.find(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
  return name == "Envelope";
}

}  // namespace

VimBinding::VimBinding() : soap_(soap_new()) {
  if (soap_ != nullptr && soap_->namespaces == nullptr) soap_set_namespaces(soap_, namespaces);
  if (soap_ != nullptr) {
    installCallbacks();
    applyBounds(VimSessionOptions{});
  }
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
  installCallbacks();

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
  applyBounds(options);
  waitForUpdatesUnbounded_ = false;
  endpoint_ = endpoint;
  return finish(tlsResult);
}

void VimBinding::applyBounds(const VimSessionOptions& options) {
  soap_->recv_maxlength = options.maxReplyBytes;
  soap_->maxlength = options.maxStringBytes > static_cast<std::size_t>(LONG_MAX) ? LONG_MAX
                                                                                 : static_cast<long>(options.maxStringBytes);
  soap_->maxoccurs = options.maxListLength;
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
int VimBinding::call(Call fn, Request* request, Response& response, bool unboundedWait) {
  if (soap_ == nullptr) {
    lastFault_ = VimFault{};
    lastFault_.error = SOAP_EOM;
    lastFault_.description = "no gSOAP context";
    return SOAP_EOM;
  }
  ioTimedOut_ = false;
  unboundedWait_ = unboundedWait;
  replyStarted_ = false;
  replyBytes_ = 0;
  replyHead_.clear();
  return finish(fn(soap_, endpoint_.c_str(), nullptr, request, response));
}

// soap_init clears the callbacks, so every fresh context gets them again.
void VimBinding::installCallbacks() {
  timeInputOutput();
  // Undeclared elements are skipped on the raw input rather than character by character: most of a
  // large reply is content we do not declare.
  soap_->fignore = vimIgnoreElement;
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

// gSOAP's receive returns 0 both when its time-out expires and at the end of the input. An expired
// time-out before the first byte of a reply that may wait without limit is no failure: the receive is
// tried again (nothing was consumed). The socket keeps its time-out throughout, so a reply that stops
// half-way is still noticed.
size_t VimBinding::timedRecv(struct soap* soap, char* buffer, size_t length) {
  auto* self = static_cast<VimBinding*>(soap->user);
  for (;;) {
    const auto start = std::chrono::steady_clock::now();
    const size_t received = self->recv_(soap, buffer, length);
    if (received > 0) {
      self->replyStarted_ = true;
      self->replyBytes_ += received;
      if (self->replyHead_.size() < kReplyHeadBytes) {
        self->replyHead_.append(buffer, std::min(received, kReplyHeadBytes - self->replyHead_.size()));
      }
      return received;
    }
    if (!reaches(std::chrono::steady_clock::now() - start, soap->recv_timeout)) return 0;  // end of input
    if (self->unboundedWait_ && !self->replyStarted_) continue;
    self->ioTimedOut_ = true;
    return 0;
  }
}

int VimBinding::finish(int result) {
  lastFault_ = VimFault{};
  if (result == SOAP_OK) return result;

  if (ioTimedOut_ && replyStarted_ && result != SOAP_EOF) {
    // A reply that stopped after its headers reads to gSOAP as an HTTP status without a body; it is a
    // time-out like one that stops later.
    soap_->error = result = SOAP_EOF;
    soap_->errnum = 0;
  }
  // After a failed transfer the connection may hold the rest of a reply, or nothing ever again: the next
  // call starts on a new one. A fault was read whole, so its connection is kept.
  if (result != SOAP_FAULT) soap_force_closesock(soap_);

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
  std::string ours = refusedReply();
  if (ours.empty()) ours = unexpectedReply();
  if (ours.empty()) ours = endOfInput();
  if (!ours.empty()) lastFault_.description = ours + (lastFault_.description.empty() ? "" : "; " + lastFault_.description);
  return result;
}

// gSOAP applies maxoccurs to none of the lists of our literal replies, so the lists that grow with the
// inventory are held to it here, once the reply is in.
template <class List>
int VimBinding::refuseLongList(int result, const List& list) {
  if (result != SOAP_OK || soap_->maxoccurs == 0 || list.size() <= soap_->maxoccurs) return result;
  soap_->error = SOAP_OCCURS;
  return finish(SOAP_OCCURS);
}

int VimBinding::refuseLongLists(int result, const ns2__UpdateSet* set) {
  if (set == nullptr) return result;
  result = refuseLongList(result, set->filterSet);
  for (const ns2__PropertyFilterUpdate* filter : set->filterSet) {
    if (filter != nullptr) result = refuseLongList(result, filter->objectSet);
  }
  return result;
}

// A reply refused by one of the bounds of VimSessionOptions: which bound, and the setting that sets it.
std::string VimBinding::refusedReply() const {
  const int error = soap_->error;
  if (soap_->recv_maxlength > 0 && replyBytes_ >= soap_->recv_maxlength && error != SOAP_OK) {
    return "vim25 reply refused: it is larger than the limit of " + std::to_string(soap_->recv_maxlength) +
           " bytes (VimSessionOptions::maxReplyBytes)";
  }
  if (error == SOAP_LENGTH && soap_->maxlength > 0) {
    return "vim25 reply refused: it holds a string longer than the limit of " + std::to_string(soap_->maxlength) +
           " bytes (VimSessionOptions::maxStringBytes)";
  }
  if (error == SOAP_OCCURS && soap_->maxoccurs > 0) {
    return "vim25 reply refused: it holds a list longer than the limit of " + std::to_string(soap_->maxoccurs) +
           " elements (VimSessionOptions::maxListLength)";
  }
  return {};
}

// gSOAP reports a reply that is no SOAP message at all (an HTML page from a proxy or a server that is
// starting) by its HTTP status alone ("Error 200: HTTP 200 OK") or as a tag mismatch: say what came back.
std::string VimBinding::unexpectedReply() const {
  const int error = soap_->error;
  if (replyHead_.empty()) return {};
  const std::string_view head(replyHead_);
  const std::size_t bodyAt = head.find("\r\n\r\n");
  const std::string_view headers = head.substr(0, bodyAt);
  const std::string_view body = bodyAt == std::string_view::npos ? std::string_view() : head.substr(bodyAt + 4);
  const bool httpStatus = error >= 100 && error <= 599;
  if (!httpStatus && !(soap_xml_error_check(error) && bodyAt != std::string_view::npos && !opensWithEnvelope(body))) {
    return {};
  }
  std::string text = "vim25 reply is no SOAP message: " + oneLine(headers.substr(0, headers.find("\r\n")), 100);
  const std::string contentType = headerValue(headers, "Content-Type");
  text += ", Content-Type " + (contentType.empty() ? std::string("not given") : contentType);
  if (body.empty()) return text + ", no body";
  text += ", body begins: " + oneLine(body, kShownBodyChars);
  return text;
}

// gSOAP describes an expired time-out and a connection the server closed alike ("End of file or no
// input: ... interrupted or timed out"): say which of the two it was.
std::string VimBinding::endOfInput() const {
  if (soap_->error != SOAP_EOF) return {};
  if (ioTimedOut_) return "vim25 call timed out: the server sent nothing within the time-out";
  return "vim25 connection closed by the server before its reply was complete";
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
  const int result = call(soap_call___ns2__WaitForUpdates, request, response, waitForUpdatesUnbounded_);
  return refuseLongLists(result, response.returnval);
}

int VimBinding::CheckForUpdates(_ns2__CheckForUpdates* request, _ns2__CheckForUpdatesResponse& response) {
  const int result = call(soap_call___ns2__CheckForUpdates, request, response);
  return refuseLongLists(result, response.returnval);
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
  const int result = call(soap_call___ns2__FetchDVPorts, request, response);
  return refuseLongList(result, response.returnval);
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
