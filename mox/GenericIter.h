#pragma once
// Generic iteration of the collection kinds, the part that is the same for every generated
// level: a level names, per collection attribute, the collection's read-only iterator class, how
// a member gives its key and how it gives its element, and forwards its own ids here.
//
// The typed iterators are the collections' own (mox/StableIter.h): they walk in the collection's
// order (hash maps by bit-reversed key hash, ordered maps by key, queues from head to tail across
// wrapped indexes), hold a reference to the current member, find their place again from the
// current key after the collection changed (the current member removed included) and copy into
// iterators that move on their own. A handle's state wraps one of them
// (GenericIf::AttributeIteratorStateOf), so the framework's answers of mox/GenericIf.h step,
// test, copy and free every state a level makes; a level answers the start, the key and the
// element.

#include <type_traits>
#include <utility>

#include "mox/GenericIf.h"
#include "mox/GenericIfBuiltin.h"
#include "mox/GenericIfGenerated.h"

namespace Mox::iter {

// ---- how a member gives its key

// An entity collection: the member's name.
struct NameKey {
  template <class N>
  static Name const& of(N const& n) noexcept {
    return n.name();
  }
};
// A map or reference set: the entry's key.
struct EntryKey {
  template <class N>
  static auto const& of(N const& n) noexcept {
    return n.key();
  }
};
// A queue: the entry's index.
struct IndexKey {
  template <class N>
  static U32 of(N const& n) noexcept {
    return n.index();
  }
};

// ---- how a member gives its element

// An entity collection: the member's own wrapper, with the asking wrapper's const flag.
struct MemberElement {
  template <class N>
  static Ptr<GenericIf> of(N const& n, bool isConst, MoxType const*, char const*) {
    return MoxType::genericIf(static_cast<PtrInterface*>(const_cast<N*>(&n)), isConst);
  }
};

// A map or queue of values: a copy of the entry's value, made by the value type's type object.
struct ValueElement {
  template <class N>
  static Ptr<GenericIf> of(N const& n, bool isConst, MoxType const* valueType, char const* name) {
    if (!valueType) GenericIf::throwTypeException(name);
    auto const v = n.value();
    return valueType->genericIf(static_cast<void const*>(&v), isConst);
  }
};

// A map, queue or set of references: the referenced object's wrapper; a reference to a const
// object is handed out read-only whatever the asking wrapper's flag.
struct ReferenceElement {
  template <class N>
  static Ptr<GenericIf> of(N const& n, bool isConst, MoxType const*, char const*) {
    return gen::wrapReference(n.value(), isConst);
  }
};

// ---- one collection attribute of a level

// It: the collection's read-only iterator class; KeyOf and ElementOf: the two above that fit.
template <class It, class KeyOf, class ElementOf>
struct Collection {
  using Node = std::remove_cv_t<std::remove_pointer_t<decltype(std::declval<It const&>().ptr())>>;
  using Key = std::remove_cvref_t<decltype(KeyOf::of(std::declval<Node const&>()))>;
  using State = GenericIf::AttributeIteratorStateOf<It>;

  // The text of a missing key: Name-keyed collections name their key "name", the others take
  // their index.
  static constexpr char const* kNullKeyText = std::is_same_v<Key, Name> ? "name" : "mox_index";

  static MoxType const* keyType() { return Builtin<Key>::_fwkType(); }

  // A handle at the first member of owner's collection (begin: the owner's iterator getter). A
  // wrapper of nothing (owner null) gives a handle at the end.
  template <class O>
  static GenericIf::AttributeIteratorConst start(GenericIf const& w, AttributeId id, O const* owner,
                                                 It (O::*begin)() const) {
    State* s = State::make(owner ? (owner->*begin)() : It());
    return GenericIf::AttributeIteratorConst(Ptr<GenericIf const>(&w), id, s);
  }

  // A handle at the member with exactly key's value, else at the end: never at a member that only
  // follows the key's place, and never an error for a key that is absent. A missing key is refused
  // with kNullKeyText, a key of another type by its own wrapper, before anything is made.
  template <class O>
  static GenericIf::AttributeIteratorConst startAtKey(GenericIf const& w, AttributeId id, O const* owner,
                                                      It (O::*begin)() const, Ptr<GenericIf const> const& key) {
    MoxType const* type = keyType();
    if (!key) GenericIf::throwTypeException(kNullKeyText);
    Key const k = *key->voidPtrAs<Key>(type);
    It it;
    if (owner) {
      it = (owner->*begin)();
      it.startAt(k);
      if (it && !(KeyOf::of(*it) == k)) it = It();
    }
    return GenericIf::AttributeIteratorConst(Ptr<GenericIf const>(&w), id, State::make(std::move(it)));
  }

  // The current key, always const; null at the end. A key type without type object is refused
  // with the attribute's name.
  static Ptr<GenericIf const> key(GenericIf::AttributeIteratorConst const& h, char const* name) {
    State const* s = h.stateAs<It>();
    if (!s || !s->iterator()) return nullptr;
    Key const k = KeyOf::of(*s->iterator());
    MoxType const* type = keyType();
    if (!type) GenericIf::throwTypeException(name);
    return type->genericIf(static_cast<void const*>(&k), true);
  }

  // The current element with the asking wrapper's const flag (see ElementOf); null at the end.
  // valueType: the value's type object, for value elements.
  static Ptr<GenericIf> element(GenericIf::AttributeIteratorConst const& h, bool isConst, char const* name,
                                MoxType const* valueType = nullptr) {
    State const* s = h.stateAs<It>();
    if (!s || !s->iterator()) return nullptr;
    return ElementOf::of(*s->iterator(), isConst, valueType, name);
  }
};

}  // namespace Mox::iter
