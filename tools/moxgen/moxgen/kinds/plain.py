"""A data attribute: accessor, change-only setter that notifies, member with its default."""

from ..names import cpp_type, cstr, movable, param_type
from .base import Kind


class Plain(Kind):
    descriptor_kind = "plain"
    # Setters skip a value equal to the current one; an opaque C++ type cannot be compared.
    compares = True

    def declarations(self, o):
        self.accessor(o)
        o(f"  {self.virt}void {self.n}Is({param_type(self.a.tref)} v);")
        if "indexed" in self.a.flags:
            self.index_declarations(o)

    def storage(self, o):
        self.data_member(o)
        if "indexed" in self.a.flags:
            o("  // The live instances by value: made on first use and never destroyed (mox/ValueIndex.h).")
            o(f"  static Mox::ValueIndex& {self.index_name}() {{")
            o("    static Mox::ValueIndex& index = *new Mox::ValueIndex;")
            o("    return index;")
            o("  }")

    def callbacks(self, o):
        if "noid" not in self.a.flags:
            o(f"  virtual void {self.callback}() {{}}")

    def inline_definitions(self, o):
        a = self.a
        if "handsetter" in a.flags:
            return
        o(f"inline void {self.T}::{a.name}Is({param_type(a.tref)} v) {{")
        if self.compares:
            o(f"  if (Mox::valueEquals({a.name}_, v)) return;")
        for line in self.check_call("v"):
            o(line)
        if "indexed" in a.flags:
            o(f"  {self.index_name}().store(this, {a.name}_, std::move(v));")
        else:
            o(f"  {a.name}_ = {'std::move(v)' if movable(a.tref) else 'v'};")
        for line in self.notify(f"{self.callback}()"):
            o(line)
        o("}")

    def visit_members(self):
        return None if "noid" in self.a.flags else self.visit_value(settable=True)

    # -- reverse index (flag indexed, mox/ValueIndex.h) ------------------------------------------

    @property
    def index_name(self):
        return f"mox{self.X}Index"

    def index_declarations(self, o):
        """The lookup of the live instances by value; the index itself is private (storage)."""
        T, n = self.T, self.n
        o(f"  // The live {T}s whose {n} is value, each to visit(const {T}&) under the index's lock, in no")
        o(f"  // particular order (mox/ValueIndex.h); visit must not change the {n} of a {T} nor destroy one.")
        o("  template <class F>")
        o(f"  static void moxForEachWith{self.X}(std::string_view value, F&& visit) {{")
        o(f"    {self.index_name}().forEachCandidate(value, [&](const void* p) {{")
        o(f"      const {T}& e = *static_cast<const {T}*>(p);")
        o(f"      if (e.{n}_.view() == value) visit(e);")
        o("    });")
        o("  }")

    def release(self):
        if "indexed" in self.a.flags:
            return [f"  {self.index_name}().remove(this, {self.n}_);"]
        return []

    # -- generic wrapper -------------------------------------------------------------------------

    def generic_get(self, target):
        """The value a generic read hands out; a secret reads as "***"."""
        if "secret" in self.a.flags:
            return "Mox::gen::secretText()"
        return f"{target}.{self.n}()"

    def generic_op(self, o, indent):
        a = self.a
        ct = cpp_type(a.tref)
        o(f"{indent}return Mox::gen::plainOp<{ct}>({cstr(self.n)}, {self.generic_type_object()}, op, key, value, isConst(),")
        o(f"{indent}    [&] {{ return {self.generic_get('e')}; }},")
        o(f"{indent}    [&]({ct} v) {{ e.{self.n}Is({'std::move(v)' if movable(a.tref) else 'v'}); }});")

    # -- change forwarding -----------------------------------------------------------------------

    @property
    def forwards(self):
        """An entity's data attribute with a callback forwards each change as an event."""
        return self.entity and "noid" not in self.a.flags

    def forward_callbacks(self, o):
        o(f"    void {self.callback}() override {{")
        o(f"      if (auto* w = owner()) w->moxForward{self.X}();")
        o("    }")

    def forward_handlers(self, o):
        o(f"  void moxForward{self.X}() {{ {self.forward_call}(*this, {self.t.qualname}::{self.id_name}); }}")

    # The handler's work: the event, after the change hook.
    forward_call = "Mox::fwd::forwardScalar"

    def forward_delivery_case(self, o, indent):
        o(f"{indent}case {self.t.qualname}::{self.id_name}: moxForward{self.X}(); return true;")
