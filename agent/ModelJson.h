#pragma once
// The mirrored models as JSON: every entity is an object whose keys are its attribute names, in
// declaration order (a base type's attributes first), as the type's attribute visitor gives them;
// a collection is an object keyed by member name (or map key), members sorted by key. Values:
// texts and numbers as they are, enumerations by enumerator name, addresses as text, counters as
// an object of the twelve counters, a reference to another entity as that entity's name (null when
// unset), a secret as "***". A new attribute of the schema is printed with no edit here.
//
// The callers hold the activity lock while they read a model that the library is changing.

#include <algorithm>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "agent/Json.h"
#include "inventory/Inventory.h"
#include "mox/AttributeVisitor.h"
#include "platform/StateDb.h"
#include "webservice/WebServiceTypes.h"  // the responses the inventory holds, printed by name

namespace ombrix::agent {

void writeJson(JsonWriter& w, const Ombrix::VI& vi);
void writeJson(JsonWriter& w, const Ombrix::VS& vs);

// Any entity of a generated type whose values the printer knows (the two roots above are two).
template <class T>
void writeEntityJson(JsonWriter& w, const T& entity);

// One attribute of an entity: its name (empty when the id is not one of the type's printed
// attributes) and its value as compact JSON.
struct AttributeText {
  std::string name;
  std::string value;
};
template <class T>
AttributeText attributeText(const T& entity, Mox::AttributeId id);

// Attributes of T's type descriptor (with its bases') that a printer shows but the attribute
// visitor does not reach: empty when the two agree. For the completeness test.
template <class T>
std::string missingPrinters();

// -- How it is done ------------------------------------------------------------------------------

namespace internal {

void put(JsonWriter& w, bool v);
void put(JsonWriter& w, double v);
void put(JsonWriter& w, const Mox::String8& v);
void put(JsonWriter& w, const Pelnix::IpAddr& v);
void put(JsonWriter& w, const Pelnix::IpAddrWithMask& v);
void put(JsonWriter& w, const Interface::IntfStatistics& s);

template <class V>
  requires std::is_integral_v<V> && (!std::is_same_v<V, bool>)
void put(JsonWriter& w, V v) {
  if constexpr (std::is_signed_v<V>) w.value(static_cast<std::int64_t>(v));
  else w.value(static_cast<std::uint64_t>(v));
}

template <class E>
  requires std::is_enum_v<E>
void put(JsonWriter& w, E v) {
  w.value(stringValue(v).view());  // found by argument-dependent lookup, Ombrix:: or Interface::
}

// A counted reference to another entity: its name.
template <class T>
void put(JsonWriter& w, const Mox::Ptr<T>& p) {
  if (p) w.value(p->name().string().view());
  else w.null();
}

// What a printer shows: the framework's book-keeping of queues and C++ members it cannot print
// are left out.
template <class A>
inline constexpr bool kPrinted = A::kind != Mox::AttrKind::queueMetadata && A::kind != Mox::AttrKind::opaque;

template <class K>
std::string keyText(const K& k) {
  if constexpr (std::is_integral_v<K>) return std::to_string(k);
  else return k.str();
}

// A collection as an object keyed by member name or map key, sorted by key.
template <class A>
void putMembers(JsonWriter& w, const typename A::Owner& owner) {
  using Node = std::remove_cv_t<std::remove_pointer_t<decltype(A::iteratorConst(owner).ptr())>>;
  std::vector<std::pair<std::string, const Node*>> sorted;
  for (auto it = A::iteratorConst(owner); it; ++it) sorted.emplace_back(keyText(A::keyOf(*it)), it.ptr());
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  w.beginObject();
  for (const auto& [key, n] : sorted) {
    w.key(key);
    if constexpr (A::kind == Mox::AttrKind::entityCollection) writeEntityJson(w, *n);
    else put(w, n->value());
  }
  w.endObject();
}

template <class A>
void putAttribute(JsonWriter& w, const typename A::Owner& owner) {
  if constexpr (Mox::isSecret<A>) w.value(Mox::kSecretText);
  else if constexpr (Mox::isValueKind(A::kind)) put(w, A::get(owner));
  else putMembers<A>(w, owner);
}

}  // namespace internal

template <class T>
void writeEntityJson(JsonWriter& w, const T& entity) {
  w.beginObject();
  T::moxForEachAttribute([&]<class A>(A) {
    if constexpr (internal::kPrinted<A>) {
      w.key(A::name);
      internal::putAttribute<A>(w, entity);
    }
  });
  w.endObject();
}

template <class T>
AttributeText attributeText(const T& entity, Mox::AttributeId id) {
  AttributeText text;
  T::moxForEachAttribute([&]<class A>(A) {
    if constexpr (internal::kPrinted<A>) {
      if (A::id != id) return;
      JsonWriter w(-1);
      internal::putAttribute<A>(w, entity);
      text = {A::name, w.take()};
    }
  });
  return text;
}

namespace internal {
// The names of the attributes of a type (and its bases) that its descriptor says a printer shows.
std::vector<std::pair<Mox::AttributeId, std::string>> printedInDescriptor(const Mox::MoxType* type);
}  // namespace internal

template <class T>
std::string missingPrinters() {
  std::vector<Mox::AttributeId> reached;
  T::moxForEachAttribute([&]<class A>(A) {
    if constexpr (internal::kPrinted<A>) reached.push_back(A::id);
  });
  std::string missing;
  for (const auto& [id, name] : internal::printedInDescriptor(T::_fwkType())) {
    if (std::find(reached.begin(), reached.end(), id) == reached.end()) missing += (missing.empty() ? "" : " ") + name;
  }
  return missing;
}

}  // namespace ombrix::agent
