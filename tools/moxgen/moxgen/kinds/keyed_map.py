"""What the three keyed maps share: values under a String or U32 key, change-only xIs, entries
that leave silently when the owner goes."""

from ..names import param_type
from .collection import Collection


class KeyedMap(Collection):
    container = "Mox::EntryHashMap"

    def check_params(self):
        return f"{self.key_param} key, {param_type(self.a.tref)} value"

    def mutator_declarations(self, o):
        n, X, node, virt, kp = self.n, self.X, self.node, self.virt, self.key_param
        vp = param_type(self.a.tref)
        o(f"  {virt}void {n}Is({kp} key, {vp} value);")
        o(f"  Mox::Ptr<{node}> new{X}({kp} key, {vp} value);")
        self.keyed_declarations(o)

    # A null value deletes the entry (maps of references).
    null_deletes = False

    def mutators(self, o):
        T, X, n, node, kp = self.T, self.X, self.n, self.node, self.key_param
        vp = param_type(self.a.tref)
        null = "true" if self.null_deletes else "false"
        self.forward(o, f"void {T}::{n}Is({kp} key, {vp} value)",
                     f"Mox::mapIs<{null}>({n}_, {self.tell}, {self.checker}, key, value)")
        self.forward(o, f"Mox::Ptr<{T}::{node}> {T}::new{X}({kp} key, {vp} value)",
                     f"return Mox::mapNew({n}_, {self.checker}, key, value)")
        self.keyed_definitions(o)

    def descriptor_key(self):
        return self.a.key.registered_name()
