/*
 * Gives the counter set its type object and its text form. Reader and writer both expand the one
 * counter list in the header, so a counter added there is read and written without a change here,
 * and the two agree on its key.
 */
#include "platform/IntfStatistics.h"

#include <ostream>

#include "platform/ValueTypeObject.h"

namespace Interface {

Mox::MoxType* IntfStatistics::_fwkType() {
  static Mox::MoxType* const type =
      Platform::makeValueTypeObject<IntfStatistics>("IntfStatistics", "Interface::IntfStatistics");
  return type;
}

IntfStatistics::IntfStatistics(Mox::StrepPos& pos, Mox::StrepPos end) {
  Mox::readValueStrep(pos, end, "Interface::IntfStatistics", "IntfStatistics", [&](const Mox::String8& key) {
// Each expansion tests one key, and a match consumes its value from pos and returns true. A key
// that matches no counter falls through to the false below.
#define INTERFACE_COUNTER_READ(name, Name)                           \
  if (key == #name) {                                                \
    name##_ = Mox::deserializeAttr(pos, end, #name, Mox::U64(0));    \
    return true;                                                     \
  }
    INTERFACE_INTF_STATISTICS_COUNTERS(INTERFACE_COUNTER_READ)
#undef INTERFACE_COUNTER_READ
    return false;
  });
}

Mox::String8 valueToStrep(const IntfStatistics& s) {
  Mox::ValueStrepWriter w("Interface::IntfStatistics");
#define INTERFACE_COUNTER_WRITE(name, Name) w.attr(#name, Mox::valueToStrep(s.name()));
  INTERFACE_INTF_STATISTICS_COUNTERS(INTERFACE_COUNTER_WRITE)
#undef INTERFACE_COUNTER_WRITE
  return w.done();
}

std::ostream& operator<<(std::ostream& os, const IntfStatistics& s) { return os << valueToStrep(s); }

}  // namespace Interface
