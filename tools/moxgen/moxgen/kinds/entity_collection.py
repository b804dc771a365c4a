"""Child entities keyed by name: xIs creates or returns a child (refusing other constructor
arguments), the child knows its parent and leaves with notification when the owner goes."""

from .. import registry as reg
from ..helpers import NameParam, read_param
from ..names import cstr, param_type, strep
from .collection import Collection


class EntityCollection(Collection):
    descriptor_kind = "entityCollection"
    key_cpp = "Mox::Name"
    container = "Mox::EntityHashMap"
    entry_key = "name"

    def registration(self, o):
        reg.member_collection_route(o, self, self.descriptor_params())

    @property
    def node(self):
        return self.a.tref.type.qualname

    def entry_class(self, o):
        pass  # the member entity is the node

    def iterator_alias(self, o):
        pass

    @property
    def member_params(self):
        return self.a.tref.type.all_ctor_params()

    def mutator_declarations(self, o):
        n, X, node, virt = self.n, self.X, self.node, self.virt
        extra = "".join(f", {param_type(p.tref)} {p.name}" for p in self.member_params)
        o(f"  Mox::Ptr<{node}> {n}Is(const Mox::Name& name{extra});")
        o(f"  Mox::Ptr<{node}> new{X}(const Mox::Name& name{extra});")
        o(f"  {virt}Mox::Ptr<{node}> {n}Del(const Mox::Name& name);")
        o(f"  {virt}void {n}Notify(const Mox::Name& name, const Mox::Ptr<{node}>& member);")
        o(f"  void {n}DelAll();")
        o(f"  Mox::Ptr<{node}> {n}(const Mox::Name& name);")
        o(f"  Mox::Ptr<const {node}> {n}(const Mox::Name& name) const;")

    def mutators(self, o):
        T, X, n, node = self.T, self.X, self.n, self.node
        cparams = self.member_params
        extra = "".join(f", {param_type(p.tref)} {p.name}" for p in cparams)
        args = "".join(f", {p.name}" for p in cparams)
        tell = self.tell
        o(f"inline Mox::Ptr<{node}> {T}::{n}Is(const Mox::Name& name{extra}) {{")
        if cparams:
            # A child of that name with other constructor arguments is refused.
            o(f"  auto same = [&](const {node}& m) {{")
            for p in cparams:
                given, current = p.name, f"m.{p.name}()"
                o(f"    if (!Mox::valueEquals({current}, {given})) {{")
                o(f"      using Mox::valueToStrep;")
                o(f"      Mox::throwReinstantiation(name, {cstr(p.name)}, {strep(p.tref, given)}, "
                  f"{strep(p.tref, current)});")
                o("    }")
            o("  };")
            same = "same"
        else:
            same = f"[](const {node}&) {{}}"
        o(f"  return Mox::childIs({n}_, {tell}, name, {same}, [&] {{ return new{X}(name{args}); }});")
        o("}")
        o(f"inline Mox::Ptr<{node}> {T}::new{X}(const Mox::Name& name{extra}) {{")
        o(f"  return Mox::childNew({n}_, this, {self.id_name}, "
          f"[&] {{ return Mox::Ptr<{node}>::adopt(new {node}(name{args})); }});")
        o("}")
        self.forward(o, f"Mox::Ptr<{node}> {T}::{n}Del(const Mox::Name& name)",
                     f"return Mox::childDel({n}_, {tell}, name)")
        self.forward(o, f"void {T}::{n}Notify(const Mox::Name& name, const Mox::Ptr<{node}>& member)",
                     f"Mox::childNotify({tell}, name, member)")
        self.del_all(o)
        o(f"inline Mox::Ptr<{node}> {T}::{n}(const Mox::Name& name) {{ return Mox::Ptr<{node}>({n}_.find(name)); }}")
        o(f"inline Mox::Ptr<const {node}> {T}::{n}(const Mox::Name& name) const {{")
        o(f"  return Mox::Ptr<const {node}>({n}_.find(name));")
        o("}")

    def destroy_children(self):
        return [f"  {self.n}DelAll();"]

    def release(self):
        return []

    def descriptor_params(self):
        return [("name", "Mox::Name")] + [(p.name, p.tref.registered_name()) for p in self.member_params]

    def descriptor_key(self):
        return "Mox::Name"

    def iteration_binding(self):
        # The member entities: keyed by their names, each handed out as its own wrapper.
        return "NameKey", "MemberElement", None
    # -- generic wrapper -------------------------------------------------------------------------

    def generic_lookup(self):
        if "search" in self.a.flags:
            return f"Mox::Ptr<{self.node}>(e.{self.n}_.find(k))"
        return f"e.{self.n}(k)"

    def generic_op(self, o, indent):
        n = self.n
        o(f"{indent}return Mox::gen::childOp<{self.node}>({cstr(n)}, op, key, value, isConst(), e.{n}_,")
        o(f"{indent}    [&](const Mox::Name& k) {{ return {self.generic_lookup()}; }},")
        o(f"{indent}    [&](Mox::GenericIf::List::Reader& r) {{")
        args = []
        for i, p in enumerate([NameParam()] + list(self.member_params)):
            o(f"{indent}      {read_param(p, f'a{i}').strip()}")
            args.append(f"a{i}")
        o(f"{indent}      r.done({cstr(n)});")
        o(f"{indent}      return e.{n}Is({', '.join(args)});")
        o(f"{indent}    }},")
        o(f"{indent}    [&](const Mox::Name& k) {{ return e.{n}Del(k); }});")
