"""map U32 -> Ptr T: references under a number; setting a null reference deletes the entry."""

from .keyed_map import KeyedMap


class NumberMap(KeyedMap):
    descriptor_kind = "numberMap"
    key_cpp = "Mox::U32"

    def replace_existing(self, o):
        n = self.n
        if self.a.check:
            o("    if (!value) {")
            o(f"      {n}_.remove(key);")
            o("    } else {")
            for line in self.check_call("key", "value", indent="      "):
                o(line)
            o("      e->valueIs(value);")
            o("    }")
        else:
            o(f"    if (!value) {n}_.remove(key);")
            o("    else e->valueIs(value);")

    def insert_new(self, o):
        o("    if (!value) return;")
        super().insert_new(o)

    def descriptor_key(self):
        return "U32"
