#pragma once
// The generated attribute visitor, and what is the same for every type on it.
//
// T::moxForEachAttribute(v) calls v(A{}) once per data attribute of T, its bases' first, in
// declaration order; A (T::MoxAttr_x) describes one attribute at compile time: Owner, name, id,
// kind, flags, and per kind the members that reach the value (tools/moxgen/moxgen/visitor.py).
// A visitor is a template lambda that picks with `if constexpr`:
//
//   T::moxForEachAttribute([&]<class A>(A) {
//     if constexpr (Mox::isValueKind(A::kind) && !Mox::isSecret<A>) use(A::name, A::get(object));
//   });
//
// A secret attribute (a password) has no get: nothing on the visitor can read it.

#include "mox/Compare.h"
#include "mox/Type.h"

namespace Mox {

// One stored value: get(owner) reads it.
constexpr bool isValueKind(AttrKind k) {
  return k == AttrKind::plain || k == AttrKind::ctorParam || k == AttrKind::reference || k == AttrKind::opaque ||
         k == AttrKind::queueMetadata;
}

// Entries that each hold a value under a key: maps, reference sets, queues.
constexpr bool isKeyedKind(AttrKind k) {
  return k == AttrKind::stringMap || k == AttrKind::numberMap || k == AttrKind::orderedMap ||
         k == AttrKind::referenceSet || k == AttrKind::queue;
}

template <class A>
inline constexpr bool isSecret = (A::flags & kAttrSecret) != 0;

// False for every A: the condition of a static_assert in the branch no attribute should reach.
template <class>
inline constexpr bool alwaysFalse = false;

namespace internal {

// Every entry of a is in b under its key, with an equal value.
template <class A, class T>
bool entriesIn(const T& a, const T& b) {
  for (auto it = A::iteratorConst(a); it; ++it) {
    const auto* other = A::find(b, A::keyOf(*it));
    if (!other || !valueEquals(it->value(), other->value())) return false;
  }
  return true;
}

}  // namespace internal

// Whether a and b hold equal values in every data attribute: single values by the setters' change
// test (Mox::valueEquals), keyed collections as the same keys with equal values. A type with an
// attribute that cannot be compared so (child entities, a C++ type, a secret) does not compile.
template <class T>
bool attributesEqual(const T& a, const T& b) {
  bool equal = true;
  T::moxForEachAttribute([&]<class A>(A) {
    static_assert(!isSecret<A>, "a secret attribute is never read through the visitor");
    static_assert(A::kind != AttrKind::opaque && A::kind != AttrKind::entityCollection,
                  "attributesEqual compares values and keyed collections only");
    if (!equal) return;
    if constexpr (isValueKind(A::kind)) {
      equal = valueEquals(A::get(a), A::get(b));
    } else if constexpr (isKeyedKind(A::kind)) {
      equal = internal::entriesIn<A>(a, b) && internal::entriesIn<A>(b, a);
    } else {
      static_assert(alwaysFalse<A>, "an attribute kind the comparison does not know");
    }
  });
  return equal;
}

}  // namespace Mox
