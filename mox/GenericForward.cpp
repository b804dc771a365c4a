/*
 * Hands a wrapper's attribute events to its observer; without one the events are dropped.
 */
#include "mox/GenericForward.h"

namespace Mox {

void GenericIf::onAttribute(AttributeId id) {
  if (observer_) observer_->onAttribute(*this, id);
}

void GenericIf::onAttribute(AttributeId id, Ptr<GenericIf const> const& key) {
  if (observer_) observer_->onAttribute(*this, id, key);
}

}  // namespace Mox
