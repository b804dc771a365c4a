// vim25 replies to WaitForUpdates and CheckForUpdates, received through VimBinding from a
// connection that serves the input as the SOAP body of an HTTP 200 reply, and every update set
// that decodes applied to a fresh inventory as the update loop applies it. The binding's reply
// bounds are set small, so a reply cannot hold more than they allow; libFuzzer's memory limits
// and LeakSanitizer (built in with the fuzzer) catch what stays or grows beyond them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "inventory/Inventory.h"
#include "mox/ActivityLock.h"
#include "tests/vim25/VimTestObjects.h"
#include "vcenter/UpdateLoop.h"
#include "vim25/VimBinding.h"
#include "webservice/WebServiceThread.h"

namespace {

// The reply the connection hands out, and how far it has been read.
struct Wire {
  std::string reply;
  std::size_t at = 0;
};

Wire wire;

SOAP_SOCKET openFake(struct soap*, const char*, const char*, int) { return 3; }
int closeFake(struct soap* soap) {
  soap->socket = SOAP_INVALID_SOCKET;
  return SOAP_OK;
}
int closeSocketFake(struct soap*, SOAP_SOCKET) { return SOAP_OK; }
int shutdownFake(struct soap*, SOAP_SOCKET, int) { return SOAP_OK; }
int pollFake(struct soap*) { return SOAP_EOF; }  // never reuse the last connection
int sendNothing(struct soap*, const char*, std::size_t) { return SOAP_OK; }
std::size_t receive(struct soap*, char* buffer, std::size_t length) {
  const std::size_t n = std::min(length, wire.reply.size() - wire.at);
  std::copy_n(wire.reply.data() + wire.at, n, buffer);
  wire.at += n;
  return n;
}

VimBinding& binding() {
  static VimBinding* b = [] {
    auto* made = new VimBinding();
    VimSessionOptions options;
    options.maxReplyBytes = 1 << 20;
    options.maxStringBytes = 1 << 16;
    options.maxListLength = 1000;
    made->reset("http://127.0.0.1:9/sdk", options);
    return made;
  }();
  struct soap* soap = b->context();
  soap->fopen = openFake;
  soap->fclose = closeFake;
  soap->fclosesocket = closeSocketFake;
  soap->fshutdownsocket = shutdownFake;
  soap->fpoll = pollFake;
  soap->fsend = sendNothing;
  soap->frecv = receive;
  return *b;
}

void serve(std::string_view body) {
  const std::string envelope =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<soapenv:Envelope xmlns:soapenc=\"http://schemas.xmlsoap.org/soap/encoding/\""
      " xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\""
      " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
      " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n<soapenv:Body>\n" +
      std::string(body) + "\n</soapenv:Body>\n</soapenv:Envelope>\n";
  wire.reply = "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " +
               std::to_string(envelope.size()) + "\r\n\r\n" + envelope;
  wire.at = 0;
}

void apply(ns2__UpdateSet* set) {
  if (set == nullptr) return;
  auto vi = Ombrix::vIFactory("vi");
  try {
    Mox::ActivityLockAnchor lock;
    Ombrix::applyUpdateSet(vi, set, true);
  } catch (const Ombrix::SoapException&) {
    // what a processor raises for an update it cannot take: the update loop's failure, not ours
  }
}

// One call of the property collector with body as its reply, and the update set it returns applied.
template <class Request, class Response>
void call(VimBinding& b, std::string_view body, int (VimBinding::*op)(Request*, Response&)) {
  serve(body);
  auto* request = ombrix::test::make<Request>(b.context());
  request->_USCOREthis = ombrix::test::ref(b.context(), "PropertyCollector", "propertyCollector");
  Response response;
  if ((b.*op)(request, response) == SOAP_OK) apply(response.returnval);
  b.releaseCallMemory();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  VimBinding& b = binding();
  call<_ns2__WaitForUpdates, _ns2__WaitForUpdatesResponse>(b, body, &VimBinding::WaitForUpdates);
  call<_ns2__CheckForUpdates, _ns2__CheckForUpdatesResponse>(b, body, &VimBinding::CheckForUpdates);
  return 0;
}
