#include "agent/Watch.h"

#include <map>
#include <unordered_map>

#include "agent/Json.h"
#include "mox/Exception.h"
#include "mox/GenericForward.h"
#include "mox/GenericIfBuiltin.h"
#include "mox/Type.h"

namespace ombrix::agent {

using namespace Ombrix;
using Mox::AttributeId;
using Mox::GenericIf;
using Mox::Ptr;

namespace {

std::string named(const Mox::String8& name, const Mox::Name& ref) {
  if (name.empty()) return ref.str();
  return name.str() + " (" + ref.str() + ")";
}

bool isRoot(const Mox::Entity* e) { return dynamic_cast<const VI*>(e) || dynamic_cast<const VS*>(e); }

// The entity's own part of its path.
std::string leafPath(const Mox::Entity& e) {
  if (dynamic_cast<const VI*>(&e)) return "inventory";
  if (dynamic_cast<const VS*>(&e)) return "vShield";
  if (auto h = dynamic_cast<const EsxHost*>(&e)) return "host " + named(h->hostName(), h->name());
  if (auto v = dynamic_cast<const Vm*>(&e)) return "vm " + named(v->vmName(), v->name());
  if (dynamic_cast<const Vnic*>(&e)) return "nic " + e.name().str();
  if (dynamic_cast<const Pnic*>(&e)) return "pnic " + e.name().str();
  if (auto g = dynamic_cast<const PortGroup*>(&e)) return "port group " + named(g->pgName(), g->name());
  if (auto d = dynamic_cast<const DVS*>(&e)) return "switch " + named(d->dvsName(), d->name());
  if (dynamic_cast<const IntfToEsxMap*>(&e)) return "interface " + e.name().str();
  if (auto s = dynamic_cast<const VxlanSegment*>(&e)) return "segment " + named(s->displayName(), s->name());
  if (auto s = dynamic_cast<const NetworkScope*>(&e)) return "network scope " + named(s->displayName(), s->name());
  if (auto r = dynamic_cast<const VniRange*>(&e)) return "VNI range " + named(r->displayName(), r->name());
  if (auto r = dynamic_cast<const MulticastAddrRange*>(&e)) {
    return "multicast range " + named(r->displayName(), r->name());
  }
  if (auto c = dynamic_cast<const Cluster*>(&e)) return "cluster " + named(c->displayName(), c->name());
  return e.name().str();
}

// The path of a member of owner's collections: the owner's path unless the owner is a root.
std::string memberPath(const Mox::Entity& owner, const Mox::Entity& member) {
  if (isRoot(&owner)) return leafPath(member);
  return entityPath(owner) + " " + leafPath(member);
}

// Book-keeping of the mark-and-sweep refresh and of the update loop, not a change of what is
// mirrored (the schema marks it): the flags every refresh sets and clears, and the set of VMs
// that ever changed.
bool isBookkeeping(const Mox::AttrInfo& a) { return (a.flags & Mox::kAttrBookkeeping) != 0; }

// The descriptor row of attribute id of t or of one of its bases; null when none has it.
const Mox::AttrInfo* attrInfo(const Mox::MoxType* t, AttributeId id) {
  for (const Mox::Type* d = t ? t->descriptor() : nullptr; d; d = d->base()) {
    if (const Mox::AttrInfo* a = d->attr(id)) return a;
  }
  return nullptr;
}

template <class T>
const T* valueAs(const GenericIf& g) {
  const Mox::MoxType* t = Mox::Builtin<T>::_fwkType();
  return g.type() == t ? g.voidPtrAs<T>(t) : nullptr;
}

const Mox::Entity* entityOf(const GenericIf& g) {
  const Mox::MoxType* t = g.type();
  if (!t || !t->isA(Mox::Entity::_fwkType())) return nullptr;
  return g.voidPtrAs<Mox::Entity>(Mox::Entity::_fwkType());
}

// A generic value as JSON: texts and numbers as they are, a reference to an entity as its name, a
// value type as an object of its fields, anything else (enumerations, addresses) as its text form.
void putValue(JsonWriter& w, const Ptr<GenericIf const>& g) {
  if (!g) {
    w.null();
    return;
  }
  if (auto v = valueAs<bool>(*g)) return w.value(*v);
  if (auto v = valueAs<Mox::U8>(*g)) return w.value(static_cast<std::uint64_t>(*v));
  if (auto v = valueAs<Mox::U16>(*g)) return w.value(static_cast<std::uint64_t>(*v));
  if (auto v = valueAs<Mox::U32>(*g)) return w.value(static_cast<std::uint64_t>(*v));
  if (auto v = valueAs<double>(*g)) return w.value(*v);
  if (auto v = valueAs<Mox::String8>(*g)) return w.value(v->view());
  if (auto v = valueAs<Mox::Name>(*g)) return w.value(v->view());
  if (const Mox::Entity* e = entityOf(*g)) return w.value(e->name().view());
  const Mox::Type* d = g->type() ? g->type()->descriptor() : nullptr;
  if (d && d->kind() == Mox::TypeKind::value && d->info().attrCount > 0) {
    auto* value = const_cast<GenericIf*>(g.ptr());
    w.beginObject();
    for (Mox::U32 i = 0; i < d->info().attrCount; ++i) {
      const Mox::AttrInfo& a = d->info().attrs[i];
      w.key(a.name);
      if (a.flags & Mox::kAttrSecret) w.value(Mox::kSecretText);
      else putValue(w, value->attributeOp({a.id, GenericIf::AttributeOp::opGet}, nullptr, nullptr));
    }
    w.endObject();
    return;
  }
  std::string text = g->strRep().str();
  if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') text = text.substr(1, text.size() - 2);
  w.value(text);
}

std::string json(const Ptr<GenericIf const>& g) {
  JsonWriter w(-1);
  putValue(w, g);
  return w.take();
}

// What a change line shows after "<entity> <attribute>": ": " and the value read, as JSON, or,
// where the wrapper refuses to hand the value out, " changed", so that the change is still seen.
template <class Read>
std::string shown(Read&& read) {
  try {
    return ": " + json(read());
  } catch (const Mox::Exception&) {
    return " changed";
  }
}

bool isEntityCollection(const Mox::AttrInfo& a) { return a.kind == Mox::AttrKind::entityCollection; }

bool isCollection(const Mox::AttrInfo& a) {
  switch (a.kind) {
    case Mox::AttrKind::entityCollection:
    case Mox::AttrKind::stringMap:
    case Mox::AttrKind::numberMap:
    case Mox::AttrKind::orderedMap:
    case Mox::AttrKind::referenceSet:
    case Mox::AttrKind::queue: return true;
    default: return false;
  }
}

}  // namespace

std::string entityPath(const Mox::Entity& e) {
  const Mox::Entity* parent = e.parent();
  if (!parent || isRoot(parent)) return leafPath(e);
  return entityPath(*parent) + " " + leafPath(e);
}

// One generic observer for every watched entity: each entity has a read-only wrapper whose events
// come here, and the wrappers of the members of its entity collections, made the moment a member
// is announced, so nothing is missed.
struct ChangeWatch::Roots : GenericIf::Observer {
  struct Node {
    Ptr<GenericIf> wrapper;
    // Members by collection id and name.
    std::map<AttributeId, std::map<std::string, std::unique_ptr<Node>>> members;
  };

  explicit Roots(ChangeWatch* w) : watch(w) {}
  ~Roots() override {
    for (auto& [g, n] : nodes) n->wrapper->observerIs(nullptr);
  }

  ChangeWatch* watch;
  std::vector<std::unique_ptr<Node>> roots;
  // Where each wrapper's events go.
  std::unordered_map<const GenericIf*, Node*> nodes;

  std::unique_ptr<Node> attach(Ptr<GenericIf> g) {
    auto n = std::make_unique<Node>();
    n->wrapper = std::move(g);
    nodes[n->wrapper.ptr()] = n.get();
    n->wrapper->observerIs(this);
    // The members it already has.
    const Mox::Type* d = n->wrapper->type() ? n->wrapper->type()->descriptor() : nullptr;
    for (; d; d = d->base()) {
      for (Mox::U32 i = 0; i < d->info().attrCount; ++i) {
        const Mox::AttrInfo& a = d->info().attrs[i];
        if (!isEntityCollection(a)) continue;
        for (auto it = n->wrapper->attributeIteratorConst(a.id); it.nonNull(); it.inc()) {
          Ptr<GenericIf const> m = it.obj();
          if (const Mox::Entity* e = m ? entityOf(*m) : nullptr) {
            n->members[a.id][e->name().str()] = attach(Ptr<GenericIf>(const_cast<GenericIf*>(m.ptr())));
          }
        }
      }
    }
    return n;
  }

  void detach(Node& n) {
    for (auto& [id, byName] : n.members) {
      for (auto& [name, m] : byName) detach(*m);
    }
    nodes.erase(n.wrapper.ptr());
    n.wrapper->observerIs(nullptr);
  }

  const Mox::Entity* entity(GenericIf& g) const { return entityOf(g); }

  void onAttribute(GenericIf& source, AttributeId id) override {
    auto it = nodes.find(&source);
    if (it == nodes.end()) return;
    const Mox::AttrInfo* a = attrInfo(source.type(), id);
    if (!a || isBookkeeping(*a)) return;
    if (isEntityCollection(*a)) return resync(*it->second, *a);
    if (!watch->printing()) return;
    const Mox::Entity* e = entity(source);
    if (!e) return;
    if (isCollection(*a)) return watch->line(entityPath(*e) + " " + a->name + " changed");
    std::string value = (a->flags & Mox::kAttrSecret)
                            ? ": " + JsonWriter::quote(Mox::kSecretText)
                            : shown([&] { return source.attributeOp({id, GenericIf::AttributeOp::opGet}, nullptr, nullptr); });
    watch->line(entityPath(*e) + " " + a->name + value);
  }

  void onAttribute(GenericIf& source, AttributeId id, Ptr<GenericIf const> const& key) override {
    auto it = nodes.find(&source);
    if (it == nodes.end() || !key) return;
    const Mox::AttrInfo* a = attrInfo(source.type(), id);
    if (!a || isBookkeeping(*a)) return;
    if (isEntityCollection(*a)) {
      return member(*it->second, *a, key, source.attributeIteratorKeyConst(id, key).obj());
    }
    if (!watch->printing()) return;
    const Mox::Entity* e = entity(source);
    if (!e) return;
    bool removed = false;
    std::string value = shown([&] {
      GenericIf::AttributeIteratorConst at = source.attributeIteratorKeyConst(id, key);
      removed = !at.nonNull();
      return at.obj();
    });
    watch->line(entityPath(*e) + " " + a->name + "[" + json(key) + "]" + (removed ? std::string(" removed") : value));
  }

  // Member `key` of collection a of node's entity was added or removed; current is what the
  // collection holds now.
  void member(Node& node, const Mox::AttrInfo& a, const Ptr<GenericIf const>& key,
              const Ptr<GenericIf const>& current) {
    const Mox::Entity* owner = entity(*node.wrapper);
    auto& byName = node.members[a.id];
    const Mox::Name* name = key->voidPtrAs<Mox::Name>(Mox::Builtin<Mox::Name>::_fwkType());
    auto known = byName.find(name->str());
    const Mox::Entity* now = current ? entityOf(*current) : nullptr;
    if (now) {
      if (known != byName.end() && entity(*known->second->wrapper) == now) return;
      if (known != byName.end()) detach(*known->second);
      byName[name->str()] = attach(Ptr<GenericIf>(const_cast<GenericIf*>(current.ptr())));
      if (watch->printing() && owner) watch->line("added " + memberPath(*owner, *now));
      return;
    }
    if (known == byName.end()) return;
    std::unique_ptr<Node> gone = std::move(known->second);
    byName.erase(known);
    const Mox::Entity* e = entity(*gone->wrapper);
    if (watch->printing() && owner) watch->line("removed " + (e ? memberPath(*owner, *e) : name->str()));
    detach(*gone);
  }

  // Changes of collection a that came as one: every member is compared with what is known.
  void resync(Node& node, const Mox::AttrInfo& a) {
    std::map<std::string, Ptr<GenericIf const>> now;
    for (auto it = node.wrapper->attributeIteratorConst(a.id); it.nonNull(); it.inc()) {
      Ptr<GenericIf const> m = it.obj();
      if (const Mox::Entity* e = m ? entityOf(*m) : nullptr) now[e->name().str()] = m;
    }
    std::vector<std::string> gone;
    for (auto& [name, n] : node.members[a.id]) {
      if (!now.count(name)) gone.push_back(name);
    }
    for (const auto& name : gone) {
      member(node, a, Ptr<GenericIf const>(Mox::genericIfOfValue(Mox::Name(name), true)), nullptr);
    }
    for (const auto& [name, m] : now) {
      member(node, a, Ptr<GenericIf const>(Mox::genericIfOfValue(Mox::Name(name), true)), m);
    }
  }
};

ChangeWatch::ChangeWatch(Sink sink) : sink_(std::move(sink)), roots_(std::make_unique<Roots>(this)) {}

ChangeWatch::~ChangeWatch() = default;

void ChangeWatch::watch(const Ptr<Mox::Entity>& root) {
  roots_->roots.push_back(roots_->attach(Mox::MoxType::genericIf(static_cast<const Mox::PtrInterface*>(root.ptr()))));
}

void ChangeWatch::line(const std::string& text) const {
  if (sink_) sink_(text);
}

}  // namespace ombrix::agent
