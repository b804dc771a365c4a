#pragma once
// Test support: a new reactor registered on a notifier, as a host agent's adapter is.

#include <utility>

#include "mox/Ptr.h"

namespace MoxTest {

// A reactor R made from args, registered with notifier; it keeps the notifier alive.
template <class R, class T, class... A>
Mox::Ptr<R> watch(const Mox::Ptr<T>& notifier, A&&... args) {
  auto r = Mox::makePtr<R>(std::forward<A>(args)...);
  r->isRegisteredNotifieeIs(true);
  r->notifierIs(notifier);
  return r;
}

// The same with a weak reference: the reactor does not keep the notifier alive.
template <class R, class T, class... A>
Mox::Ptr<R> watchWeakly(const Mox::Ptr<T>& notifier, A&&... args) {
  auto r = MoxTest::watch<R>(notifier, std::forward<A>(args)...);
  r->isWeakReferenceIs(true);
  return r;
}

}  // namespace MoxTest
