"""map String -> V: entries in bit-reversed-hash order."""

from .keyed_map import KeyedMap


class StringMap(KeyedMap):
    descriptor_kind = "stringMap"
    key_cpp = "Mox::String8"
    reg_key_builtin = "String"
