"""A member of any C++ type (`cpp "..."`): stored and set without comparison."""

from .plain import Plain


class Opaque(Plain):
    descriptor_kind = "opaque"
    compares = False
