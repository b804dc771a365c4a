"""A constructor parameter: fixed for the object's life, so an accessor and no setter or callback."""

from .base import Kind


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
