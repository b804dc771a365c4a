/*
 * Walks a counted copy of a reactor list, so callbacks may change the list without leaving the
 * walk on a freed reactor.
 */
#include "mox/Notify.h"

#include <utility>

namespace Mox {

SnapshotIterator::SnapshotIterator(const ListRaw& list)
    : items_(list.count() <= kInline ? inline_ : new Node*[list.count()]), size_(0) {
  for (Node* n = list.head(); n && size_ < list.count(); n = n->moxNextReactor_) {
    n->newRef();
    items_[size_++] = n;
  }
}

SnapshotIterator::~SnapshotIterator() {
  if (current_) current_->delRef();
  // Entries before pos_ were handed over to current_ or released by next(), so an abandoned walk
  // drops only the rest.
  for (std::size_t i = pos_; i < size_; ++i) items_[i]->delRef();
  if (items_ != inline_) delete[] items_;
}

SnapshotIterator::Node* SnapshotIterator::next() noexcept {
  if (current_) std::exchange(current_, nullptr)->delRef();
  while (pos_ < size_) {
    Node* n = items_[pos_++];
    if (n->references() > 1) return current_ = n;
    n->delRef();
  }
  return nullptr;
}

namespace internal {

// The report is itself a reactor callback and may throw too.
void reportNotificationException(PtrInterface::NotifieeConst& r, AttributeId id) noexcept {
  try {
    r.onNotificationException(id);
  } catch (...) {
  }
}

}  // namespace internal

}  // namespace Mox
