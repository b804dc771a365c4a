/*
 * Copies only the attributes VsDataModel itself declares; a kind's own need another copyAttributes
 * call.
 */
#include "vshield/internal/Reconcile.h"

namespace Ombrix {

void copy(VsDataModel::Ptr dst, VsDataModel::PtrConst src) {
  MOX_TRACE(internal::reconcileTrace(), 5, __PRETTY_FUNCTION__);
  internal::copyAttributes<VsDataModel>(*dst, *src);
}

}  // namespace Ombrix
