"""ordered String -> V: entries in ascending key order."""

from .keyed_map import KeyedMap


class OrderedMap(KeyedMap):
    descriptor_kind = "orderedMap"
    key_cpp = "Mox::String8"
    reg_key_builtin = "String"
    container = "Mox::RbTreeMap"
