"""A callable attribute: declared here, written by hand."""

from ..names import fn_signature
from .base import Kind


class Function(Kind):
    descriptor_kind = "function"

    def declarations(self, o):
        a = self.a
        prefix = "virtual " if "virtual" in a.flags else "static " if "static" in a.flags else ""
        suffix = " override" if a.overrides is not None else ""
        o(f"  {prefix}{fn_signature(a)}{suffix};")

    def descriptor_params(self):
        return [(p.name, p.tref.registered_name()) for p in self.a.params]

    def descriptor_type(self):
        return self.a.result.registered_name() if self.a.result else ""
