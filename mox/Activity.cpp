#include "mox/Activity.h"

#include "mox/Notifiee.h"

namespace Mox {

namespace internal {

using Node = PtrInterface::NotifieeConst;

void PendingList::append(Node* r) noexcept {
  r->moxNextPending_ = nullptr;
  r->moxPendingList_ = this;
  if (tail) tail->moxNextPending_ = r;
  else head = r;
  tail = r;
}

// Reactors leave out of order only when destroyed while pending: a walk is enough.
void PendingList::unlink(Node* r) noexcept {
  Node* prev = nullptr;
  for (Node* n = head; n; prev = n, n = n->moxNextPending_) {
    if (n != r) continue;
    (prev ? prev->moxNextPending_ : head) = n->moxNextPending_;
    if (tail == n) tail = prev;
    break;
  }
  r->moxNextPending_ = nullptr;
  r->moxPendingList_ = nullptr;
}

Node* PendingList::popFront() noexcept {
  Node* r = head;
  if (!r) return nullptr;
  head = r->moxNextPending_;
  if (!head) tail = nullptr;
  r->moxNextPending_ = nullptr;
  r->moxPendingList_ = nullptr;
  return r;
}

void PendingList::prependAll(PendingList& from) noexcept {
  if (from.empty()) return;
  for (Node* n = from.head; n; n = n->moxNextPending_) n->moxPendingList_ = this;
  from.tail->moxNextPending_ = head;
  if (!head) tail = from.tail;
  head = from.head;
  from.head = from.tail = nullptr;
}

void PendingList::drop() noexcept {
  while (Node* r = popFront()) r->moxPendingAttributeIdIs(0);
}

}  // namespace internal

ActivitySm::~ActivitySm() { pending_.drop(); }

ActivitySm* ActivitySm::current() {
  static ActivitySm sm;
  return &sm;
}

void ActivitySm::pendingIs(PtrInterface::NotifieeConst* r) noexcept {
  if (!r->moxPendingList_) pending_.append(r);
}

void ActivitySm::deliverPending(ActivityConfig* config, Delivery how) {
  // The batch is taken whole first: reactors that become pending again while it runs go to the
  // state machine's list, so a delivery always ends.
  internal::PendingList batch;
  batch.prependAll(pending_);
  struct Restore {
    ActivitySm* sm;
    internal::PendingList& batch;
    ~Restore() {
      // Only after an exception: what was not reached is delivered next time, still first.
      sm->pending_.prependAll(batch);
    }
  } restore{this, batch};
  const PtrInterface::NotifieeConst* const prevDelivering = delivering_;

  while (PtrInterface::NotifieeConst* r = batch.popFront()) {
    // A reactor in the middle of its destruction has no reactions left to run.
    if (r->references() == 0) {
      r->moxPendingAttributeIdIs(0);
      continue;
    }
    Ptr<PtrInterface::NotifieeConst> keep(r);
    if (how == Delivery::everyAttributeWithoutKeys) r->moxPendingAttributeIdIs(kAllAttributesPendingNoKeys);
    delivering_ = r;
    struct Consumed {
      ActivitySm* sm;
      PtrInterface::NotifieeConst* r;
      const PtrInterface::NotifieeConst* prevDelivering;
      ~Consumed() {
        r->moxPendingAttributeIdIs(0);
        sm->delivering_ = prevDelivering;
      }
    } consumed{this, r, prevDelivering};
    r->handleNotification(config);
  }
}

void ActivitySm::reset() noexcept {
  pending_.drop();
  holding_ = false;
  redispatches_ = 0;
}

ActivitySm::HoldBack::~HoldBack() {
  sm_->holding_ = prev_;
  if (prev_) return;
  // Back to delivery at once: what is still held back goes now, as it would have gone. A failure
  // cannot leave a destructor; the rest is dropped so that nothing stays pending past the test.
  try {
    sm_->deliverPending();
  } catch (...) {
    sm_->pending_.drop();
  }
}

}  // namespace Mox
