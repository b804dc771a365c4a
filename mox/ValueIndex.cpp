#include "mox/ValueIndex.h"

namespace Mox {

namespace {

template <class Entries>
void erase(Entries& entries, const void* instance, U32 hash) noexcept {
  auto [from, to] = entries.equal_range(hash);
  for (; from != to; ++from) {
    if (from->second == instance) {
      entries.erase(from);
      return;
    }
  }
}

}  // namespace

void ValueIndex::store(const void* instance, String8& stored, String8 now) {
  std::lock_guard<std::mutex> hold(mutex_);
  // Two values of one hash file the instance twice for a moment; the erase takes one entry.
  if (!now.empty()) entries_.emplace(now.hash(), instance);
  if (!stored.empty()) erase(entries_, instance, stored.hash());
  stored = std::move(now);
}

void ValueIndex::remove(const void* instance, const String8& value) noexcept {
  if (value.empty()) return;
  std::lock_guard<std::mutex> hold(mutex_);
  erase(entries_, instance, value.hash());
}

}  // namespace Mox
