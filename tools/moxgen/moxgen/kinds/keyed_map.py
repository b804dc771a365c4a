"""What the three keyed maps share: values under a String or U32 key, change-only xIs, entries
that leave silently when the owner goes."""

from ..names import param_type
from .collection import Collection


class KeyedMap(Collection):
    container = "Mox::EntryHashMap"

    def check_params(self):
        return f"{self.key_param} key, {param_type(self.a.tref)} value"

    def mutator_declarations(self, o):
        n, X, node, virt, v, kp = self.n, self.X, self.node, self.virt, self.value_cpp, self.key_param
        vp = param_type(self.a.tref)
        o(f"  {virt}void {n}Is({kp} key, {vp} value);")
        o(f"  Mox::Ptr<{node}> new{X}({kp} key, {vp} value);")
        o(f"  {virt}{v} {n}Del({kp} key);")
        o(f"  {virt}void {n}Notify({kp} key, const Mox::Ptr<{node}>& entry);")
        o(f"  void {n}DelAll();")
        o(f"  {v} {n}({kp} key) const;")

    def replace_existing(self, o):
        """xIs on a key that holds a different value."""
        for line in self.check_call("key", "value", indent="    "):
            o(line)
        o("    e->valueIs(value);")

    def insert_new(self, o):
        """xIs on a key that holds nothing."""
        o(f"    new{self.X}(key, value);")

    def mutators(self, o):
        T, X, n, node, v, kp = self.T, self.X, self.n, self.node, self.value_cpp, self.key_param
        vp = param_type(self.a.tref)

        def notify():
            for line in self.notify_key("key"):
                o(line)

        o(f"inline void {T}::{n}Is({kp} key, {vp} value) {{")
        o(f"  if ({node}* e = {n}_.find(key)) {{")
        o("    if (Mox::valueEquals(e->value(), value)) return;")
        self.replace_existing(o)
        o("  } else {")
        self.insert_new(o)
        o("  }")
        notify()
        o("}")
        o(f"inline Mox::Ptr<{T}::{node}> {T}::new{X}({kp} key, {vp} value) {{")
        for line in self.check_call("key", "value"):
            o(line)
        o(f"  auto e = Mox::makePtr<{node}>(key, value);")
        o(f"  {n}_.insert(e.ptr());")
        o("  return e;")
        o("}")
        o(f"inline {v} {T}::{n}Del({kp} key) {{")
        o(f"  Mox::Ptr<{node}> e = {n}_.remove(key);")
        o(f"  if (!e) return {v}();")
        notify()
        o("  return e->value();")
        o("}")
        o(f"inline void {T}::{n}Notify({kp} key, const Mox::Ptr<{node}>&) {{")
        if self.entity:
            notify()
        else:
            o("  static_cast<void>(key);")
        o("}")
        self.del_all(o)
        self.value_lookup(o)

    def descriptor_key(self):
        return self.a.key.registered_name()
