"""A constructor parameter: fixed for the object's life, so an accessor and no setter or callback."""

from ..names import cpp_type, return_type
from .base import Kind


class CtorParam(Kind):
    descriptor_kind = "ctorParam"

    def declarations(self, o):
        a = self.a
        o(f"  {return_type(a.tref)} {a.name}() const noexcept {{ return {a.name}_; }}")

    def storage(self, o):
        o(f"  {cpp_type(self.a.tref)} {self.n}_;")

    def member_initializer(self):
        return f"{self.n}_({self.n})"
