#include "vshield/internal/Reconcile.h"

namespace Ombrix {

void copy(VsDataModel::Ptr dst, VsDataModel::PtrConst src) {
  MOX_TRACE(internal::reconcileTrace(), 5, __PRETTY_FUNCTION__);
  dst->displayNameIs(src->displayName());
  dst->descriptionIs(src->description());
  dst->revisionIs(src->revision());
}

}  // namespace Ombrix
