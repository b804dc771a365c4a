#pragma once
// Interface counters: twelve 64-bit counters, all 0 by default, compared field by field.

#include <iosfwd>

#include "mox/Strep.h"
#include "mox/String.h"

namespace Mox {
class MoxType;
}

namespace Interface {

// The counters in their fixed order.
#define INTERFACE_INTF_STATISTICS_COUNTERS(X) \
  X(outUcastPkts, OutUcastPkts)               \
  X(outMcastPkts, OutMcastPkts)               \
  X(outBcastPkts, OutBcastPkts)               \
  X(inUcastPkts, InUcastPkts)                 \
  X(inMcastPkts, InMcastPkts)                 \
  X(inBcastPkts, InBcastPkts)                 \
  X(outOctets, OutOctets)                     \
  X(inOctets, InOctets)                       \
  X(inDiscards, InDiscards)                   \
  X(inErrors, InErrors)                       \
  X(outDiscards, OutDiscards)                 \
  X(outErrors, OutErrors)

class IntfStatistics {
 public:
  IntfStatistics() noexcept = default;
  // Reads the text form written by valueToStrep; a missing counter stays 0.
  IntfStatistics(Mox::StrepPos& pos, Mox::StrepPos end);

  // Its type object, named "Interface::IntfStatistics": what a registered attribute of this type
  // names; it wraps a copy of a value as a generic value (platform/ValueTypeObject.h).
  static Mox::MoxType* _fwkType();

#define INTERFACE_COUNTER_MEMBERS(name, Name)                \
  Mox::U64 name() const noexcept { return name##_; }        \
  void name##Is(Mox::U64 v) noexcept { name##_ = v; }
  INTERFACE_INTF_STATISTICS_COUNTERS(INTERFACE_COUNTER_MEMBERS)
#undef INTERFACE_COUNTER_MEMBERS

  bool operator==(const IntfStatistics&) const noexcept = default;
  // True for the default value, all counters 0.
  bool operator!() const noexcept { return *this == IntfStatistics(); }

 private:
#define INTERFACE_COUNTER_FIELD(name, Name) Mox::U64 name##_ = 0;
  INTERFACE_INTF_STATISTICS_COUNTERS(INTERFACE_COUNTER_FIELD)
#undef INTERFACE_COUNTER_FIELD
};

// "Value('Interface::IntfStatistics', ** {'outUcastPkts': 0, ...})", the counters in order.
Mox::String8 valueToStrep(const IntfStatistics& s);
std::ostream& operator<<(std::ostream& os, const IntfStatistics& s);

}  // namespace Interface
