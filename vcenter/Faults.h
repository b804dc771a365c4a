#pragma once
// Fault handling of the vCenter client. Every failed vim25 call becomes a SoapException {id, text}
// that leaves its request handler; processSoapRequest hands it to handleSoapException, which records
// it, logs it and decides by the session state whether the session state becomes 1 or the process
// must end so that the host agent restarts it. Also the heartbeat's clock read.

#include <cstdint>

#include "vcenter/OmbrixSm.h"
#include "vim25/VimBinding.h"

namespace Ombrix {

// Raises a failure of sm's last vim25 call: the call's fault (as the binding captured it, before any
// memory release) is kept with sm for handleSoapException, which decides on "Try Again" and on a
// client-side time-out by it.
[[noreturn]] void raiseSoapException(OmbrixSm& sm, SoapException::Id id, Mox::String8 what);
// The same for a failure with a fault of its own (an empty one for a failure that no call made).
[[noreturn]] void raiseSoapException(OmbrixSm& sm, SoapException::Id id, Mox::String8 what, VimFault fault);

// The fault record of the SoapException that left the current request: the one raiseSoapException
// kept, else (a SoapException thrown directly after a failed call) the binding's last fault.
void keepSoapFault(OmbrixSm& sm);

// Records, traces, logs and decides; may end the process with exit code -1.
void handleSoapException(const Mox::Ptr<OmbrixSm>& sm, const SoapException& e);

// Reads vCenter's clock (CurrentTime) into now, in seconds since the epoch (64 bits: past 2038 on
// 32-bit Linux too). A failure records its result, logs
// OMBRIX_COMMUNICATION_ERROR and raises {fatalRpcException, "CurrentTime"}.
void getCurrentTimeOnvCenter(const Mox::Ptr<OmbrixSm>& sm, std::int64_t& now);

}  // namespace Ombrix
