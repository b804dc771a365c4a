/*
 * Collects a reply in one heap block that stays NUL-terminated. Each chunk libcurl delivers is
 * appended: incrSize marks the old end in offset, resize secures the room, and the copy starts at
 * that mark. A refusal keeps the bytes already held and leaves its reason in failure, from which
 * httpGet words the cause.
 */
#include "vshield/MemoryBuffer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "mox/Trace.h"

namespace Ombrix {

MOX_TRACE_HANDLE(ombrixTrace, "Ombrix")

MemoryBuffer::MemoryBuffer(std::size_t limit)
    : data(static_cast<char*>(std::malloc(1))), maxSize(std::min(limit, SIZE_MAX / 2)) {
  MOX_TRACE(ombrixTrace(), 5, __PRETTY_FUNCTION__);
  if (data == nullptr) throw std::bad_alloc();
  data[0] = 0;
}

MemoryBuffer::~MemoryBuffer() {
  MOX_TRACE(ombrixTrace(), 5, __PRETTY_FUNCTION__);
  std::free(data);
}

bool MemoryBuffer::incrSize(std::size_t n) {
  MOX_TRACE(ombrixTrace(), 5, __PRETTY_FUNCTION__);
  offset = size;
  // size never exceeds maxSize, so the test cannot wrap; over the limit resize refuses.
  return resize(n > maxSize - size ? maxSize + 1 : size + n);
}

bool MemoryBuffer::resize(std::size_t newSize) {
  MOX_TRACE(ombrixTrace(), 5, __PRETTY_FUNCTION__);
  if (newSize > maxSize) {
    failure = Failure::tooLarge;
    MOX_TRACE(ombrixTrace(), 0, "Reply larger than the limit of " << maxSize << " bytes\n");
    return false;
  }
  if (newSize + 1 > capacity) {
    // Doubling keeps the copies of a long reply linear in its length.
    std::size_t grown = capacity > (maxSize + 1) / 2 ? maxSize + 1 : capacity * 2;
    // From capacity 1, a 10-byte chunk needs 11, more than the doubled 2, so 11 is taken; 5 more
    // bytes need 16 and get 22.
    if (grown < newSize + 1) grown = newSize + 1;
    // Kept apart from data: when realloc fails, the old block is still valid and the destructor
    // must free it.
    void* block = std::realloc(data, grown);
    if (block == nullptr) {
      failure = Failure::outOfMemory;
      MOX_TRACE(ombrixTrace(), 0, "OOM (realloc returned NULL)\n");
      return false;
    }
    data = static_cast<char*>(block);
    capacity = grown;
  }
  size = newSize;
  data[size] = 0;
  return true;
}

bool MemoryBuffer::append(const void* bytes, std::size_t n) {
  if (!incrSize(n)) return false;
  // The address is formed after incrSize, since realloc may have moved the block.
  if (n != 0) std::memcpy(data + offset, bytes, n);
  return true;
}

std::size_t populateMemoryCallback(void* chunk, std::size_t size, std::size_t count, void* user) {
  MOX_TRACE(ombrixTrace(), 5, __PRETTY_FUNCTION__);
  auto* buffer = static_cast<MemoryBuffer*>(user);
  std::size_t n = 0;
  if (__builtin_mul_overflow(size, count, &n)) {
    buffer->failure = MemoryBuffer::Failure::tooLarge;
    return 0;
  }
  return buffer->append(chunk, n) ? n : 0;
}

}  // namespace Ombrix
