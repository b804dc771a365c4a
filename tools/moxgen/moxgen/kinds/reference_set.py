"""refset PtrConst T: references to entities keyed by the member's name."""

from .. import registry as reg
from ..names import cstr, param_type
from .collection import Collection


class ReferenceSet(Collection):
    descriptor_kind = "referenceSet"
    key_cpp = "Mox::Name"
    container = "Mox::EntryHashMap"
    key_name = "name"

    def registration(self, o):
        # Members are keyed by their own name: the member-collection route.
        reg.member_collection_route(o, self)

    def mutator_declarations(self, o):
        n, X, node, virt = self.n, self.X, self.node, self.virt
        vp = param_type(self.a.tref)
        o(f"  {virt}void {n}Is({vp} member);")
        o(f"  Mox::Ptr<{node}> new{X}({vp} member);")
        self.keyed_declarations(o)

    def mutators(self, o):
        T, X, n, node, t, a = self.T, self.X, self.n, self.node, self.t, self.a
        vp = param_type(a.tref)
        names = f"{cstr(t.qualname)}, {cstr(n)}"
        self.forward(o, f"void {T}::{n}Is({vp} member)",
                     f"Mox::refIs({n}_, {self.tell}, {self.checker}, {names}, member)")
        self.forward(o, f"Mox::Ptr<{T}::{node}> {T}::new{X}({vp} member)",
                     f"return Mox::refNew({n}_, {self.checker}, {names}, member)")
        self.keyed_definitions(o)

    def descriptor_key(self):
        return "Mox::Name"

    # -- generic wrapper -------------------------------------------------------------------------

    def generic_op(self, o, indent):
        n, P = self.n, self.a.tref.inner.type.qualname
        o(f"{indent}return Mox::gen::referenceSetOp<{P}>({cstr(n)}, {self.generic_type_object()}, op, key, value, "
          f"isConst(), e.{n}_,")
        o(f"{indent}    [&](const Mox::Name& k) {{ return e.{n}(k); }},")
        o(f"{indent}    [&](Mox::Ptr<const {P}> m) {{ e.{n}Is(m); }},")
        o(f"{indent}    [&](const Mox::Name& k) {{ return e.{n}Del(k); }});")
