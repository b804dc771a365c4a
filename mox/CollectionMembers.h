#pragma once
// The work of the collection members that moxgen writes, the same for every owner: lookup,
// change-only insertion with the hand-written check, deletion and the notification that follows.
// A generated member forwards here with its storage, whom to tell (an entity's reactors through
// the attribute's id and key callback, nobody for a plain object) and its check.

#include <type_traits>

#include "mox/Compare.h"
#include "mox/Generated.h"
#include "mox/ListRaw.h"
#include "mox/Notify.h"
#include "mox/Ptr.h"
#include "mox/StableIter.h"

namespace Mox {

// Tells the reactors on list of a change under key: (r.*kCallback)(key) for each, with the
// attribute's id for a failing callback.
template <class Reactor, class KeyParam, AttributeId kId, void (Reactor::*kCallback)(KeyParam)>
class KeyReactors {
 public:
  explicit KeyReactors(const ListRaw& list) noexcept : list_(list) {}
  void operator()(KeyParam key) const {
    notify<Reactor>(list_, kId, [&](Reactor& r) { (r.*kCallback)(key); });
  }

 private:
  const ListRaw& list_;
};

// Tells the reactors on list of a change of an attribute without a key: (r.*kCallback)() for
// each, also when nothing changed.
template <class Reactor, AttributeId kId, void (Reactor::*kCallback)()>
class AttrReactors {
 public:
  explicit AttrReactors(const ListRaw& list) noexcept : list_(list) {}
  void operator()() const {
    notify<Reactor>(list_, kId, [&](Reactor& r) { (r.*kCallback)(); });
  }

 private:
  const ListRaw& list_;
};

// A plain object has no reactors: its mutators tell nobody.
struct NoReactors {
  template <class... K>
  void operator()(const K&...) const noexcept {}
};

// A mutator without a hand-written check.
struct NoCheck {
  template <class... A>
  void operator()(const A&...) const noexcept {}
};

// The value under key, or the value type's default.
template <class Storage, class K>
auto entryValue(const Storage& s, const K& key) {
  using V = typename Storage::NodeType::ValueType;
  const auto* e = s.find(key);
  return e ? e->value() : V();
}

// Removes the entry under key and tells of it; returns its value, or the default when there was
// none (and tells nobody).
template <class Storage, class Tell, class K>
auto entryDel(Storage& s, const Tell& tell, const K& key) {
  using V = typename Storage::NodeType::ValueType;
  Ptr<typename Storage::NodeType> e = s.remove(key);
  if (!e) return V();
  tell(key);
  return e->value();
}

// Empties the collection: each member is removed, then the owner's notification step kNotify (its
// xNotify) runs for it with its key, in collection order. The walk is the owner's deleting
// iterator, which counts the owner: a reactor may drop the last other reference to it mid-walk.
template <auto kNotify, class Storage, class Owner>
void deleteAllNotify(Storage& s, Owner& owner) {
  internal::OwnerIter<Storage, Owner, kNotify> walk(owner);
  s.deleteAll([&](const Ptr<typename Storage::NodeType>& m) { walk.deleteNotify(m); });
}

// ---- keyed maps: map String -> V, map U32 -> Ptr T, ordered String -> V

// A new entry under key, checked first, without telling anyone.
template <class Storage, class Check, class K, class V>
Ptr<typename Storage::NodeType> mapNew(Storage& s, const Check& check, const K& key, const V& value) {
  check(key, value);
  auto e = makePtr<typename Storage::NodeType>(key, value);
  s.insert(e.ptr());
  return e;
}

// Stores value under key when it differs from the present one, and tells. With kNullDeletes (a
// map of references) a null value deletes the entry instead, and adds none.
template <bool kNullDeletes, class Storage, class Tell, class Check, class K, class V>
void mapIs(Storage& s, const Tell& tell, const Check& check, const K& key, const V& value) {
  if (auto* e = s.find(key)) {
    if (valueEquals(e->value(), value)) return;
    if constexpr (kNullDeletes) {
      if (!value) {
        s.remove(key);
        tell(key);
        return;
      }
    }
    check(key, value);
    e->valueIs(value);
  } else {
    if constexpr (kNullDeletes) {
      if (!value) return;
    }
    mapNew(s, check, key, value);
  }
  tell(key);
}

// ---- reference sets: refset PtrConst T, keyed by the member's name

// A new entry for member, checked first, without telling anyone. A check needs a member to
// look at, so a null one is refused before it.
template <class Storage, class Check, class P>
Ptr<typename Storage::NodeType> refNew(Storage& s, const Check& check, const char* typeName,
                                       const char* attr, const P& member) {
  if constexpr (!std::is_same_v<Check, NoCheck>) {
    if (!member) throwNullParameter(typeName, attr);
  }
  check(member);
  auto e = makePtr<typename Storage::NodeType>(member->name(), member);
  s.insert(e.ptr());
  return e;
}

// Stores member under its name unless that very member is there, and tells; null is refused.
template <class Storage, class Tell, class Check, class P>
void refIs(Storage& s, const Tell& tell, const Check& check, const char* typeName, const char* attr,
           const P& member) {
  if (!member) throwNullParameter(typeName, attr);
  const Name& name = member->name();
  if (auto* e = s.find(name)) {
    if (e->value() == member) return;
    check(member);
    e->valueIs(member);
  } else {
    refNew(s, check, typeName, attr, member);
  }
  tell(name);
}

// ---- entity collections: collection T, children keyed by name

// Removes the child named name: it forgets its parent, then the reactors hear of it.
template <class Storage, class Tell>
Ptr<typename Storage::NodeType> childDel(Storage& s, const Tell& tell, const Name& name) {
  Ptr<typename Storage::NodeType> m = s.remove(name);
  if (!m) return m;
  m->parentIs(nullptr);
  tell(name);
  return m;
}

// A child that has just left the collection: it forgets its parent, then the reactors hear of it.
template <class Tell, class P>
void childNotify(const Tell& tell, const Name& name, const P& member) {
  member->parentIs(nullptr);
  tell(name);
}

// Adds a new child built by make, under the attribute id, without telling anyone.
template <class Storage, class Owner, class Make>
Ptr<typename Storage::NodeType> childNew(Storage& s, Owner* owner, AttributeId id, const Make& make) {
  Ptr<typename Storage::NodeType> m = make();
  m->parentAttrIdIs(id);
  s.insert(m.ptr());
  m->parentIs(owner);
  return m;
}

// Find-or-create: the child named name after same(child) has refused other constructor
// arguments, or a new one from create() of which the reactors hear.
template <class Storage, class Tell, class Same, class Create>
Ptr<typename Storage::NodeType> childIs(Storage& s, const Tell& tell, const Name& name, const Same& same,
                                        const Create& create) {
  using Node = typename Storage::NodeType;
  if (Node* m = s.find(name)) {
    same(*m);
    return Ptr<Node>(m);
  }
  Ptr<Node> m = create();
  if (!m) throwNullValidPtr();
  tell(name);
  return m;
}

// ---- queues: queue V, entries under a rising U32 index (a LinkQueue)

// A new entry at index, checked first, without telling anyone; the queue refuses an index it
// cannot place, and then nothing is added.
template <class Storage, class Check, class V>
Ptr<typename Storage::NodeType> queueNew(Storage& s, const Check& check, U32 index, const V& value) {
  check(value);
  auto e = makePtr<typename Storage::NodeType>(index, value);
  s.setAt(e.ptr());
  return e;
}

// Appends value under the index the queue gives out next, and tells.
template <class Storage, class Tell, class Check, class V>
void queueEnq(Storage& s, const Tell& tell, const Check& check, const V& value) {
  check(value);
  const U32 index = s.enqueueIndex();
  s.setAt(makePtr<typename Storage::NodeType>(index, value).ptr());
  tell(index);
}

// Takes the head off and tells of its index; the default, telling nobody, when empty.
template <class Storage, class Tell>
auto queueDeq(Storage& s, const Tell& tell) {
  using V = typename Storage::NodeType::ValueType;
  Ptr<typename Storage::NodeType> e = s.removeHead();
  if (!e) return V();
  tell(e->index());
  return e->value();
}

// Stores value at index, and tells. An entry there keeps an equal value silently only while the
// queue holds more entries than the index; an absent index gets a new entry.
template <class Storage, class Tell, class Check, class V>
void queueIs(Storage& s, const Tell& tell, const Check& check, U32 index, const V& value) {
  if (auto* e = s.find(index)) {
    if (s.count() > index && valueEquals(e->value(), value)) return;
    check(value);
    e->valueIs(value);
  } else {
    queueNew(s, check, index, value);
  }
  tell(index);
}

// Stores the {head, next} pair and tells, also when it is unchanged.
template <class Storage, class Tell>
void queueMetadataIs(Storage& s, const Tell& tell, const typename Storage::Metadata& metadata) {
  s.metadataIs(metadata);
  tell();
}

}  // namespace Mox
