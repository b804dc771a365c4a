#pragma once
// Reference-counted base of every framework object, and the owning pointers to it.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>

namespace Mox {

using U8 = std::uint8_t;
using U16 = std::uint16_t;
using U32 = std::uint32_t;
using U64 = std::uint64_t;
using S8 = std::int8_t;
using S16 = std::int16_t;
using S32 = std::int32_t;
using S64 = std::int64_t;
using AttributeId = std::uint32_t;

class MoxType;  // type object, mox/MoxType.h
class MoxAttr;  // attribute of a type object, mox/MoxType.h

// An object is born with one reference, which the first owning pointer takes over (see adopt()).
// The count is atomic because requests are built on the agent's thread and released on a
// worker's consumer thread; everything else about an object is guarded by the activity lock.
class PtrInterface {
 public:
  class NotifieeConst;  // reactor base, mox/Notifiee.h
  class Notifiee;

  PtrInterface() noexcept = default;
  PtrInterface(const PtrInterface&) = delete;
  PtrInterface& operator=(const PtrInterface&) = delete;
  virtual ~PtrInterface() = default;

  virtual void hasNotificationActiveIs(bool) {}
  // Immortal objects are never deleted when their count reaches zero.
  virtual void isNondestructingIs(bool b) noexcept {
    if (b) flags_.fetch_or(kNondestructing, std::memory_order_relaxed);
    else flags_.fetch_and(static_cast<U8>(~kNondestructing), std::memory_order_relaxed);
  }
  // Called by the framework when the last reference of an immortal object goes.
  virtual void zeroReferencesIs(bool) {}
  // The object's type object: the most-derived level's getter. Never null.
  virtual MoxType* fwkType() const;
  // The framework's type object of PtrInterface itself; the base of Entity's.
  static MoxType* _fwkType();

  bool isNondestructing() const noexcept { return flags_.load(std::memory_order_relaxed) & kNondestructing; }
  bool moxMarkedForDeletion() const noexcept { return flags_.load(std::memory_order_relaxed) & kMarkedForDeletion; }
  void moxMarkedForDeletionIs(bool b) noexcept {
    if (b) flags_.fetch_or(kMarkedForDeletion, std::memory_order_relaxed);
    else flags_.fetch_and(static_cast<U8>(~kMarkedForDeletion), std::memory_order_relaxed);
  }

  U32 references() const noexcept { return refs_.load(std::memory_order_relaxed); }
  void newRef() const noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }
  void delRef() const noexcept {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    auto* self = const_cast<PtrInterface*>(this);
    // A reference taken and dropped while the object is being destroyed (a reactor that reads
    // its notifier while the destructor empties a collection) must not delete it a second time.
    if (flags_.load(std::memory_order_relaxed) & kDestroying) return;
    if (isNondestructing()) {
      // The hook runs once per drop to zero: a reference it takes and drops itself (a reactor
      // reading its notifier) must not run it again.
      if (self->flags_.fetch_or(kInZeroReferences, std::memory_order_acq_rel) & kInZeroReferences) return;
      struct Done {
        PtrInterface* p;
        ~Done() { p->flags_.fetch_and(static_cast<U8>(~kInZeroReferences), std::memory_order_release); }
      } done{self};
      self->zeroReferencesIs(true);
      return;
    }
    self->flags_.fetch_or(kDestroying, std::memory_order_relaxed);
    self->moxMarkedForDeletionIs(true);
    delete self;
  }

 private:
  static constexpr U8 kNondestructing = 1;
  static constexpr U8 kMarkedForDeletion = 2;
  static constexpr U8 kDestroying = 4;
  static constexpr U8 kInZeroReferences = 8;
  mutable std::atomic<U32> refs_{1};
  std::atomic<U8> flags_{0};
};

// Owning pointer. Constructing from a raw pointer adds a reference; use adopt() for the
// initial reference of a freshly allocated object.
template <class T>
class Ptr {
 public:
  using element_type = T;

  constexpr Ptr() noexcept = default;
  constexpr Ptr(std::nullptr_t) noexcept {}
  explicit Ptr(T* p) noexcept : p_(p) {
    if (p_) p_->newRef();
  }
  Ptr(const Ptr& o) noexcept : p_(o.p_) {
    if (p_) p_->newRef();
  }
  Ptr(Ptr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ptr(const Ptr<U>& o) noexcept : p_(o.ptr()) {
    if (p_) p_->newRef();
  }
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ptr(Ptr<U>&& o) noexcept : p_(o.release()) {}
  ~Ptr() {
    if (p_) p_->delRef();
  }

  Ptr& operator=(const Ptr& o) noexcept {
    Ptr(o).swap(*this);
    return *this;
  }
  Ptr& operator=(Ptr&& o) noexcept {
    Ptr(std::move(o)).swap(*this);
    return *this;
  }
  Ptr& operator=(std::nullptr_t) noexcept {
    Ptr().swap(*this);
    return *this;
  }

  // Takes over the reference the object was born with.
  static Ptr adopt(T* p) noexcept {
    Ptr r;
    r.p_ = p;
    return r;
  }
  // Gives up ownership without releasing the reference.
  T* release() noexcept { return std::exchange(p_, nullptr); }

  T* ptr() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  void swap(Ptr& o) noexcept { std::swap(p_, o.p_); }

  template <class U>
  bool operator==(const Ptr<U>& o) const noexcept { return p_ == o.ptr(); }
  bool operator==(std::nullptr_t) const noexcept { return p_ == nullptr; }

 private:
  T* p_ = nullptr;
};

template <class T>
using PtrConst = Ptr<const T>;

template <class T, class... Args>
Ptr<T> makePtr(Args&&... args) {
  return Ptr<T>::adopt(new T(std::forward<Args>(args)...));
}

// Given one of the const accessors of Ptr<T> (&Ptr<T>::operator*, &Ptr<T>::operator->): keeps an
// out-of-line copy of it in the calling library, so that tools outside the process (a debugger
// reading a core) find the accessors of every type the library registers. Nothing else happens.
template <class T, class R>
void forcePointerAccess(R (Ptr<T>::*accessor)() const noexcept) noexcept {
  [[maybe_unused]] static R (Ptr<T>::* volatile kept)() const noexcept = nullptr;
  kept = accessor;
}

// Run-time type test on a counted pointer: null when the object is no U.
template <class U, class T>
Ptr<U> ptrCast(const Ptr<T>& p) noexcept {
  return Ptr<U>(dynamic_cast<U*>(p.ptr()));
}

}  // namespace Mox

template <class T>
struct std::hash<Mox::Ptr<T>> {
  std::size_t operator()(const Mox::Ptr<T>& p) const noexcept { return std::hash<T*>()(p.ptr()); }
};
