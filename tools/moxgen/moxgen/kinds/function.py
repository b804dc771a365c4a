"""A callable attribute: declared here, written by hand."""

from .. import registration as reg
from ..names import fn_signature
from .base import Kind


class Function(Kind):
    descriptor_kind = "function"

    def declarations(self, o):
        a = self.a
        prefix = "virtual " if "virtual" in a.flags else "static " if "static" in a.flags else ""
        suffix = " override" if a.overrides is not None else ""
        o(f"  {prefix}{fn_signature(a)}{suffix};")

    def reg_value(self):
        return reg.type_object(self.a.result)

    def registration(self, o):
        # An argument needs the function route; the plain route has no place for it.
        if self.a.params:
            reg.function_route(o, self)
        else:
            reg.plain_route(o, self)

    def descriptor_params(self):
        return [(p.name, p.tref.registered_name()) for p in self.a.params]

    def descriptor_type(self):
        return self.a.result.registered_name() if self.a.result else ""

    # -- generic wrapper -------------------------------------------------------------------------

    def generic_op(self, o, indent):
        # STUB, to be replaced by generic invocation: until then a call is not supported.
        super().generic_op(o, indent)
