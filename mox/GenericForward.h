#pragma once
// Change forwarding: how an entity's typed changes become generic attribute events on its
// wrapper, the part that is the same for every generated level.
//
// Each entity wrapper level owns one adapter, a reactor of the level's own reactor class held by
// a GenericIfAdapterLink. Only the most derived level's adapter stays in the entity's reactor
// list, so every change reaches the wrapper once. The adapter's callbacks call the wrapper's
// handlers: a scalar's forwardScalar, a keyed collection's forwardKeyed (key kept in the level's
// adapter, held-back changes counted there), a collection as a whole onAttribute(id) at once.
// Each handler asks the change hook first (moxOnAttribute): held back, the activity state machine
// later runs the wrapper's handleNotification, whose levels deliver their pending id with
// deliverPendingLevel. Once the wrapper is gone its adapters have no owner and deliver nothing.
//
// Events go to the wrapper's virtual onAttribute; the framework's answer hands them to the
// wrapper's Observer.

#include <cstddef>
#include <utility>

#include "mox/Activity.h"
#include "mox/GenericIf.h"
#include "mox/GenericIfBuiltin.h"

namespace Mox {

// Hears the generic attribute events of the wrappers it observes.
class GenericIf::Observer {
 public:
  virtual ~Observer() = default;
  // A scalar changed, or a collection as a whole.
  virtual void onAttribute(GenericIf& source, AttributeId id) = 0;
  // A member of a collection changed: its key, always const.
  virtual void onAttribute(GenericIf& source, AttributeId id, Ptr<GenericIf const> const& key) = 0;
};

namespace fwd {

// The handler of a scalar: the event now, unless the hook holds it back.
inline void forwardScalar(GenericIf& w, AttributeId id) {
  if (w.moxOnAttribute(id, nullptr)) return;
  w.actsm();
  w.onAttribute(id);
}

// The handler of an attribute that no observer hears of (isNondestructing, a queue's metadata):
// the hook and the state machine only.
inline void forwardQuiet(GenericIf& w, AttributeId id) {
  if (w.moxOnAttribute(id, nullptr)) return;
  w.actsm();
}

// The keyed handler of a collection: the key goes into the adapter's slot first, so the slot holds
// the latest key also when the change is held back (count counts it then); now, the event carries
// the key as a value of its builtin type with the wrapper's const flag.
template <class K>
void forwardKeyed(GenericIf& w, AttributeId id, K& slot, U8& count, K const& key) {
  slot = key;
  if (w.moxOnAttribute(id, &count)) return;
  w.actsm();
  Ptr<GenericIf const> k(genericIfOfValue(key, w.isConst()));
  w.onAttribute(id, k);
}

// The deferred delivery of one wrapper level. order: the level's forwarded attributes in
// ascending id order (isNondestructing, 6, first at the root level); one(id, pending): delivers
// attribute id of this level (its handler, or its collection step with deliverCollectionStep, which
// reads the pending id the delivery started with) and answers whether the level has it; below(): the level of the base type, or the framework's
// handleNotification at the root level, which runs with the pending id put back.
//
// A pending id of the level goes to its attribute; -1 and -2 go below first, then to every
// attribute of the level with a redispatch before each; any other id goes below.
template <class One, class Below>
void deliverPendingLevel(GenericIf& w, AttributeId const* order, std::size_t n, One&& one, Below&& below) {
  const AttributeId pending = w.moxPendingAttributeId();
  w.moxPendingAttributeIdIs(0);
  ActivitySm* sm = w.actsm();
  if (pending == kAllAttributesPending || pending == kAllAttributesPendingNoKeys) {
    w.moxPendingAttributeIdIs(pending);
    below();
    for (std::size_t i = 0; i < n; ++i) {
      w.redispatch(sm);
      one(order[i], pending);
    }
    return;
  }
  if (one(pending, pending)) return;
  w.moxPendingAttributeIdIs(pending);
  below();
}

}  // namespace fwd

// The adapter of one wrapper level W on an entity whose reactor class is R (T::Notifiee). The
// generated adapter derives from it and overrides the attribute callbacks; this part hands on the
// switching of notification, the zombie state, zero references and exceptions.
template <class R, class W>
class GenericIfAdapter : public R {
 public:
  explicit GenericIfAdapter(W* owner) noexcept : owner_(owner) {}

  // The wrapper that reacts through this adapter; null once it is gone.
  W* owner() const noexcept { return owner_; }
  void ownerIs(W* w) noexcept { owner_ = w; }
  W* moxRawReactor() const noexcept { return owner_; }
  Ptr<W> moxReactor() const { return Ptr<W>(owner_); }

  // On and off reach the owner too, unless this adapter is a zombie; the owner hands the same
  // value back, which then changes nothing.
  void hasNotificationActiveIs(bool on) override {
    if (on == this->hasNotificationActive()) return;
    R::hasNotificationActiveIs(on);
    if (owner_ && !this->moxMarkedForDeletion()) owner_->hasNotificationActiveIs(on);
  }

  using R::onNotificationException;
  void onNotificationException(AttributeId id) override {
    if (owner_) owner_->PtrInterface::NotifieeConst::onNotificationException(id);
  }

  void onZeroReferences() override {
    if (owner_) owner_->PtrInterface::NotifieeConst::onZeroReferences();
    hasNotificationActiveIs(false);
  }

  // Becoming a zombie switches notification off first, which still reaches the owner; ceasing to
  // be one switches it on again with the mark still set, which does not.
  void moxDoZombieReactors(bool zombie) {
    if (zombie == this->moxMarkedForDeletion()) return;
    if (this->notifierRaw()) hasNotificationActiveIs(!zombie);
    this->moxMarkedForDeletionIs(zombie);
  }

 private:
  W* owner_;
};

// A wrapper level's counted link to its adapter A. Made with the wrapper, it enters the adapter
// in the reactor list of the wrapper's notifier (converted to the adapter's entity type: an
// object of another type gives none) as a weak reactor; a level below whose adapter it replaces
// passes that one, which leaves the list. Destroyed with the wrapper, it takes the adapter out of
// the list and clears its owner, so a callback already on its way finds nobody.
template <class A>
class GenericIfAdapterLink {
 public:
  template <class W>
  explicit GenericIfAdapterLink(W* owner, PtrInterface::NotifieeConst* below = nullptr) : a_(makePtr<A>(owner)) {
    a_->isRegisteredNotifieeIs(true);
    a_->notifierIs(owner->notifier());
    a_->isWeakReferenceIs(true);
    if (below) below->isRegisteredNotifieeIs(false);
  }
  ~GenericIfAdapterLink() {
    a_->ownerIs(nullptr);
    a_->notifierIs(nullptr);
  }
  GenericIfAdapterLink(GenericIfAdapterLink const&) = delete;
  GenericIfAdapterLink& operator=(GenericIfAdapterLink const&) = delete;

  A* operator->() const noexcept { return a_.ptr(); }
  A& operator*() const noexcept { return *a_; }
  A* ptr() const noexcept { return a_.ptr(); }

 private:
  Ptr<A> a_;
};

}  // namespace Mox
