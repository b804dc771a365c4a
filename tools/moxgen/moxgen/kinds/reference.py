"""A counted reference to an entity or object: a plain attribute compared by identity, dropped
without notification when the owner goes."""

from ..names import cstr
from .plain import Plain


class Reference(Plain):
    descriptor_kind = "reference"

    def release(self):
        return [f"  {self.n}_ = nullptr;"]

    # -- generic wrapper -------------------------------------------------------------------------

    def generic_op(self, o, indent):
        reference_op(o, indent, self, writable=True)


def reference_op(o, indent, k, writable):
    """A reference attribute's generic operation: read the referenced object's wrapper and, when
    writable, store the object a value names."""
    tref = k.a.tref
    pointee = ("const " if tref.wrapper == "PtrConst" else "") + tref.inner.type.qualname
    o(f"{indent}return Mox::gen::referenceOp<{pointee}>({cstr(k.n)}, {k.generic_type_object()}, op, key, value, isConst(),")
    if writable:
        o(f"{indent}    [&] {{ return e.{k.n}(); }},")
        o(f"{indent}    [&](Mox::Ptr<{pointee}> p) {{ e.{k.n}Is(p); }});")
    else:
        o(f"{indent}    [&] {{ return e.{k.n}(); }});")
