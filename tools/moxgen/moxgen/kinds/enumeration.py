"""An enumeration, top-level or nested in a value type: the C++ enum, its instance functions,
type object and text forms, and its enumerator table."""

from ..helpers import type_class, type_getter
from ..names import cstr


class Enumeration:
    def __init__(self, e):
        self.e = e

    def declaration(self, o, indent):
        e = self.e
        o(f"{indent}enum {e.name} : Mox::U32 {{")
        for x in e.enumerators:
            o(f"{indent}  {x.name} = {x.value}u,")
        o(f"{indent}}};")

    def members(self, o, prefix):
        """The instance functions and the type object: free functions, or static members of the
        value type that nests the enumeration."""
        e = self.e
        o(f"{prefix}{e.name} {e.name}Instance(Mox::U32 n);")
        o(f"{prefix}{e.name} {e.name}Instance(const Mox::String8& name);")
        o(f"{prefix}Mox::MoxType* _fwkType_{e.name}();")

    def functions(self, o):
        e = self.e
        q = e.scoped_name
        if e.outer is None:
            self.members(o, "")
        o(f"Mox::String8 stringValue({q} v);")
        o(f"std::ostream& operator<<(std::ostream& os, {q} v);")
        o(f"Mox::String8 valueToStrep({q} v);")
        o(f"{q} sequenceToValue(Mox::StrepPos& pos, Mox::StrepPos end, {q}*);")
        o()

    # -- source ----------------------------------------------------------------------------------

    def definitions(self, o, info, type_fn):
        e = self.e
        q = e.scoped_name
        inst = f"{e.outer.scoped_name}::{e.name}Instance" if e.outer else f"{e.name}Instance"
        o(f"{q} {inst}(Mox::U32 n) {{ return static_cast<{q}>(Mox::enumInstance({info}, n)); }}")
        o(f"{q} {inst}(const Mox::String8& name) {{ return static_cast<{q}>(Mox::enumInstance({info}, name)); }}")
        o(f"Mox::String8 stringValue({q} v) {{ return Mox::enumStringValue({info}, v); }}")
        o(f"std::ostream& operator<<(std::ostream& os, {q} v) {{ return os << stringValue(v); }}")
        o(f"Mox::String8 valueToStrep({q} v) {{ return Mox::enumValueToStrep({info}, v); }}")
        o(f"{q} sequenceToValue(Mox::StrepPos& pos, Mox::StrepPos end, {q}*) {{")
        o(f"  return {inst}(Mox::readString(pos, end));")
        o("}")
        type_getter(o, type_fn, info, e.unit, type_class(e))
        o()

    def enumerator_table(self, o, key):
        e = self.e
        if e.enumerators:
            o(f"constexpr Mox::EnumeratorInfo moxEnumerators_{key}[] = {{")
            for x in e.enumerators:
                o(f"    {{.name = {cstr(x.name)}, .value = {x.value}u}},")
            o("};")
