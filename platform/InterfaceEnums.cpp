/*
 * Converts four interface enumerations to and from text and numbers. Names holds each
 * enumeration's type name and name table, and the templates text, byName and byNumber pass these
 * to the shared helpers of mox/EnumText.h. INTERFACE_ENUM_TEXT then defines the public functions
 * over those templates, so a new enumeration needs a Names specialisation here and a macro line
 * both here and in the header.
 */
#include "platform/InterfaceEnums.h"

#include <ostream>

#include "mox/EnumText.h"

namespace Interface {

namespace {

template <class E>
struct Names;
template <>
struct Names<LinkStatus> {
  static constexpr const char* type = "LinkStatus";
  // A name's position is its enumerator's number: linkUp is 2 and its name stands at index 2.
  // Reordering the table or leaving a gap would change the text of existing values.
  static constexpr const char* names[] = {"linkStatusUnknown", "linkDown", "linkUp"};
};
template <>
struct Names<IntfOperStatus> {
  static constexpr const char* type = "IntfOperStatus";
  static constexpr const char* names[] = {"intfOperStatusUnknown", "intfOperUp",       "intfOperDown",
                                          "intfOperTesting",       "intfOperUnknown",  "intfOperDormant",
                                          "intfOperNotPresent",    "intfOperLowerLayerDown"};
};
template <>
struct Names<EthDuplex> {
  static constexpr const char* type = "EthDuplex";
  static constexpr const char* names[] = {"duplexUnknown", "duplexHalf", "duplexFull"};
};
template <>
struct Names<EthSpeed> {
  static constexpr const char* type = "EthSpeed";
  static constexpr const char* names[] = {"speedUnknown", "speed10Mbps",  "speed100Mbps", "speed1Gbps",
                                          "speed10Gbps",  "speed40Gbps", "speed100Gbps"};
};

template <class E>
Mox::String8 text(E v) {
  return Mox::enumStringValue(static_cast<Mox::U32>(v), Names<E>::names, Names<E>::type);
}
template <class E>
E byName(std::string_view s) {
  return static_cast<E>(Mox::enumInstance(s, Names<E>::names, Names<E>::type));
}
template <class E>
E byNumber(Mox::U32 n) {
  return static_cast<E>(Mox::enumInstance(n, Names<E>::names, Names<E>::type));
}

}  // namespace

// The header undefines its declaring macro of this name, which leaves it free for the definitions
// here. The unnamed E* of sequenceToValue is never read; it only selects the overload, since a
// return type cannot.
#define INTERFACE_ENUM_TEXT(E)                                                                              \
  Mox::String8 stringValue(E v) { return text(v); }                                                         \
  std::ostream& operator<<(std::ostream& os, E v) { return os << text(v); }                                 \
  Mox::String8 valueToStrep(E v) { return Mox::valueToStrep(text(v)); }                                    \
  E E##Instance(Mox::U32 n) { return byNumber<E>(n); }                                                      \
  E E##Instance(std::string_view name) { return byName<E>(name); }                                          \
  E sequenceToValue(Mox::StrepPos& pos, Mox::StrepPos end, E*) { return byName<E>(Mox::readString(pos, end).view()); }

INTERFACE_ENUM_TEXT(LinkStatus)
INTERFACE_ENUM_TEXT(IntfOperStatus)
INTERFACE_ENUM_TEXT(EthDuplex)
INTERFACE_ENUM_TEXT(EthSpeed)

}  // namespace Interface
