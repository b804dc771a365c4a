// Operations of the vCenter client whose behaviour is not written yet. Each traces its entry as
// the real one will (level 5) and "not built" (level 0), and does nothing else; the dispatch to
// them is complete. An entry goes when its real one is written.
#include "mox/Trace.h"
#include "vcenter/Filters.h"
#include "vcenter/OmbrixSm.h"

MOX_TRACE_HANDLE(trace, "Ombrix")

namespace Ombrix {

namespace {
void notBuilt(const OmbrixSm& sm, const char* signature) {
  MOX_TRACE(trace(), 5, sm.instance() << " " << signature);
  MOX_TRACE(trace(), 0, sm.instance() << " " << signature << ": not built");
}
}  // namespace

void createPropFilter(const Mox::Ptr<OmbrixSm>& sm) {
  notBuilt(*sm, "void Ombrix::createPropFilter(Ombrix::OmbrixSm::Ptr)");
}

void createEventFilter(const Mox::Ptr<OmbrixSm>& sm) {
  notBuilt(*sm, "void Ombrix::createEventFilter(Ombrix::OmbrixSm::Ptr)");
}

void OmbrixSm::handleBlockPortRequest(const Mox::Ptr<const BlockPortRequest>&) {
  if (initialized())
    notBuilt(*this, "void Ombrix::OmbrixSm::handleBlockPortRequest(const Ombrix::BlockPortRequest::PtrConst&)");
}

void OmbrixSm::handleCheckForUpdatesRequest(const Mox::Ptr<const CheckForUpdatesRequest>&) {
  if (initialized())
    notBuilt(*this,
             "void Ombrix::OmbrixSm::handleCheckForUpdatesRequest(const Ombrix::CheckForUpdatesRequest::PtrConst&)");
}

void OmbrixSm::handleUpdateHostNwInfoRequest(const Mox::Ptr<const UpdateHostNwInfoRequest>&) {
  if (initialized())
    notBuilt(*this,
             "void Ombrix::OmbrixSm::handleUpdateHostNwInfoRequest(const Ombrix::UpdateHostNwInfoRequest::PtrConst&)");
}

void OmbrixSm::handleFetchDvPortRequest(const Mox::Ptr<const FetchDvPortRequest>&) {
  if (initialized())
    notBuilt(*this, "void Ombrix::OmbrixSm::handleFetchDvPortRequest(const Ombrix::FetchDvPortRequest::PtrConst&)");
}

void OmbrixSm::handleRefreshDvPortRequest(const Mox::Ptr<const RefreshDvPortRequest>&) {
  if (initialized())
    notBuilt(*this, "void Ombrix::OmbrixSm::handleRefreshDvPortRequest(const Ombrix::RefreshDvPortRequest::PtrConst&)");
}

void OmbrixSm::handleLogMsgRequest(const Mox::Ptr<const LogMsgRequest>&) {
  if (initialized())
    notBuilt(*this, "void Ombrix::OmbrixSm::handleLogMsgRequest(const Ombrix::LogMsgRequest::PtrConst&)");
}

void OmbrixSm::handleFetchDvPortRequestWithCallback(const Mox::Ptr<const FetchDvPortRequest>&) {
  if (initialized())
    notBuilt(
        *this,
        "void Ombrix::OmbrixSm::handleFetchDvPortRequestWithCallback(const Ombrix::FetchDvPortRequest::PtrConst&)");
}

void OmbrixSm::handleRefreshDvPortRequestWithCallback(const Mox::Ptr<const RefreshDvPortRequest>&) {
  if (initialized())
    notBuilt(
        *this,
        "void Ombrix::OmbrixSm::handleRefreshDvPortRequestWithCallback(const Ombrix::RefreshDvPortRequest::PtrConst&)");
}

}  // namespace Ombrix
