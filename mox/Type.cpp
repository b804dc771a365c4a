/*
 * Looks attributes up by scanning the type's own static table, and answers ancestry by following
 * base getters until one yields nothing.
 */
#include "mox/Type.h"

#include "mox/MoxType.h"

namespace Mox {

const AttrInfo* Type::attr(AttributeId id) const noexcept {
  for (U32 i = 0; i < info_->attrCount; ++i) {
    // Framework attributes all carry id 0, so a query for 0 finds none rather than an arbitrary
    // one.
    if (info_->attrs[i].id == id && id != 0) return &info_->attrs[i];
  }
  return nullptr;
}

const AttrInfo* Type::attr(std::string_view name) const noexcept {
  for (U32 i = 0; i < info_->attrCount; ++i) {
    if (name == info_->attrs[i].name) return &info_->attrs[i];
  }
  return nullptr;
}

const Type* Type::base() const {
  MoxType* b = info_->base ? info_->base() : nullptr;
  return b ? b->descriptor() : nullptr;
}

bool Type::isA(const Type* other) const {
  for (const Type* t = this; t; t = t->base()) {
    if (t == other) return true;
  }
  return false;
}

}  // namespace Mox
