#pragma once
// Reactor bases. A reactor observes one notifier. It sits in the notifier's reactor list exactly
// while it is registered, has a notifier and has notification active; re-registering appends it
// at the tail, so reactors are called in the order of their last registration.

#include "mox/Activity.h"
#include "mox/ListRaw.h"
#include "mox/String.h"

namespace Mox {

class Entity;

class PtrInterface::NotifieeConst : public PtrInterface {
 public:
  NotifieeConst() noexcept = default;
  ~NotifieeConst() override;

  // The notifier, counted unless the reactor is a weak reference.
  PtrConst<PtrInterface> notifier() const noexcept { return PtrConst<PtrInterface>(notifier_); }
  const PtrInterface* notifierRaw() const noexcept { return notifier_; }
  // Base reactors of plain framework objects keep the notifier; those have no reactor list.
  virtual void notifierIs(const PtrConst<PtrInterface>& p);

  // A weak reactor keeps no reference to its notifier. When the notifier goes away the reactor
  // is left without one (it is never called on a dead object).
  bool isWeakReference() const noexcept { return weak_; }
  void isWeakReferenceIs(bool b);

  bool isRegisteredNotifiee() const noexcept { return registered_; }
  virtual void isRegisteredNotifieeIs(bool b) const;

  // Off takes the reactor out of its notifier's list and keeps its registration; on puts a
  // registered reactor back at the tail.
  bool hasNotificationActive() const noexcept { return active_; }
  void hasNotificationActiveIs(bool b) override;

  // True while the reactor is in its notifier's reactor list.
  bool moxIsLinked() const noexcept { return inList_; }

  // A callback for attribute id threw; the notification loop goes on with the next reactor.
  virtual void onNotificationException(AttributeId) {}
  virtual void onNotificationException() {}
  virtual void onZeroReferences() {}
  // The notifier's name, empty without a notifier.
  virtual String8 name() const { return {}; }

  // Change hook, asked by a reactor's handler before it delivers a change of attribute id: false
  // to deliver it now; true when the activity state machine holds it back, to deliver it later
  // through handleNotification. Holding back leaves id pending (a second, different id makes it
  // kAllAttributesPending) and, for a keyed collection, counts the change in *pendingCount (the
  // reactor's byte for that collection, null for a scalar), which stops at kPendingCountMax.
  virtual bool moxOnAttribute(AttributeId id, U8* pendingCount);
  // Deferred delivery, called by the activity state machine with the pending id set. Generated
  // reactors handle their own ids and pass the rest down to this base, which drops what nobody
  // above consumed: it clears the pending id.
  virtual void handleNotification(ActivityConfig* config);
  // Puts the reactor back on its activity state machine sm (null: none) before the next
  // attribute of a delivery of every attribute.
  void redispatch(ActivitySm* sm);

  // Deferred delivery: the attribute id waiting to be delivered, 0 when none.
  AttributeId moxPendingAttributeId() const noexcept { return pending_; }
  void moxPendingAttributeIdIs(AttributeId id) noexcept { pending_ = id; }

  // Link to the next reactor of the notifier's list; owned by ListRaw.
  mutable NotifieeConst* moxNextReactor_ = nullptr;

 protected:
  // Points the reactor at raw (already type-tested, may be null). list is raw's reactor list and
  // weakList the head of raw's list of weak reactors that are out of the reactor list (both null
  // when raw has none). Moves the reactor between the lists as its state requires.
  void moxNotifierIs(const PtrInterface* raw, ListRaw* list, NotifieeConst** weakList);

 private:
  friend class Mox::ListRaw;
  friend class Mox::Entity;
  friend class Mox::ActivitySm;
  friend struct Mox::internal::PendingList;

  void detach() const noexcept;
  void leaveWeakList() const noexcept;
  void attach() const noexcept;
  // The notifier is being destroyed: forget it without touching its count.
  void moxNotifierLost() const noexcept;

  mutable const PtrInterface* notifier_ = nullptr;
  mutable ListRaw* list_ = nullptr;
  mutable NotifieeConst** weakList_ = nullptr;
  mutable NotifieeConst* moxNextWeak_ = nullptr;
  AttributeId pending_ = 0;
  // Place in the list of reactors with a held-back change (null list: in none).
  internal::PendingList* moxPendingList_ = nullptr;
  NotifieeConst* moxNextPending_ = nullptr;
  mutable bool registered_ = false;
  bool weak_ = false;
  bool active_ = true;
  mutable bool inList_ = false;
  mutable bool inWeakList_ = false;
};

class PtrInterface::Notifiee : public PtrInterface::NotifieeConst {};

}  // namespace Mox
