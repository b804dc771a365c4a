#include "mox/MoxType.h"

namespace Mox {

MoxAttr::MoxAttr(Name name, MoxType* owner, MoxType* valueType, MoxType* keyType, AttrFlags flags, AttributeId id)
    : name_(std::move(name)), owner_(owner), valueType_(valueType), keyType_(keyType), flags_(flags), id_(id) {}

MoxType::MoxType(String8 name, MoxType* enclosing, MoxType* base, MoxTypeFlags flags, const Type* descriptor)
    : name_(std::move(name)), enclosing_(enclosing), base_(base), flags_(flags), descriptor_(descriptor) {}

MoxType::~MoxType() = default;

bool MoxType::isA(const MoxType* other) const noexcept {
  for (const MoxType* t = this; t; t = t->base_) {
    if (t == other) return true;
  }
  return false;
}

MoxAttr* MoxType::attr(const Name& name) const noexcept {
  for (const auto& a : attrs_) {
    if (a->name() == name) return a.ptr();
  }
  return nullptr;
}

MoxType* MoxType::typeOf(const PtrInterface*) noexcept { return nullptr; }

}  // namespace Mox
