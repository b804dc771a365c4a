#include "vcenter/internal/PortState.h"

namespace Ombrix::internal {

namespace {
// vim25 counters are xsd:long; vCenter never sends negative ones, and unsigned sums wrap instead of
// overflowing.
Mox::U64 u64(LONG64 v) noexcept { return static_cast<Mox::U64>(v); }
}  // namespace

bool dvPortBlocked(const ns2__DistributedVirtualPort& port) noexcept {
  const ns2__DVPortConfigInfo* config = port.config;
  if (config == nullptr || config->setting == nullptr || config->setting->blocked == nullptr) return false;
  const bool* value = config->setting->blocked->value;
  return value != nullptr && *value;
}

Interface::LinkStatus dvPortLinkStatus(bool linkUp, bool blocked) noexcept {
  return linkUp && !blocked ? Interface::LinkStatus::linkUp : Interface::LinkStatus::linkDown;
}

Interface::IntfStatistics intfStatistics(const ns2__DistributedVirtualSwitchPortStatistics& s) noexcept {
  Interface::IntfStatistics c;
  c.outUcastPktsIs(u64(s.packetsOutUnicast));
  c.outMcastPktsIs(u64(s.packetsOutMulticast));
  c.outBcastPktsIs(u64(s.packetsOutBroadcast));
  c.inUcastPktsIs(u64(s.packetsInUnicast));
  c.inMcastPktsIs(u64(s.packetsInMulticast));
  c.inBcastPktsIs(u64(s.packetsInBroadcast));
  c.outOctetsIs(u64(s.bytesOutUnicast) + u64(s.bytesOutMulticast) + u64(s.bytesOutBroadcast));
  c.inOctetsIs(u64(s.bytesInUnicast) + u64(s.bytesInMulticast) + u64(s.bytesInBroadcast));
  c.inDiscardsIs(u64(s.packetsInDropped));
  c.inErrorsIs(u64(s.packetsInException));
  c.outDiscardsIs(u64(s.packetsOutDropped));
  c.outErrorsIs(u64(s.packetsOutException));
  return c;
}

}  // namespace Ombrix::internal
