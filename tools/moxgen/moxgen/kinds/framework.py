"""A framework attribute the type lists (id 0): the framework implements it, the type only
describes it."""

from .. import registry as reg
from .base import Kind


class Framework(Kind):
    descriptor_kind = "framework"

    def reg_value(self):
        a = self.a
        if a.params:
            return reg.NO_RESULT
        return reg.FRAMEWORK_TYPES[a.name]

    def registration(self, o):
        if self.a.params:
            reg.function_route(o, self)
        else:
            reg.plain_route(o, self)

    def descriptor_params(self):
        return [(p.name, p.tref.registered_name()) for p in self.a.params]

    def descriptor_type(self):
        return ""
