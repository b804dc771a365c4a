#pragma once
// The CDP and LLDP neighbours that ESX hosts report for their physical NICs (QueryNetworkHint), and
// where the neighbour is this switch, which ESX host and vmnic sit behind each of its interfaces.

#include <map>
#include <string>

#include "inventory/Inventory.h"
#include "soapH.h"

namespace Ombrix {

// The hosts to ask for hints: host entity name to the host's network system (networkId), in byte
// order of the names, each host once. queryAllHosts: every host of vi. Otherwise the hosts the
// interface records name; a record whose host is not in vi is traced at level 0 and its hostRef
// cleared. One section under the activity lock.
std::map<std::string, std::string> networkHintHosts(const Mox::Ptr<VI>& vi, bool queryAllHosts);

// Applies one host's reply: the peer attributes of the host's Pnic entries, and for each NIC whose
// neighbour identifies itself exactly as bridgeMacAddr, the IntfToEsxMap record named by the
// neighbour's port (hostRef, nwInfoRspCnt, vmnicKey). Then initialSync, once initialWaitForUpdate
// is set. One section under the activity lock.
void updateNetworkInfo(const Mox::Ptr<VI>& vi, const std::string& host, const _ns2__QueryNetworkHintResponse& response,
                       const std::string& bridgeMacAddr);

}  // namespace Ombrix
