/*
 * Takes blocks from the heap and counts those in use; relaxed order suffices because the count
 * guards no other data.
 */
#include "mox/MoxMemPool.h"

namespace Mox {

std::atomic<long> MoxMemPool::inUse_{0};

void* MoxMemPool::allocate(std::size_t size) {
  void* p = ::operator new(size);
  inUse_.fetch_add(1, std::memory_order_relaxed);
  return p;
}

void MoxMemPool::free(void* p, std::size_t size) noexcept {
  if (!p) return;
  inUse_.fetch_sub(1, std::memory_order_relaxed);
  ::operator delete(p, size);
}

}  // namespace Mox
