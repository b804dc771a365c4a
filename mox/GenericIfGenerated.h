#pragma once
// The runtime of the generated generic wrappers (T::GenericIf_, E_GenericIf_) and type objects
// (T::_Type): what every generated level does the same way, so that the generated code is the
// attribute's id, name, type object and the member it calls.
//
// A generated level's attributeOp runs the const check, switches on the attribute id and hands
// each of its own ids to one of the operations below; every other id goes to the level of the
// base type, and from the root level to the framework base (mox/GenericIf.h). The checks come in
// the order the operations list them and all come before the call of the member, so a refused
// operation changes nothing.

#include <type_traits>
#include <utility>

#include "mox/GenericIf.h"
#include "mox/GenericIfBuiltin.h"
#include "mox/Strep.h"
#include "mox/StrepRef.h"

namespace Mox {

// The value wrappers of value types and enumerations: a copy of the value, no notifier,
// registered from construction. Self is the generated class, which gives type().
template <class Self, class V>
class GenericIfValue : public GenericIf {
 public:
  GenericIfValue(V value, bool isConst) : GenericIf(isConst), value_(std::move(value)) {
    isRegisteredNotifieeIs(true);
  }

  V const& value() const noexcept { return value_; }
  // Replaces the held value, every field.
  void valueIs(V value) { value_ = std::move(value); }

  // Only the type's own type object: a value is no other type.
  void const* voidPtrIs(Ptr<MoxType const> const& t) const override {
    if (t.ptr() != type()) throwTypeException(typeShortName());
    return &value_;
  }
  String8 strRep() const override {
    using Mox::valueToStrep;
    return valueToStrep(value_);
  }
  Ptr<GenericIf> clone() override { return newGenericIf<Self>(value_, isConst()); }

 protected:
  V value_;
};

namespace gen {

using Op = GenericIf::AttributeOp;

// The operation of a level on an instance it does not present: a wrapper made on nothing, or on
// an object of another type, has no entity to work on.
template <class T>
T& target(T* instance, GenericIf const& w) {
  if (!instance) GenericIf::throwTypeException(w.typeShortName());
  return *instance;
}

// The object a type object's wrapper presents: only an object of that class (or a derived one);
// anything else, null included, gives a wrapper of nothing. The class is tested before any cast.
template <class T>
Ptr<T> objectAs(PtrInterface* object) noexcept {
  return Ptr<T>(dynamic_cast<T*>(object));
}

// The native value that a value, key or argument wrapper holds, as V, after its own type check.
template <class V>
V const& nativeOf(GenericIf const& g, MoxType const* type) {
  return *g.template voidPtrAs<V>(type);
}

// The attribute id of name in the type object's attribute node; 0 when the node has none.
inline AttributeId nodeAttrId(MoxType const* type, String8 const& name) {
  if (!type) return 0;
  MoxAttr const* a = type->attr(Name(name));
  return a ? a->id() : 0;
}

// The type object of an outside value type, which its library must give: without one, generic
// reads of the attribute would be refused and every generic client (the agent's watch among
// them) would miss its changes.
template <class T>
MoxType const* typeObjectOf() {
  static_assert(requires { T::_fwkType(); }, "an outside value type needs a type object (static T::_fwkType())");
  return T::_fwkType();
}

// Marks a plain attribute that only operation 0 reads.
struct ReadOnly {};

// A plain attribute: no key; operation 0 reads (get() gives the value, type wraps a copy with
// the wrapper's const flag); operation 128, where a setter is given, writes the value taken from
// value; everything else is not supported.
template <class V, class Get, class Set = ReadOnly>
Ptr<GenericIf> plainOp(char const* name, MoxType const* type, Op const& op, Ptr<GenericIf const> const& key,
                       Ptr<GenericIf> const& value, bool isConst, Get&& get, Set&& set = {}) {
  if (key) GenericIf::throwBadIndexAttrException(name);
  if (!type) GenericIf::throwOpNotSupportedException(name, op.opId, false);
  if (op.opId == Op::opGet) {
    V const v = get();
    return type->genericIf(static_cast<void const*>(&v), isConst);
  }
  if constexpr (!std::is_same_v<std::decay_t<Set>, ReadOnly>) {
    if (op.opId == Op::opSet) {
      if (!value) GenericIf::throwTypeException(name);
      set(V(nativeOf<V>(*value, type)));
      return nullptr;
    }
  }
  GenericIf::throwOpNotSupportedException(name, op.opId, false);
}

// The wrapper of a referenced object: a reference to a const object is handed out read-only,
// whatever the asking wrapper's flag.
template <class P>
Ptr<GenericIf> wrapReference(Ptr<P> const& p, bool isConst) {
  if constexpr (std::is_const_v<P>) {
    return MoxType::genericIf(static_cast<PtrInterface const*>(p.ptr()));
  } else {
    return MoxType::genericIf(static_cast<PtrInterface*>(p.ptr()), isConst);
  }
}

// The object a reference value names: an empty value names none.
template <class P>
Ptr<P> referenceOf(Ptr<GenericIf> const& value, MoxType const* type) {
  if (!value) return nullptr;
  return Ptr<P>(const_cast<P*>(value->template voidPtrAs<std::remove_const_t<P>>(type)));
}

// A reference attribute: no key; operation 0 reads the referenced object's wrapper; operation
// 128, where a setter is given, stores the object that value names (none for an empty value).
template <class P, class Get, class Set = ReadOnly>
Ptr<GenericIf> referenceOp(char const* name, MoxType const* type, Op const& op, Ptr<GenericIf const> const& key,
                           Ptr<GenericIf> const& value, bool isConst, Get&& get, Set&& set = {}) {
  if (key) GenericIf::throwBadIndexAttrException(name);
  if (op.opId == Op::opGet) return wrapReference(get(), isConst);
  if constexpr (!std::is_same_v<std::decay_t<Set>, ReadOnly>) {
    if (op.opId == Op::opSet) {
      set(referenceOf<P>(value, type));
      return nullptr;
    }
  }
  GenericIf::throwOpNotSupportedException(name, op.opId, false);
}

// ---- collections

// The key of a collection operation: a null key raises the type error with keyText ("name" for
// names, "mox_index" for the others); a key of another type raises its own.
template <class K>
K keyOf(Ptr<GenericIf const> const& key, char const* keyText, MoxType const* type) {
  if (!key) GenericIf::throwTypeException(keyText);
  return nativeOf<K>(*key, type);
}

// How a collection's members pass through generic access: values are copied in and out by their
// type object, and a missing value is a type error with the attribute's name.
template <class V>
struct Member {
  static Ptr<GenericIf> wrap(V const& v, MoxType const* type, bool isConst) {
    if (!type) GenericIf::throwOpNotSupportedException("value", Op::opGet, false);
    return type->genericIf(static_cast<void const*>(&v), isConst);
  }
  static V take(Ptr<GenericIf> const& value, MoxType const* type, char const* name) {
    if (!value) GenericIf::throwTypeException(name);
    if (!type) GenericIf::throwOpNotSupportedException(name, Op::opSet, false);
    return nativeOf<V>(*value, type);
  }
};

// References to objects: handed out as the object's wrapper (read only for a const reference);
// a missing value is an empty reference, which the collection's member treats by its own rules.
template <class P>
struct Member<Ptr<P>> {
  static Ptr<GenericIf> wrap(Ptr<P> const& p, MoxType const*, bool isConst) { return wrapReference(p, isConst); }
  static Ptr<P> take(Ptr<GenericIf> const& value, MoxType const* type, char const*) {
    return referenceOf<P>(value, type);
  }
};

// The parts of a keyed collection (map, ordered map, queue) that its generic operations call.
template <class K, class V>
struct Keyed {
  char const* name;      // the attribute: the text of its errors
  char const* keyText;   // what a missing key is called
  MoxType const* keyType;
  MoxType const* valueType;
};

// Operations 0 to 3, 128 and 129 on a keyed collection s of values V under keys K: lookup(k)
// reads (the member type's default when absent), set(k, v) sets or creates, del(k) removes and
// gives the removed value. Each operation looks at key and value only where it needs them.
template <class K, class V, class Storage, class Lookup, class Set, class Del>
Ptr<GenericIf> keyedOp(Keyed<K, V> const& c, Op const& op, Ptr<GenericIf const> const& key, Ptr<GenericIf> const& value,
                       bool isConst, Storage const& s, Lookup&& lookup, Set&& set, Del&& del) {
  switch (op.opId) {
    case Op::opGet: return Member<V>::wrap(lookup(keyOf<K>(key, c.keyText, c.keyType)), c.valueType, isConst);
    case Op::opCount: return genericIfOfValue(s.count(), isConst);
    case Op::opVersion: return genericIfOfValue(s.version(), isConst);
    case Op::opContains: return genericIfOfValue(s.find(keyOf<K>(key, c.keyText, c.keyType)) != nullptr, isConst);
    case Op::opSet: {
      K const k = keyOf<K>(key, c.keyText, c.keyType);
      set(k, Member<V>::take(value, c.valueType, c.name));
      return nullptr;
    }
    case Op::opDel: return Member<V>::wrap(del(keyOf<K>(key, c.keyText, c.keyType)), c.valueType, isConst);
    default: GenericIf::throwOpNotSupportedException(c.name, op.opId, false);
  }
}

// A queue: append (130, value only) and remove the first member (131), then the keyed operations.
template <class V, class Storage, class Lookup, class Set, class Del, class Enq, class Deq>
Ptr<GenericIf> queueOp(Keyed<U32, V> const& c, Op const& op, Ptr<GenericIf const> const& key, Ptr<GenericIf> const& value,
                       bool isConst, Storage const& s, Lookup&& lookup, Set&& set, Del&& del, Enq&& enq, Deq&& deq) {
  if (op.opId == Op::opEnq) {
    enq(Member<V>::take(value, c.valueType, c.name));
    return nullptr;
  }
  if (op.opId == Op::opDeq) return Member<V>::wrap(deq(), c.valueType, isConst);
  return keyedOp(c, op, key, value, isConst, s, lookup, set, del);
}

// The value stored under k, found in the storage itself; the default when absent.
template <class Storage, class K>
auto searched(Storage const& s, K const& k) {
  auto const* e = s.find(k);
  using V = std::decay_t<decltype(e->value())>;
  return e ? e->value() : V{};
}

// A set of references to const entities, keyed by the member's name: 128 takes the member alone
// (a key is refused) and hands an empty value on as a null reference; members are handed out read
// only.
template <class P, class Storage, class Lookup, class Set, class Del>
Ptr<GenericIf> referenceSetOp(char const* name, MoxType const* memberType, Op const& op, Ptr<GenericIf const> const& key,
                              Ptr<GenericIf> const& value, bool isConst, Storage const& s, Lookup&& lookup, Set&& set,
                              Del&& del) {
  MoxType const* const nameType = Builtin<Name>::_fwkType();
  switch (op.opId) {
    case Op::opGet: return wrapReference(Ptr<P const>(lookup(keyOf<Name>(key, "name", nameType))), isConst);
    case Op::opCount: return genericIfOfValue(s.count(), isConst);
    case Op::opVersion: return genericIfOfValue(s.version(), isConst);
    case Op::opContains: return genericIfOfValue(s.find(keyOf<Name>(key, "name", nameType)) != nullptr, isConst);
    case Op::opSet:
      if (key) GenericIf::throwBadIndexAttrException(name);
      set(referenceOf<P const>(value, memberType));
      return nullptr;
    case Op::opDel: return wrapReference(Ptr<P const>(del(keyOf<Name>(key, "name", nameType))), isConst);
    default: GenericIf::throwOpNotSupportedException(name, op.opId, false);
  }
}

// Child entities keyed by name: 128 finds or creates the member from an argument list in value
// (the name first, then the member's constructor arguments; a key is refused), through
// create(reader); members are handed out with the asking wrapper's const flag.
template <class Node, class Storage, class Lookup, class Create, class Del>
Ptr<GenericIf> childOp(char const* name, Op const& op, Ptr<GenericIf const> const& key, Ptr<GenericIf> const& value,
                       bool isConst, Storage const& s, Lookup&& lookup, Create&& create, Del&& del) {
  MoxType const* const nameType = Builtin<Name>::_fwkType();
  switch (op.opId) {
    case Op::opGet: return wrapReference(Ptr<Node>(lookup(keyOf<Name>(key, "name", nameType))), isConst);
    case Op::opCount: return genericIfOfValue(s.count(), isConst);
    case Op::opVersion: return genericIfOfValue(s.version(), isConst);
    case Op::opContains: return genericIfOfValue(s.find(keyOf<Name>(key, "name", nameType)) != nullptr, isConst);
    case Op::opSet: {
      if (key) GenericIf::throwBadIndexAttrException(name);
      GenericIf::List::Reader r{Ptr<GenericIf const>(value)};
      return wrapReference(Ptr<Node>(create(r)), isConst);
    }
    case Op::opDel: return wrapReference(Ptr<Node>(del(keyOf<Name>(key, "name", nameType))), isConst);
    default: GenericIf::throwOpNotSupportedException(name, op.opId, false);
  }
}

// What a secret reads as through every generic path: never the value itself.
inline String8 secretText() { return String8("***"); }

}  // namespace gen
}  // namespace Mox
