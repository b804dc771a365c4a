"""A framework attribute the type lists (id 0): the framework implements it, the type only
describes it."""

from .base import Kind


class Framework(Kind):
    descriptor_kind = "framework"

    def descriptor_params(self):
        return [(p.name, p.tref.registered_name()) for p in self.a.params]

    def descriptor_type(self):
        return ""
