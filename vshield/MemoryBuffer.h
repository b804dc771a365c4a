#pragma once
// The reply buffer of one vShield Manager request: the body bytes as they arrive, always followed
// by a NUL, so the XML parser can work on it in place. It grows geometrically up to a size limit;
// a reply over the limit, or memory that cannot be had, fails the buffer instead of the process.

#include <cstddef>

namespace Ombrix {

struct MemoryBuffer {
  // Generous for the largest lists a manager sends (10,000 virtual wires take about 10 MiB).
  static constexpr std::size_t kDefaultMaxSize = std::size_t{64} << 20;

  enum class Failure { none, tooLarge, outOfMemory };

  // Holds the terminating NUL only; throws std::bad_alloc when not even that can be had.
  explicit MemoryBuffer(std::size_t maxSize = kDefaultMaxSize);
  ~MemoryBuffer();
  MemoryBuffer(const MemoryBuffer&) = delete;
  MemoryBuffer& operator=(const MemoryBuffer&) = delete;

  // Makes room for n more bytes after the ones held: offset = size, then resize(size + n).
  bool incrSize(std::size_t n);
  // Sets size to newSize (the bytes up to it are kept, new ones undefined) and writes the NUL
  // after it. Over maxSize, or when the block cannot grow, it changes nothing, records why in
  // failure and returns false.
  bool resize(std::size_t newSize);
  // Appends n bytes; false as resize.
  bool append(const void* bytes, std::size_t n);

  char* data;            // malloc'd block of capacity bytes: size reply bytes, then a NUL
  std::size_t size = 0;  // reply bytes held, the NUL not counted
  std::size_t offset = 0;  // where the chunk being appended goes: size before the chunk
  std::size_t capacity = 1;
  std::size_t maxSize;
  Failure failure = Failure::none;
};

// libcurl's write callback; user is the MemoryBuffer. Returns the chunk's length when it was taken
// and 0 (which makes libcurl abort the transfer) when the buffer failed.
std::size_t populateMemoryCallback(void* chunk, std::size_t size, std::size_t count, void* user);

}  // namespace Ombrix
