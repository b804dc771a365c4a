"""A constructor parameter: fixed for the object's life, so an accessor and no setter or callback."""

from ..names import cpp_type, cstr
from .base import Kind
from .reference import reference_op


class CtorParam(Kind):
    descriptor_kind = "ctorParam"

    def declarations(self, o):
        self.accessor(o)

    def storage(self, o):
        self.data_member(o, initializer=False)

    def member_initializer(self):
        return f"{self.n}_({self.n})"

    def visit_members(self):
        return self.visit_value(settable=False)
    # -- generic wrapper -------------------------------------------------------------------------

    def generic_op(self, o, indent):
        # Set once, at construction: read only.
        if self.a.tref.wrapper:
            reference_op(o, indent, self, writable=False)
            return
        o(f"{indent}return Mox::gen::plainOp<{cpp_type(self.a.tref)}>({cstr(self.n)}, {self.generic_type_object()}, "
          f"op, key, value, isConst(),")
        o(f"{indent}    [&] {{ return e.{self.n}(); }});")
