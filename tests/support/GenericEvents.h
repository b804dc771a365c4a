#pragma once
// Test support for generic iteration and change forwarding: the text of a builtin generic value,
// the keys of a walk, and an observer that notes a wrapper's events.

#include <string>
#include <utility>
#include <vector>

#include "mox/Activity.h"
#include "mox/GenericForward.h"
#include "mox/GenericIfBuiltin.h"

namespace MoxTest {

// A builtin generic value as text ("null" for none): numbers in decimal, texts and names as they are.
inline std::string genericText(Mox::Ptr<Mox::GenericIf const> const& g) {
  if (!g) return "null";
  Mox::MoxType const* t = g->type();
  if (t == Mox::Builtin<Mox::U32>::_fwkType()) return std::to_string(*g->voidPtrAs<Mox::U32>(t));
  if (t == Mox::Builtin<Mox::Name>::_fwkType()) return g->voidPtrAs<Mox::Name>(t)->str();
  if (t == Mox::Builtin<Mox::String8>::_fwkType()) return g->voidPtrAs<Mox::String8>(t)->str();
  return g->strRep().str();
}

inline Mox::Ptr<Mox::GenericIf const> constGeneric(Mox::Ptr<Mox::GenericIf> g) { return Mox::Ptr<Mox::GenericIf const>(g); }

// The keys of a walk from where h stands to the end.
inline std::vector<std::string> walkKeys(Mox::GenericIf::AttributeIteratorConst h) {
  std::vector<std::string> keys;
  for (; h.nonNull(); h.inc()) keys.push_back(genericText(h.key()));
  return keys;
}

// The events of the wrappers it observes, as "<id>" or "<id> <key>" with " const" for a const
// key; withRedispatches puts the activity state machine's redispatch count so far in front.
class EventLog : public Mox::GenericIf::Observer {
 public:
  using Events = std::vector<std::string>;

  void onAttribute(Mox::GenericIf&, Mox::AttributeId id) override { add(std::to_string(id)); }
  void onAttribute(Mox::GenericIf&, Mox::AttributeId id, Mox::Ptr<Mox::GenericIf const> const& key) override {
    add(std::to_string(id) + " " + genericText(key) + (key && key->isConst() ? " const" : ""));
  }
  Events take() { return std::exchange(events_, {}); }
  bool withRedispatches = false;

 private:
  void add(std::string e) {
    if (withRedispatches) e = "r" + std::to_string(Mox::ActivitySm::current()->redispatches()) + " " + e;
    events_.push_back(std::move(e));
  }
  Events events_;
};

}  // namespace MoxTest
