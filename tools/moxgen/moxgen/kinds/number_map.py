"""map U32 -> Ptr T: references under a number; setting a null reference deletes the entry."""

from .keyed_map import KeyedMap


class NumberMap(KeyedMap):
    descriptor_kind = "numberMap"
    key_cpp = "Mox::U32"
    reg_key_builtin = "U32"
    null_deletes = True

    def descriptor_key(self):
        return "U32"
