"""An attribute of a value type: a copyable member with accessor and setter, part of the value's
constructor, equality and text form. Value types have no reactors."""

from ..names import cpp_type, cstr, movable, param_type
from .base import Kind


class ValueField(Kind):

    @property
    def descriptor_kind(self):
        return "ctorParam" if self.a.kind == "ctor" else "plain"

    def id_constant(self, o):
        o(f"  static constexpr Mox::AttributeId {self.id_name} = {self.a.id};")

    def ctor_param(self):
        return f"{param_type(self.a.tref)} {self.n}"

    def declarations(self, o):
        self.accessor(o)
        o(f"  void {self.n}Is({param_type(self.a.tref)} v);")

    def storage(self, o):
        self.data_member(o)

    def range_check(self):
        a = self.a
        if "maxbytes" in a.flags:
            n = a.maxbytes
            return (f"if (v.size() > {n}) Mox::throwRangeException("
                    f"{cstr(f'{self.T}::bytes > {n} not allowed')});")
        return None

    def inline_definitions(self, o):
        a = self.a
        o(f"inline void {self.T}::{a.name}Is({param_type(a.tref)} v) {{")
        check = self.range_check()
        if check:
            o(f"  {check}")
        o(f"  {a.name}_ = {'std::move(v)' if movable(a.tref) else 'v'};")
        o("}")

    # -- source ----------------------------------------------------------------------------------

    def construct(self, o):
        n = self.n
        o(f"  {n}Is({'std::move(' + n + ')' if movable(self.a.tref) else n});")

    def read(self, o):
        """The reader constructor's clause for this attribute's key."""
        ct = cpp_type(self.a.tref)
        o(f"    if (key == {cstr(self.n)}) {{")
        o(f"      {self.n}Is(Mox::deserializeAttr<{ct}>(pos, end, {cstr(self.n)}, {ct}()));")
        o("      return true;")
        o("    }")

    def read_whole(self, o):
        """The reader of a value type that wraps one builtin: the text is the attribute's."""
        ct = cpp_type(self.a.tref)
        o(f"  {self.n}Is(Mox::deserializeAttr<{ct}>(pos, end, \"\", {ct}()));")

    def equality(self):
        return f"Mox::valueEquals({self.n}_, o.{self.n}_)"

    def text_form(self, o):
        if "secret" in self.a.flags:
            o(f"  w.attr({cstr(self.n)}, Mox::kSecretStrep);  // never the value itself")
        else:
            o(f"  w.attr({cstr(self.n)}, valueToStrep(v.{self.n}()));")

    # -- generic wrapper -------------------------------------------------------------------------

    @property
    def generic_id(self):
        # A value over one builtin has the builtin's "value" as its own (the registered id).
        if self.t.wraps:
            if self.t.wraps != "String":
                raise ValueError(f"{self.t.qualname}: a generic value over {self.t.wraps} has no value id")
            return "Mox::kStringValueAttrId"
        return str(self.a.id)

    def generic_op(self, o, indent):
        # The fields of a value are read only, except where the schema makes one `writable`: a
        # write replaces the wrapper's own copy, through the value's setter and its checks.
        a, ct = self.a, cpp_type(self.a.tref)
        get = "Mox::gen::secretText()" if "secret" in a.flags else f"value_.{self.n}()"
        o(f"{indent}return Mox::gen::plainOp<{ct}>({cstr(self.n)}, {self.generic_type_object()}, op, key, value, isConst(),")
        if "writable" in a.flags:
            o(f"{indent}    [&] {{ return {get}; }},")
            o(f"{indent}    [&]({ct} v) {{")
            o(f"{indent}      {self.T} copy = value_;")
            o(f"{indent}      copy.{self.n}Is({'std::move(v)' if movable(a.tref) else 'v'});")
            o(f"{indent}      value_ = std::move(copy);")
            o(f"{indent}    }});")
        else:
            o(f"{indent}    [&] {{ return {get}; }});")
