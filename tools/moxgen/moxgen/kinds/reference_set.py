"""refset PtrConst T: references to entities keyed by the member's name."""

from ..names import cstr, param_type
from .collection import Collection


class ReferenceSet(Collection):
    descriptor_kind = "referenceSet"
    key_cpp = "Mox::Name"
    container = "Mox::EntryHashMap"
    key_name = "name"

    def mutator_declarations(self, o):
        n, X, node, virt, v = self.n, self.X, self.node, self.virt, self.value_cpp
        vp = param_type(self.a.tref)
        o(f"  {virt}void {n}Is({vp} member);")
        o(f"  Mox::Ptr<{node}> new{X}({vp} member);")
        o(f"  {virt}{v} {n}Del(const Mox::Name& name);")
        o(f"  {virt}void {n}Notify(const Mox::Name& name, const Mox::Ptr<{node}>& entry);")
        o(f"  void {n}DelAll();")
        o(f"  {v} {n}(const Mox::Name& name) const;")

    def mutators(self, o):
        T, X, n, node, v, t, a = self.T, self.X, self.n, self.node, self.value_cpp, self.t, self.a
        vp = param_type(a.tref)

        def notify():
            for line in self.notify_key("name"):
                o(line)

        o(f"inline void {T}::{n}Is({vp} member) {{")
        o(f"  if (!member) Mox::throwNullParameter({cstr(t.qualname)}, {cstr(n)});")
        o("  const Mox::Name& name = member->name();")
        o(f"  if ({node}* e = {n}_.find(name)) {{")
        o("    if (e->value() == member) return;")
        for line in self.check_call("member", indent="    "):
            o(line)
        o("    e->valueIs(member);")
        o("  } else {")
        o(f"    new{X}(member);")
        o("  }")
        notify()
        o("}")
        o(f"inline Mox::Ptr<{T}::{node}> {T}::new{X}({vp} member) {{")
        if a.check:
            o(f"  if (!member) Mox::throwNullParameter({cstr(t.qualname)}, {cstr(n)});")
        for line in self.check_call("member"):
            o(line)
        o(f"  auto e = Mox::makePtr<{node}>(member->name(), member);")
        o(f"  {n}_.insert(e.ptr());")
        o("  return e;")
        o("}")
        o(f"inline {v} {T}::{n}Del(const Mox::Name& name) {{")
        o(f"  Mox::Ptr<{node}> e = {n}_.remove(name);")
        o(f"  if (!e) return {v}();")
        notify()
        o("  return e->value();")
        o("}")
        o(f"inline void {T}::{n}Notify(const Mox::Name& name, const Mox::Ptr<{node}>&) {{")
        notify()
        o("}")
        self.del_all(o)
        self.value_lookup(o)

    def descriptor_key(self):
        return "Mox::Name"
