#pragma once

// Decoding test inputs through a Wire (VimWire.h), so that a test reaches every buffer boundary: one value,
// or a whole WaitForUpdates reply whose update set gSOAP writes out again to compare.

#include <cstddef>
#include <ostream>
#include <string>

#include "tests/vim25/VimTestObjects.h"
#include "tests/vim25/VimWire.h"
#include "vim25/VimBinding.h"

namespace ombrix::test {

// Decodes one element into a new T from `xml`, `chunk` bytes per receive; null when it does not decode
// (soap->error says why).
template <class T>
T* decodeWire(struct soap* soap, const std::string& xml, std::size_t chunk) {
  Wire w{xml, chunk};
  wire = &w;
  const auto frecv = soap->frecv;
  soap->frecv = receive;
  T* object = make<T>(soap);
  const bool ok = soap_begin_recv(soap) == SOAP_OK && object->soap_get(soap, nullptr, nullptr) != nullptr &&
                  soap_end_recv(soap) == SOAP_OK;
  soap->frecv = frecv;
  wire = nullptr;
  return ok ? object : nullptr;
}

// What a reply decoded to: gSOAP's error, and on success the update set as gSOAP writes it (for a fault,
// its string and detail).
struct Decoded {
  int error = SOAP_OK;
  std::string set;
  friend bool operator==(const Decoded&, const Decoded&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const Decoded& d) {
  return out << "error " << d.error << ", " << d.set.size() << " bytes: " << d.set.substr(0, 2000);
}

// Decodes `reply` as a WaitForUpdates response in `soap`, `chunk` bytes per receive (0: as gSOAP asks).
inline Decoded decodeUpdateSet(struct soap* soap, const std::string& reply, std::size_t chunk) {
  Wire w{reply, chunk};
  wire = &w;
  const auto frecv = soap->frecv;
  soap->frecv = receive;
  _ns2__WaitForUpdatesResponse response;
  Decoded decoded;
  decoded.error = soap_recv___ns2__WaitForUpdates(soap, response);
  if (decoded.error == SOAP_OK && response.returnval != nullptr) {
    decoded.set = encode(soap, *response.returnval, "ns2:returnval");
  } else if (decoded.error == SOAP_FAULT) {
    const char* text = soap_fault_string(soap);
    const char* detail = soap_fault_detail(soap);
    decoded.set = std::string(text != nullptr ? text : "(none)") + " | " + (detail != nullptr ? detail : "(none)");
  }
  soap->frecv = frecv;
  wire = nullptr;
  return decoded;
}

}  // namespace ombrix::test
