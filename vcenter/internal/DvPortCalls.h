#pragma once
// The two vim25 calls on distributed ports, bracketed by their SOAP status records, as every port
// operation sends them: FetchDVPorts asks for the connected ports among keys (all connected ports of
// the switch when keys is empty), RefreshDVPortState refreshes keys. Each returns the gSOAP result;
// what a failure means is the caller's.

#include <string>
#include <vector>

#include "mox/String.h"
#include "vcenter/OmbrixSm.h"
#include "vim25/VimBinding.h"

namespace Ombrix::internal {

int fetchDVPorts(OmbrixSm& sm, const std::string& dvs, const std::vector<std::string>& keys,
                 _ns2__FetchDVPortsResponse& reply);
int refreshDVPortState(OmbrixSm& sm, const std::string& dvs, const std::vector<std::string>& keys);

// A port number as vCenter names the port: unsigned decimal.
inline std::string dvPortKey(Mox::U32 port) { return Mox::format("%u", port).str(); }

}  // namespace Ombrix::internal
