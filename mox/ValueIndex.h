#pragma once
// The live instances of one generated type by the value of one of its String attributes: the
// reverse index moxgen keeps for an attribute marked `indexed`. The attribute's setter moves the
// instance from its old value to its new one and the destructor takes it out, so every write (the
// setter itself, a generic write, the attribute visitor) is in the index, and no entry outlives its
// instance. An empty value is not indexed.
//
// The index holds no reference and knows nothing of where an instance sits: code that looks up a
// value decides which of the instances it meets are its own (in which collection, under which
// root). It is process-wide, so instances that threads own privately share it; its own mutex guards
// it, and the indexed value itself is written under that mutex, so a lookup may read it.
//
// The generated accessor makes the index on first use and never destroys it: an instance may
// outlive static storage (a reference held by another static object), and its destructor still
// takes it out.

#include <mutex>
#include <string_view>
#include <unordered_map>

#include "mox/String.h"

namespace Mox {

class ValueIndex {
 public:
  ValueIndex() = default;
  ValueIndex(const ValueIndex&) = delete;
  ValueIndex& operator=(const ValueIndex&) = delete;

  // Stores now in stored, the indexed value of instance, and files instance under it. The entry
  // is made first: when that fails nothing has changed.
  void store(const void* instance, String8& stored, String8 now);
  // Instance is being destroyed with value.
  void remove(const void* instance, const String8& value) noexcept;

  // visit(instance) for every instance filed under a value with the hash of value (the caller
  // compares the value). It runs under the index's lock: it must not change a value of this
  // index, nor destroy an instance.
  template <class F>
  void forEachCandidate(std::string_view value, F&& visit) const {
    std::lock_guard<std::mutex> hold(mutex_);
    auto [from, to] = entries_.equal_range(hashBytes(value.data(), value.size()));
    for (; from != to; ++from) visit(from->second);
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_multimap<U32, const void*> entries_;
};

}  // namespace Mox
