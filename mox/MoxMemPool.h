#pragma once
// The framework's allocator of small objects (iteration states, mainly). Callers give the size
// back when they free, as with sized delete. Blocks come straight from the heap, so the address
// sanitizer sees every block; the pool adds the count of blocks in use, which tests read to show
// that every state made was freed exactly once.

#include <atomic>
#include <cstddef>
#include <new>
#include <utility>

namespace Mox {

class MoxMemPool {
 public:
  static void* allocate(std::size_t size);
  static void free(void* p, std::size_t size) noexcept;
  // Blocks allocated and not yet freed.
  static long blocksInUse() noexcept { return inUse_.load(std::memory_order_relaxed); }

  // Builds a T in a block of its own size; destroy() with the same T gives it back.
  template <class T, class... Args>
  static T* create(Args&&... args) {
    void* p = allocate(sizeof(T));
    try {
      return ::new (p) T(std::forward<Args>(args)...);
    } catch (...) {
      free(p, sizeof(T));
      throw;
    }
  }

 private:
  static std::atomic<long> inUse_;
};

}  // namespace Mox
