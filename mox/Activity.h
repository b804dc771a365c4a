#pragma once
// Deferred delivery of attribute changes. A reactor's change hook (moxOnAttribute) may hold a
// notification back; the framework delivers it later through the reactor's handleNotification,
// with the held-back attribute id pending in the reactor (-1 or -2: every attribute).
//
// The activity state machine decides. By default it delivers every change at once. Tests hold
// changes back with ActivitySm::HoldBack and deliver them with deliverPending(). Everything here
// runs under the activity lock, like the changes it delivers.

#include <utility>

#include "mox/Ptr.h"

namespace Mox {

class MoxType;

// What a deferred delivery runs with; handed through to the framework's handleNotification.
class ActivityConfig {
 public:
  static MoxType* _fwkType();
};

// Pending ids of a delivery of every attribute; with the second, every collection is reported as
// a whole, without a key.
inline constexpr AttributeId kAllAttributesPending = static_cast<AttributeId>(-1);
inline constexpr AttributeId kAllAttributesPendingNoKeys = static_cast<AttributeId>(-2);

// Held-back changes of one keyed collection are counted in one byte; the count stops here so that
// a run of changes never wraps round to "none".
inline constexpr U8 kPendingCountMax = 255;

namespace internal {
// Reactors with a held-back notification, oldest first, linked through the reactors so that
// holding a change back allocates nothing. A reactor is in at most one such list.
struct PendingList {
  PtrInterface::NotifieeConst* head = nullptr;
  PtrInterface::NotifieeConst* tail = nullptr;

  bool empty() const noexcept { return head == nullptr; }
  void append(PtrInterface::NotifieeConst* r) noexcept;
  void unlink(PtrInterface::NotifieeConst* r) noexcept;
  PtrInterface::NotifieeConst* popFront() noexcept;
  // Moves every reactor of from to the front of this list, keeping their order.
  void prependAll(PendingList& from) noexcept;
  // Takes every reactor out and clears its pending id.
  void drop() noexcept;
};
}  // namespace internal

// A reactor's activity state machine: the framework's scheduler of its deliveries.
class ActivitySm {
 public:
  enum class Delivery {
    asHeld,                     // each reactor's pending id as its changes left it
    everyAttributeWithoutKeys,  // every reactor gets -2
  };

  ActivitySm() noexcept = default;
  ActivitySm(const ActivitySm&) = delete;
  ActivitySm& operator=(const ActivitySm&) = delete;
  virtual ~ActivitySm();

  // The state machine that reactors run on (one for the process).
  static ActivitySm* current();

  // The delivery policy, asked by the change hook: true to hold a change of reactor r back. A
  // reactor whose held-back changes are being delivered gets its further changes at once, so a
  // delivery never holds back what it delivers.
  bool holdsBack(const PtrInterface::NotifieeConst& r) const noexcept { return holding_ && delivering_ != &r; }
  // Records r as pending (once, at the tail); the hook calls it after holding a change back.
  void pendingIs(PtrInterface::NotifieeConst* r) noexcept;
  bool hasPending() const noexcept { return !pending_.empty(); }

  // Runs handleNotification(config) of every reactor pending when it is called, in the order they
  // became pending, each once, holding a counted reference while it runs; the pending id is 0
  // afterwards. Changes held back meanwhile of reactors already delivered wait for the next call.
  // An exception from a reactor passes on; the reactors not yet reached stay pending.
  void deliverPending(ActivityConfig* config = nullptr, Delivery how = Delivery::asHeld);

  // redispatch() of a reactor on this state machine: before each attribute of a delivery of every
  // attribute. Counted so that tests can check how often and where among the events it came.
  void redispatchIs(const PtrInterface::NotifieeConst&) noexcept { ++redispatches_; }
  U32 redispatches() const noexcept { return redispatches_; }

  // Back to the defaults, for test fixtures: deliver at once, nothing pending, no redispatch counted.
  void reset() noexcept;

  // Test switch: holds changes back while it lives. When the outermost one ends, changes still
  // pending are delivered, so a test leaves nothing behind for the next.
  class HoldBack {
   public:
    explicit HoldBack(ActivitySm* sm = current()) noexcept : sm_(sm), prev_(std::exchange(sm->holding_, true)) {}
    ~HoldBack();
    HoldBack(const HoldBack&) = delete;
    HoldBack& operator=(const HoldBack&) = delete;

   private:
    ActivitySm* sm_;
    bool prev_;
  };

 private:
  internal::PendingList pending_;
  const PtrInterface::NotifieeConst* delivering_ = nullptr;
  U32 redispatches_ = 0;
  bool holding_ = false;
};

// The collection step of a deferred delivery, for keyed collection A whose reactor fields are
// count (held-back changes) and lastKey (the key of the latest one); pending is the pending id
// the delivery started with. Takes the count and zeroes it; then 2 or more, or pending -2: whole()
// (the event without a key); 1: keyed(copy of lastKey), which runs the keyed handler again; 0:
// nothing. Generated handleNotification bodies call it once per keyed collection.
template <class K, class Keyed, class Whole>
void deliverCollectionStep(AttributeId pending, U8& count, const K& lastKey, Keyed&& keyed, Whole&& whole) {
  U8 n = std::exchange(count, U8{0});
  if (n >= 2 || pending == kAllAttributesPendingNoKeys) {
    whole();
  } else if (n == 1) {
    K key = lastKey;
    keyed(key);
  }
}

}  // namespace Mox
