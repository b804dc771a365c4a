"""One module per attribute kind, behind the interface of base.Kind.

A new kind is one module and one line of KINDS.
"""

from .ctor_param import CtorParam
from .entity_collection import EntityCollection
from .enumeration import Enumeration
from .framework import Framework
from .function import Function
from .number_map import NumberMap
from .opaque import Opaque
from .ordered_map import OrderedMap
from .plain import Plain
from .queue import Queue
from .queue_metadata import QueueMetadata
from .reference import Reference
from .reference_set import ReferenceSet
from .string_map import StringMap
from .value_field import ValueField

# Attribute kind of the schema -> its writer.
KINDS = {
    "plain": Plain,
    "ctor": CtorParam,
    "reference": Reference,
    "cpp": Opaque,
    "collection": EntityCollection,
    "stringmap": StringMap,
    "numbermap": NumberMap,
    "ordered": OrderedMap,
    "refset": ReferenceSet,
    "queue": Queue,
    "metadata": QueueMetadata,
    "fn": Function,
    "framework": Framework,
}


def kind_of(a):
    """The writer of one attribute; every attribute of a value type is a value field."""
    if a.owner.kind == "value":
        return ValueField(a.owner, a)
    return KINDS[a.kind](a.owner, a)


def kinds_of(t):
    """The writers of a type's attributes, in declaration order."""
    return [kind_of(a) for a in t.attrs]


__all__ = ["KINDS", "Enumeration", "kind_of", "kinds_of"]
