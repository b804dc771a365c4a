#pragma once
// Interface state enumerations of the host's interface library. They are stored and compared as
// numbers; 0 is every enumeration's default.

#include <iosfwd>

#include "mox/Strep.h"
#include "mox/String.h"

namespace Interface {

enum class LinkStatus : Mox::U32 { linkStatusUnknown = 0, linkDown = 1, linkUp = 2 };

// The IF-MIB operational states, with 0 for "not set". A NIC starts at intfOperUp; a blocked
// distributed port is intfOperDown.
enum class IntfOperStatus : Mox::U32 {
  intfOperStatusUnknown = 0,
  intfOperUp = 1,
  intfOperDown = 2,
  intfOperTesting = 3,
  intfOperUnknown = 4,
  intfOperDormant = 5,
  intfOperNotPresent = 6,
  intfOperLowerLayerDown = 7,
};

enum class EthDuplex : Mox::U32 { duplexUnknown = 0, duplexHalf = 1, duplexFull = 2 };

enum class EthSpeed : Mox::U32 {
  speedUnknown = 0,
  speed10Mbps = 1,
  speed100Mbps = 2,
  speed1Gbps = 3,
  speed10Gbps = 4,
  speed40Gbps = 5,
  speed100Gbps = 6,
};

// For each enumeration E: stringValue (the enumerator's name, or "E(n)" for another number),
// operator<< (stringValue unquoted), valueToStrep (stringValue in single quotes), EInstance from a
// number or an exact name (RangeException "E" otherwise) and the text-form reader.
#define INTERFACE_ENUM_TEXT(E)                                                  \
  Mox::String8 stringValue(E v);                                                \
  std::ostream& operator<<(std::ostream& os, E v);                              \
  Mox::String8 valueToStrep(E v);                                               \
  E E##Instance(Mox::U32 n);                                                    \
  E E##Instance(std::string_view name);                                         \
  E sequenceToValue(Mox::StrepPos& pos, Mox::StrepPos end, E*);

INTERFACE_ENUM_TEXT(LinkStatus)
INTERFACE_ENUM_TEXT(IntfOperStatus)
INTERFACE_ENUM_TEXT(EthDuplex)
INTERFACE_ENUM_TEXT(EthSpeed)

#undef INTERFACE_ENUM_TEXT

}  // namespace Interface
