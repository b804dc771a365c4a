/*
 * Builds the client's log handles once and hands them out by reference. A start-up step calls the
 * accessor just for its side effect, so the messages exist from the start of the unit and not from
 * the first log call.
 */
#include "vcenter/LogCatalogue.h"

#include <string>

#include "mox/UnitStartup.h"
#include "vcenter/OmbrixSm.h"

namespace Ombrix {

namespace {

// The catalogue's texts keep their runs of blanks; counting them here is less error-prone.
Mox::String8 joined(const char* a, int blanks, const char* b) { return std::string(a) + std::string(blanks, ' ') + b; }

// The login explanation uses this form with 7 and 2 blanks, giving "login", seven blanks, "to
// vCenter" and later "and", two blanks, "password". Counts must not be negative: converted to a
// size, such a value is huge and std::string throws.
Mox::String8 joined(const char* a, int blanks1, const char* b, int blanks2, const char* c) {
  return std::string(a) + std::string(blanks1, ' ') + b + std::string(blanks2, ' ') + c;
}

}  // namespace

// The first call constructs the static, and the language makes that safe with concurrent callers;
// later calls return the same object. Rows are matched to the members of OmbrixLogs by position
// alone, so a new message needs its row and its member at the same place. Two swapped rows would
// still compile, but each handle would then log the other's text.
OmbrixLogs& ombrixLogs() {
  // Members are built in declaration order, which is the catalogue's order.
  static OmbrixLogs logs{
      {"OMBRIX_LOGIN_ERROR", Mox::kLogError, "Login to vCenter failed. %s",
       joined("This error indicates that the VM Pelvar agent could not login", 7,
              "to vCenter using the configured username and", 2, "password"),
       joined("Check the configured credentials in the VMware vSwitch", 7, "session configuration."), 60.0, 1.0, 0},
      {"OMBRIX_RPC_FAULT", Mox::kLogError, "The RPC %s failed.",
       joined("This error indicates that the VM Pelvar agent could not complete the", 8, "RPC call to vCenter."),
       Mox::CallSupportIfPersists, 0.0, 1.0, 0},
      {"OMBRIX_CONNECT_FAILED", Mox::kLogError, "Failed to connect to vCenter. %s",
       "This error indicates that the VMware VDS agent could not connect to vCenter.",
       joined("Check the configured URL in vmware vswitch session configuration and", 7,
              "verify network connectivity to vCenter."),
       60.0, 1.0, 0},
      {"OMBRIX_COMMUNICATION_ERROR", Mox::kLogError, "Loss of connectivity to vCenter.",
       joined("This error indicates that there was loss of connectivity after a", 7,
              "session was successfully established with vCenter."),
       Mox::CallSupportIfPersists, 0.0, 1.0, 0},
      {"OMBRIX_AGENT_RESTART", Mox::kLogError, "Agent restarting due to network error.",
       joined("This error indicates that there was loss of connectivity after a", 7,
              "session was successfully established and the agent is restaring."),
       Mox::CallSupportIfPersists, 0.0, 1.0, 0},
      {"OMBRIX_VMOTION_STARTED", Mox::kLogInfo, "VM %s in vmotion from %s to %s.", "Vmotion triggered on the VM",
       Mox::NoActionRequired, 0.0, 1.0, 0},
      {"OMBRIX_VMOTION_END", Mox::kLogInfo, "VM %s migrated to %s.", "Vmotion completed on the VM",
       Mox::NoActionRequired, 0.0, 1.0, 0},
      {"OMBRIX_VCENTER_CONNECTED", Mox::kLogInfo, "VmPelvar agent successfully connected to vCenter %s.",
       joined("The VmPelvar agent was successfully able to establish connection", 7, "with the vCenter"),
       Mox::NoActionRequired, 0.0, 1.0, 0},
  };
  // The object lives until the program's static destruction, so callers may keep the reference.
  return logs;
}

namespace {
// The catalogue is built by the unit's start-up, right after its registration, so it exists before
// any factory runs.
const Mox::UnitStartStep buildCatalogue MOX_AFTER_UNIT_START(moxStartRank_OmbrixSm)([] { ombrixLogs(); });
}  // namespace

}  // namespace Ombrix
