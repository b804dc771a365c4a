// The framework's answers of the type objects' generic operations, for the types that do not
// give their own. What a type cannot do raises OpNotSupportedException with its short name.

#include "mox/Dir.h"
#include "mox/Exception.h"
#include "mox/GenericIf.h"
#include "mox/MoxType.h"
#include "mox/StrepRef.h"

namespace Mox {

namespace {

[[noreturn]] void notSupported(MoxType const& t) {
  GenericIf::throwOpNotSupportedException(t.name().c_str(), GenericIf::AttributeOp::opGet, false);
}

bool isValueType(MoxType const& t) noexcept {
  Type const* d = t.descriptor();
  return d && (d->kind() == TypeKind::value || d->kind() == TypeKind::enumeration);
}

// The framework's wrapper of an object of a type that has none of its own.
Ptr<GenericIf> frameworkWrapper(PtrInterface* object, bool isConst, MoxType const* type, bool entity) {
  if (entity) {
    return GenericIf::newGenericIf<GenericIfEntity>(Ptr<Entity>(dynamic_cast<Entity*>(object)), isConst, type);
  }
  return GenericIf::newGenericIf<GenericIfFrameworkObject>(Ptr<PtrInterface>(object), isConst, type);
}

}  // namespace

// Raw values are wrapped only by value types, which give their own.
Ptr<GenericIf> MoxType::genericIf(void const*, bool) const { notSupported(*this); }

// Only types with a generic constructor build from argument lists.
Ptr<GenericIf> MoxType::genericIf(GenericIf const*, bool) const { notSupported(*this); }

// Entities and plain objects: a reference text. The reader gives no object for any text, so the
// wrapper observes nothing; a reference to another type is refused by the reader.
Ptr<GenericIf> MoxType::genericIf(String8 const& text, bool isConst) const {
  if (isValueType(*this)) notSupported(*this);
  StrepPos pos = text.begin();
  PtrInterface* object = internal::isEntityType(this)
                             ? static_cast<PtrInterface*>(sequenceToValueOfPtr(pos, text.end(), static_cast<Entity**>(nullptr), this))
                             : sequenceToValueOfPtr(pos, text.end(), static_cast<PtrInterface**>(nullptr), this);
  needEndOfStrep(pos, text);
  return genericIf_(object, isConst);
}

// An object of this type (or a derived one) is wrapped; null or another type gives a wrapper of
// nothing.
Ptr<GenericIf> MoxType::genericIf_(PtrInterface* object, bool isConst) const {
  if (isValueType(*this)) notSupported(*this);
  MoxType const* actual = typeOf(object);
  if (!actual || !actual->isA(this)) object = nullptr;
  bool entity = internal::isEntityType(this) || dynamic_cast<Entity*>(object);
  return frameworkWrapper(object, isConst, this, entity);
}

Ptr<GenericIf> MoxType::genericIf(PtrInterface* object, bool isConst) {
  if (!object) return nullptr;
  if (MoxType* t = typeOf(object)) return t->genericIf_(object, isConst);
  // An object without a type object of its own: the framework's view of it.
  return frameworkWrapper(object, isConst, nullptr, dynamic_cast<Entity*>(object) != nullptr);
}

Ptr<GenericIf> MoxType::genericIf(PtrInterface const* object) {
  return genericIf(const_cast<PtrInterface*>(object), true);
}

Ptr<Entity> MoxType::newEntity(Name const&, Dir*) const { notSupported(*this); }

}  // namespace Mox
