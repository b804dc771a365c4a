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

void OmbrixSm::handleCheckForUpdatesRequest(const Mox::Ptr<const CheckForUpdatesRequest>&) {
  if (initialized())
    notBuilt(*this,
             "void Ombrix::OmbrixSm::handleCheckForUpdatesRequest(const Ombrix::CheckForUpdatesRequest::PtrConst&)");
}

}  // namespace Ombrix
