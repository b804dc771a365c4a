"""A member of any C++ type (`cpp "..."`): stored and set without comparison."""

from .base import Kind
from .plain import Plain


class Opaque(Plain):
    descriptor_kind = "opaque"
    compares = False

    def generic_op(self, o, indent):
        # A C++ type has no type object: no generic operation.
        Kind.generic_op(self, o, indent)
