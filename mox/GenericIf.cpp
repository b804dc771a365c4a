/*
 * Gives typed objects a uniform access by attribute id, name and type object. An attribute
 * operation is answered by the level that knows the id; the others pass it to their base until
 * GenericIf raises an unknown-attribute error. Iteration handles hold a state but let their
 * wrapper advance, clone and destroy it, so a level can use state types of its own. A wrapper may
 * have no type object or wrap nothing, and both are tested before use.
 */
#include "mox/GenericIf.h"

#include "mox/Activity.h"
#include "mox/GenericIfBuiltin.h"
#include "mox/StrepRef.h"

namespace Mox {

// ---- raisers

void GenericIf::throwTypeException(char const* text) { throw TypeException(text); }
void GenericIf::throwConstException(char const* text) { throw ConstException(text); }
void GenericIf::throwBadIndexAttrException(char const* text) { throw BadIndexAttrException(text); }
void GenericIf::throwOpNotSupportedException(char const* text, AttributeOp::OpId op, bool flag) {
  throw OpNotSupportedException(text, op, flag);
}
void GenericIf::throwUnknownArgException(char const* text) { throw UnknownArgException(text); }
void GenericIf::throwUnknownAttrException(char const* text) { throw UnknownAttrException(text); }

namespace internal {

bool isEntityType(MoxType const* t) noexcept { return t && t->isA(Entity::_fwkType()); }

}  // namespace internal

// ---- framework answers of GenericIf

char const* GenericIf::typeShortName() const {
  MoxType const* t = type();
  return t ? t->name().c_str() : "GenericIf";
}

void const* GenericIf::voidPtrIs(Ptr<MoxType const> const&) const { throwTypeException(typeShortName()); }

String8 GenericIf::attributeString(AttributeId id) const {
  MoxType const* t = type();
  // The walk starts at the most derived descriptor, so its entry for an id wins over one further
  // down the base chain. An id found nowhere gives an empty text.
  for (Type const* d = t ? t->descriptor() : nullptr; d; d = d->base()) {
    if (AttrInfo const* a = d->attr(id)) return a->name;
  }
  return {};
}

AttributeId GenericIf::attributeId(String8 name) const {
  if (MoxType const* t = type()) {
    if (MoxAttr const* a = t->attr(Name(name))) return a->id();
  }
  throwUnknownAttrException(name.c_str());
}

Ptr<GenericIf> GenericIf::attributeOp(AttributeOp const& op, Ptr<GenericIf const> const&, Ptr<GenericIf> const&) {
  // Runs before the id is judged, so what this check raises takes precedence over the
  // unknown-attribute error.
  moxConstCheck(op);
  throwUnknownAttrException(typeShortName());
}

String8 GenericIf::strRep() const { return "None"; }

void GenericIf::moxDoZombieReactors(bool zombie) {
  if (zombie == moxMarkedForDeletion()) return;
  moxMarkedForDeletionIs(zombie);
}

GenericIf::AttributeIteratorConst GenericIf::attributeIteratorConst(AttributeId id) const {
  // A null state is an iteration already at its end: attributeIterator_nonNull answers false and
  // inc on the handle does nothing.
  return AttributeIteratorConst(Ptr<GenericIf const>(this), id, nullptr);
}

GenericIf::AttributeIteratorConst GenericIf::attributeIteratorKeyConst(AttributeId id,
                                                                      Ptr<GenericIf const> const&) const {
  return AttributeIteratorConst(Ptr<GenericIf const>(this), id, nullptr);
}

// The framework knows no element types: generated levels read their own states.
Ptr<GenericIf> GenericIf::attributeIterator_iterObj(AttributeIteratorConst const&) { return nullptr; }

Ptr<GenericIf const> GenericIf::attributeIterator_iterObj(AttributeIteratorConst const& it) const {
  // Casting const away lets a level's override of the non-const overload serve both; the caller
  // still gets the element as const.
  return const_cast<GenericIf*>(this)->attributeIterator_iterObj(it);
}

GenericIf::AttributeIteratorState* GenericIf::attributeIterator_iterInc(AttributeIteratorConst const& it) const {
  // Moves the state in place; the null result tells AttributeIteratorConst::inc to keep the state
  // it has.
  if (AttributeIteratorState* s = it.state()) s->inc();
  return nullptr;
}

Ptr<GenericIf const> GenericIf::attributeIterator_iterKey(AttributeIteratorConst const&) const { return nullptr; }

GenericIf::AttributeIteratorState* GenericIf::attributeIterator_iterClone(AttributeIteratorConst const& it) const {
  AttributeIteratorState* s = it.state();
  return s ? s->clone() : nullptr;
}

bool GenericIf::attributeIterator_nonNull(AttributeIteratorConst const& it) const {
  AttributeIteratorState* s = it.state();
  return s && s->nonNull();
}

GenericIf::AttributeIteratorState* GenericIf::attributeIterator_iterDel(AttributeIteratorConst const& it) const noexcept {
  if (AttributeIteratorState* s = it.state()) s->destroy();
  return nullptr;
}

GenericIf::AttributeIteratorConst GenericIf::attributeIterator(AttributeId id) { return attributeIteratorConst(id); }

GenericIf::AttributeIteratorConst GenericIf::attributeIteratorKey(AttributeId id, Ptr<GenericIf const> const& key) {
  return attributeIteratorKeyConst(id, key);
}

// The base does not know what it would have to copy, so it refuses; wrappers such as List_ and
// GenericIfEntity override this.
Ptr<GenericIf> GenericIf::clone() { throwOpNotSupportedException(typeShortName(), AttributeOp::opGet, false); }

ActivitySm* GenericIf::actsm() const { return ActivitySm::current(); }

// ---- iteration handles

GenericIf::AttributeIteratorConst::AttributeIteratorConst(AttributeIteratorConst const& o)
    : genericIf_(o.genericIf_), id_(o.id_) {
  if (!o.state_) return;
  // release destroys the state of its handle, so a copy needs a clone; a shared pointer would be
  // destroyed twice. Without a wrapper the state clones itself.
  state_ = genericIf_ ? genericIf_->attributeIterator_iterClone(o) : o.state_->clone();
}

GenericIf::AttributeIteratorConst& GenericIf::AttributeIteratorConst::operator=(AttributeIteratorConst const& o) {
  // The clone is made before the old state is released, so a clone that throws leaves this handle
  // where it was.
  if (this != &o) *this = AttributeIteratorConst(o);
  return *this;
}

GenericIf::AttributeIteratorConst& GenericIf::AttributeIteratorConst::operator=(AttributeIteratorConst&& o) noexcept {
  if (this == &o) return *this;
  // Must come before genericIf_ changes, because the old state has to be destroyed by the wrapper
  // that made it.
  release();
  genericIf_ = std::move(o.genericIf_);
  id_ = o.id_;
  state_ = std::exchange(o.state_, nullptr);
  return *this;
}

void GenericIf::AttributeIteratorConst::inc() {
  if (!state_ || !genericIf_) return;
  // Null or the same pointer means the state moved in place. A different one takes over, and the
  // old state is destroyed here.
  if (AttributeIteratorState* next = genericIf_->attributeIterator_iterInc(*this); next && next != state_) {
    state_->destroy();
    state_ = next;
  }
}

void GenericIf::AttributeIteratorConst::release() noexcept {
  if (!state_) return;
  // The wrapper destroys the state it made, seeing the handle as it was.
  if (genericIf_) genericIf_->attributeIterator_iterDel(*this);
  else state_->destroy();
  state_ = nullptr;
}

// ---- argument lists

Ptr<GenericIf> GenericIf::List::genericIfDeq() {
  // Null stands for an empty list as well as for a null member, so the result alone does not tell
  // them apart.
  if (members_.empty()) return nullptr;
  Ptr<GenericIf> g = std::move(members_.front());
  members_.pop_front();
  return g;
}

bool operator==(GenericIf::List const& a, GenericIf::List const& b) noexcept { return a.members_ == b.members_; }

// Takes a private copy of the members, so next can consume arguments while the caller's list stays
// whole. A null key fails the cast and raises like a key of another kind.
GenericIf::List::Reader::Reader(Ptr<GenericIf const> const& key) {
  auto const* l = dynamic_cast<List_ const*>(key.ptr());
  if (!l) throwTypeException("Mox::GenericIf::List_");
  copy_ = l->voidPtrAs<List>(List::_fwkType())->members();
}

Ptr<GenericIf> GenericIf::List::Reader::next(char const* param, bool mayBeEmpty) {
  // A missing argument is an error even with mayBeEmpty, which only lets a null member through.
  // The parameter's name is the error text.
  if (copy_.empty()) throwTypeException(param);
  Ptr<GenericIf> g = std::move(copy_.front());
  copy_.pop_front();
  if (!g && !mayBeEmpty) throwTypeException(param);
  return g;
}

GenericIf::List_::List_(List list, bool isConst) : GenericIf(isConst), list_(std::move(list)) {
  isRegisteredNotifieeIs(true);
}

void const* GenericIf::List_::voidPtrIs(Ptr<MoxType const> const& t) const {
  // Only List's own type object is accepted. The result points into this wrapper and is valid only
  // while the wrapper lives.
  if (t.ptr() != List::_fwkType()) throwTypeException("Mox::GenericIf::List_");
  return &list_;
}

String8 GenericIf::List_::strRep() const {
  std::string text = "[";
  for (auto const& g : list_.members()) {
    // Before the first member the text is just the bracket, so no comma is put there: a member
    // reading 1 and a null one give "[1, None]".
    if (text.size() > 1) text += ", ";
    text += g ? g->strRep().view() : std::string_view("None");
  }
  text += "]";
  return String8(text);
}

Ptr<GenericIf> GenericIf::List_::clone() { return newGenericIf<List_>(list_, isConst()); }

// ---- entity wrappers

GenericIfEntity::GenericIfEntity(Ptr<Entity> const& entity, bool isConst, MoxType const* type)
    : GenericIf(isConst, type) {
  isRegisteredNotifieeIs(false);
  // The framework's own link: counted, in no reactor list.
  PtrInterface::NotifieeConst::notifierIs(PtrConst<PtrInterface>(entity));
}

void const* GenericIfEntity::voidPtrIs(Ptr<MoxType const> const& t) const {
  // A wrapper of nothing presents nothing to view, as any type.
  if (t && wrappedConst()) {
    for (MoxType const* x = type(); x; x = x->base()) {
      if (x == t.ptr()) return wrappedConst();
    }
    // Entity and PtrInterface are accepted even when the wrapper has no type object to walk.
    if (t.ptr() == Entity::_fwkType()) return wrappedConst();
    // A void pointer loses its type, so the address must already be that of the PtrInterface part
    // the caller will read it as.
    if (t.ptr() == PtrInterface::_fwkType()) return static_cast<PtrInterface const*>(wrappedConst());
  }
  throwTypeException(type() ? typeShortName() : "Entity");
}

String8 GenericIfEntity::attributeString(AttributeId id) const {
  if (Entity const* e = wrappedConst()) {
    // The entity's own virtual answer comes first. An empty text counts as not known and falls
    // back to the descriptors.
    if (String8 s = e->attributeString(id); !s.empty()) return s;
  }
  return GenericIf::attributeString(id);
}

AttributeId GenericIfEntity::attributeId(String8 name) const {
  // The framework's names are answered without the type object, so they also work on a wrapper
  // that has none.
  if (name == "name") return kNameAttrId;
  if (name == "parent") return kParentAttrId;
  if (name == "isNondestructing") return kIsNondestructingAttrId;
  return GenericIf::attributeId(std::move(name));
}

Ptr<GenericIf> GenericIfEntity::attributeOp(AttributeOp const& op, Ptr<GenericIf const> const& key,
                                            Ptr<GenericIf> const& value) {
  moxConstCheck(op);
  Entity const* e = wrappedConst();
  // This first switch sends foreign ids to the base and rejects a wrapper of nothing. The second
  // can therefore use e untested, and its default case can only be isNondestructing.
  switch (op.attributeId) {
    case kNameAttrId:
    case kParentAttrId:
    case kIsNondestructingAttrId:
      // A wrapper of nothing has no attribute to read.
      if (!e) throwTypeException(type() ? typeShortName() : "Entity");
      break;
    default: return GenericIf::attributeOp(op, key, value);
  }
  switch (op.attributeId) {
    case kNameAttrId:
      moxReadOnlyCheck("name", op, key);
      return genericIfOfValue(e->name(), isConst());
    case kParentAttrId:
      moxReadOnlyCheck("parent", op, key);
      // The parent's wrapper takes over this one's const flag, which keeps the restriction that
      // the const_cast drops from the pointer. An entity without a parent gives null.
      return e->parent() ? MoxType::genericIf(const_cast<Entity*>(e->parent()), isConst()) : nullptr;
    default:
      moxReadOnlyCheck("isNondestructing", op, key);
      return genericIfOfValue(e->isNondestructing(), isConst());
  }
}

String8 GenericIfEntity::strRep() const { return valueToStrepOfRawPtr(wrappedConst()); }

Ptr<GenericIf> GenericIfEntity::clone() {
  // Copies the wrapper only; both wrappers then refer to the same entity.
  return newGenericIf<GenericIfEntity>(Ptr<Entity>(wrapped()), isConst(), GenericIf::type());
}

// ---- plain object wrappers

GenericIfPtrInterface::GenericIfPtrInterface(bool isConst, MoxType const* type) : GenericIf(isConst, type) {
  isRegisteredNotifieeIs(true);
}

void const* GenericIfPtrInterface::voidPtrIs(Ptr<MoxType const> const& t) const {
  if (t && wrappedConst()) {
    for (MoxType const* x = type(); x; x = x->base()) {
      if (x == t.ptr()) return wrappedConst();
    }
    if (t.ptr() == PtrInterface::_fwkType()) return wrappedConst();
  }
  throwTypeException(type() ? typeShortName() : "PtrInterface");
}

AttributeId GenericIfPtrInterface::attributeId(String8 name) const {
  if (name == "isNondestructing") return kIsNondestructingAttrId;
  return GenericIf::attributeId(std::move(name));
}

Ptr<GenericIf> GenericIfPtrInterface::attributeOp(AttributeOp const& op, Ptr<GenericIf const> const& key,
                                                  Ptr<GenericIf> const& value) {
  moxConstCheck(op);
  if (op.attributeId == kIsNondestructingAttrId) {
    PtrInterface const* o = wrappedConst();
    // Tested before the object is read; a wrapper of nothing raises its type's name, or
    // "PtrInterface" when it has no type.
    if (!o) throwTypeException(type() ? typeShortName() : "PtrInterface");
    moxReadOnlyCheck("isNondestructing", op, key);
    return genericIfOfValue(o->isNondestructing(), isConst());
  }
  return GenericIf::attributeOp(op, key, value);
}

String8 GenericIfPtrInterface::strRep() const { return valueToStrepOfRawPtr(wrappedConst()); }

Ptr<GenericIf> GenericIfFrameworkObject::clone() {
  return newGenericIf<GenericIfFrameworkObject>(Ptr<PtrInterface>(wrapped()), isConst(), GenericIf::type());
}

Ptr<GenericIf> GenericIfPtrInterface::baseGenericIf() const {
  MoxType const* t = type();
  MoxType const* base = t ? t->base() : nullptr;
  if (!base) return nullptr;
  // Wraps the same object again, this time through the base's type object and with the same const
  // flag, so a read-only view stays read-only.
  return base->genericIf_(const_cast<PtrInterface*>(wrappedConst()), isConst());
}

}  // namespace Mox
