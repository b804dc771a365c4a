#pragma once
// Deferred delivery of attribute changes. A reactor's change hook (moxOnAttribute) may hold a
// notification back; the framework delivers it later through the reactor's handleNotification,
// with the held-back attribute id pending in the reactor (-1 or -2: every attribute).

#include "mox/Ptr.h"

namespace Mox {

class MoxType;

// What a deferred delivery runs with.
class ActivityConfig {
 public:
  static MoxType* _fwkType();
};

// A reactor's activity state machine: the framework's scheduler of its deliveries.
class ActivitySm {
 public:
  virtual ~ActivitySm() = default;
  // The state machine that reactors of this thread run on.
  static ActivitySm* current();
};

// Pending ids of a delivery of every attribute.
inline constexpr AttributeId kAllAttributesPending = static_cast<AttributeId>(-1);
inline constexpr AttributeId kAllAttributesPendingNoKeys = static_cast<AttributeId>(-2);

}  // namespace Mox
