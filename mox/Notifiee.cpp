/*
 * Keeps a reactor in the one list of its notifier that its state asks for. The setters change a
 * flag or the notifier and then call attach(), which compares the wanted place with inList_ and
 * inWeakList_ and moves the reactor if they differ. A strong reactor counts its notifier; a weak
 * one does not, so it has to stand in one of the lists for the dying notifier to find it and clear
 * its pointers. Changes held back by the activity state machine are merged into pending_ until
 * they are delivered.
 */
#include "mox/Notifiee.h"

#include "mox/Entity.h"

namespace Mox {

// The node must not be linked already, since its link is overwritten here; attach() tests inList_
// before it calls this.
void ListRaw::append(const Node* cr) noexcept {
  auto* r = const_cast<Node*>(cr);
  r->moxNextReactor_ = nullptr;
  if (tail_) tail_->moxNextReactor_ = r;
  else head_ = r;
  tail_ = r;
  ++changeCount_;
  ++count_;
}

// A linear walk that carries prev to patch the link before r. Removing the only node leaves head_
// and tail_ both null; a node not found leaves the counters alone.
bool ListRaw::unlink(const Node* r) noexcept {
  Node* prev = nullptr;
  for (Node* n = head_; n; prev = n, n = n->moxNextReactor_) {
    if (n != r) continue;
    (prev ? prev->moxNextReactor_ : head_) = n->moxNextReactor_;
    if (tail_ == n) tail_ = prev;
    n->moxNextReactor_ = nullptr;
    ++changeCount_;
    --count_;
    return true;
  }
  return false;
}

void ListRaw::clear() noexcept {
  for (Node* n = head_; n;) {
    // Read before the link is cleared, or the walk would end after one node.
    Node* next = n->moxNextReactor_;
    n->moxNextReactor_ = nullptr;
    n->inList_ = false;
    n->moxNotifierLost();
    n = next;
  }
  head_ = tail_ = nullptr;
  count_ = 0;
  ++changeCount_;
}

PtrInterface::NotifieeConst::~NotifieeConst() {
  // A held-back change dies with its reactor.
  if (moxPendingList_) moxPendingList_->unlink(this);
  // Must come before the delRef(): that may destroy the notifier, which owns the lists being
  // unlinked from.
  detach();
  if (notifier_ && !weak_) notifier_->delRef();
}

// p points at the link rather than the node, so the head and a middle entry are removed the same
// way.
void PtrInterface::NotifieeConst::leaveWeakList() const noexcept {
  for (NotifieeConst** p = weakList_; *p; p = &(*p)->moxNextWeak_) {
    if (*p != this) continue;
    *p = moxNextWeak_;
    break;
  }
  moxNextWeak_ = nullptr;
  inWeakList_ = false;
}

void PtrInterface::NotifieeConst::detach() const noexcept {
  if (inList_) {
    list_->unlink(this);
    inList_ = false;
  }
  if (inWeakList_) leaveWeakList();
}

// Puts the reactor in the list its state asks for: the reactor list while registered, active and
// pointed at an object that has one; else, when weak, the notifier's list of weak reactors.
void PtrInterface::NotifieeConst::attach() const noexcept {
  // A weak, registered reactor switched to inactive gets wantList false and wantWeak true: it is
  // unlinked from the reactor list, then pushed at the head of the weak one.
  bool wantList = registered_ && active_ && list_;
  bool wantWeak = weak_ && weakList_ && !wantList;
  if (inWeakList_ && !wantWeak) leaveWeakList();
  if (inList_ != wantList) {
    if (wantList) list_->append(this);
    else list_->unlink(this);
    inList_ = wantList;
  }
  if (wantWeak && !inWeakList_) {
    moxNextWeak_ = *weakList_;
    *weakList_ = const_cast<NotifieeConst*>(this);
    inWeakList_ = true;
  }
}

void PtrInterface::NotifieeConst::moxNotifierLost() const noexcept {
  notifier_ = nullptr;
  list_ = nullptr;
  weakList_ = nullptr;
  moxNextWeak_ = nullptr;
  inList_ = false;
  inWeakList_ = false;
}

void PtrInterface::NotifieeConst::moxNotifierIs(const PtrInterface* raw, ListRaw* list, NotifieeConst** weakList) {
  // Setting the same notifier again keeps the reactor's place in the list.
  if (raw == notifier_) return;
  detach();
  const PtrInterface* old = notifier_;
  if (raw && !weak_) raw->newRef();
  notifier_ = raw;
  list_ = raw ? list : nullptr;
  weakList_ = raw ? weakList : nullptr;
  attach();
  // Last: dropping the old notifier may destroy it.
  if (old && !weak_) old->delRef();
}

void PtrInterface::NotifieeConst::notifierIs(const PtrConst<PtrInterface>& p) { moxNotifierIs(p.ptr(), nullptr, nullptr); }

void PtrInterface::NotifieeConst::isWeakReferenceIs(bool b) {
  if (b == weak_) return;
  weak_ = b;
  if (!notifier_) return;
  if (!b) {
    notifier_->newRef();
    attach();
    return;
  }
  // Done while the reference is still held, so the lists are alive when the reactor moves.
  attach();
  const PtrInterface* n = notifier_;
  // This reactor held the last reference: the notifier goes now, and the reactor forgets it.
  if (n->references() == 1) {
    // Unlinks first, because moxNotifierLost() only clears the pointers and flags.
    detach();
    moxNotifierLost();
  }
  n->delRef();
}

void PtrInterface::NotifieeConst::isRegisteredNotifieeIs(bool b) const {
  if (b == registered_) return;
  registered_ = b;
  attach();
}

void PtrInterface::NotifieeConst::hasNotificationActiveIs(bool b) {
  if (b == active_) return;
  active_ = b;
  attach();
}

// Reaches only weak reactors outside the reactor list. The next link is saved because
// moxNotifierLost() clears it.
Entity::~Entity() {
  for (PtrInterface::NotifieeConst* r = moxWeakReactors_; r;) {
    PtrInterface::NotifieeConst* next = r->moxNextWeak_;
    r->moxNotifierLost();
    r = next;
  }
}

String8 Entity::attributeString(AttributeId id) const {
  switch (id) {
    case kZeroReferencesAttrId: return "zeroReferences";
    case kIsNondestructingAttrId: return "isNondestructing";
    case kNameAttrId: return "name";
    case kParentAttrId: return "parent";
    default: return {};
  }
}

void Entity::NotifieeConst::notifierIs(const PtrConst<PtrInterface>& p) {
  const Entity* e = moxNotifierCast(p.ptr());
  if (e == entityNotifier()) return;
  moxNotifierIs(e, e ? e->moxReactorList() : nullptr, e ? &e->moxWeakReactors_ : nullptr);
}

String8 Entity::NotifieeConst::name() const {
  const Entity* e = entityNotifier();
  return e ? e->name().string() : String8();
}

// With pending_ at 0, a change of id 5 sets 5, another 5 keeps it, and a 7 turns it into
// kAllAttributesPending. A change that is not held back leaves everything untouched.
bool PtrInterface::NotifieeConst::moxOnAttribute(AttributeId id, U8* pendingCount) {
  ActivitySm* sm = ActivitySm::current();
  if (!sm->holdsBack(*this)) return false;
  if (pending_ == 0) pending_ = id;
  else if (pending_ != id && pending_ != kAllAttributesPendingNoKeys) pending_ = kAllAttributesPending;
  // Saturates: one more change than the byte holds must still read as several, never as none.
  if (pendingCount && *pendingCount < kPendingCountMax) ++*pendingCount;
  sm->pendingIs(this);
  return true;
}

void PtrInterface::NotifieeConst::handleNotification(ActivityConfig*) { pending_ = 0; }

void PtrInterface::NotifieeConst::redispatch(ActivitySm* sm) {
  if (sm) sm->redispatchIs(*this);
}

}  // namespace Mox
