#pragma once

// A reply handed to a gSOAP context through its frecv, `chunk` bytes per receive (0: as much as gSOAP asks
// for), so that a test reaches every buffer boundary. One wire at a time per process.

#include <algorithm>
#include <cstddef>
#include <string>

#include "stdsoap2.h"

namespace ombrix::test {

struct Wire {
  std::string reply;
  std::size_t chunk = 0;
  std::size_t at = 0;
};

// The wire `receive` reads; set it around each decode.
inline Wire* wire = nullptr;

inline std::size_t receive(struct soap*, char* buffer, std::size_t length) {
  std::size_t n = std::min(length, wire->reply.size() - wire->at);
  if (wire->chunk != 0) n = std::min(n, wire->chunk);
  std::copy_n(wire->reply.data() + wire->at, n, buffer);
  wire->at += n;
  return n;
}

}  // namespace ombrix::test
