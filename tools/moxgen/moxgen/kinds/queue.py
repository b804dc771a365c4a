"""queue V: a FIFO link queue under a running index, with its {head, next} metadata."""

from ..names import callback_name, param_type, upper
from .collection import Collection


class Queue(Collection):
    descriptor_kind = "queue"
    key_cpp = "Mox::U32"
    member_key = "index"
    container = "Mox::LinkQueue"
    key_name = "index"

    @property
    def entry_base(self):
        return f"Mox::QueueEntry<{self.value_cpp}>"

    def extra_types(self, o):
        o(f"  using {self.X}Metadata = Mox::LinkQueueMetadata;")

    def mutator_declarations(self, o):
        n, X, node, virt, v = self.n, self.X, self.node, self.virt, self.value_cpp
        vp = param_type(self.a.tref)
        o(f"  {virt}void {n}Enq({vp} value);")
        o(f"  {virt}{v} {n}Deq();")
        o(f"  {virt}void {n}Is(Mox::U32 index, {vp} value);")
        o(f"  Mox::Ptr<{node}> new{X}(Mox::U32 index, {vp} value);")
        self.keyed_declarations(o)
        o(f"  void {n}MetadataIs(const {X}Metadata& metadata);")
        if self.a.metadata is None:
            o(f"  {X}Metadata {n}Metadata() const noexcept {{ return {n}_.metadata(); }}")

    def mutators(self, o):
        T, X, n, node, v, a = self.T, self.X, self.n, self.node, self.value_cpp, self.a
        vp = param_type(a.tref)

        def notify():
            for line in self.notify_key("index"):
                o(line)

        o(f"inline void {T}::{n}Enq({vp} value) {{")
        for line in self.check_call("value"):
            o(line)
        o(f"  const Mox::U32 index = {n}_.enqueueIndex();")
        o(f"  {n}_.setAt(Mox::makePtr<{node}>(index, value).ptr());")
        notify()
        o("}")
        o(f"inline {v} {T}::{n}Deq() {{")
        o(f"  Mox::Ptr<{node}> e = {n}_.removeHead();")
        o(f"  if (!e) return {v}();")
        if self.entity:
            o("  const Mox::U32 index = e->index();")
            notify()
        o("  return e->value();")
        o("}")
        o(f"inline void {T}::{n}Is(Mox::U32 index, {vp} value) {{")
        o(f"  if ({node}* e = {n}_.find(index)) {{")
        o(f"    if ({n}_.count() > index && Mox::valueEquals(e->value(), value)) return;")
        for line in self.check_call("value", indent="    "):
            o(line)
        o("    e->valueIs(value);")
        o("  } else {")
        o(f"    new{X}(index, value);")
        o("  }")
        notify()
        o("}")
        o(f"inline Mox::Ptr<{T}::{node}> {T}::new{X}(Mox::U32 index, {vp} value) {{")
        for line in self.check_call("value"):
            o(line)
        o(f"  auto e = Mox::makePtr<{node}>(index, value);")
        o(f"  {n}_.setAt(e.ptr());")
        o("  return e;")
        o("}")
        o(f"inline {v} {T}::{n}Del(Mox::U32 index) {{")
        o(f"  Mox::Ptr<{node}> e = {n}_.remove(index);")
        o(f"  if (!e) return {v}();")
        notify()
        o("  return e->value();")
        o("}")
        o(f"inline void {T}::{n}Notify(Mox::U32 index, const Mox::Ptr<{node}>&) {{")
        if self.entity:
            notify()
        else:
            o("  static_cast<void>(index);")
        o("}")
        self.del_all(o)
        self.value_lookup(o)
        o(f"inline void {T}::{n}MetadataIs(const {X}Metadata& metadata) {{")
        o(f"  {n}_.metadataIs(metadata);")
        if a.metadata is not None and self.entity:
            o(f"  Mox::notify<NotifieeConst>(moxReactors_, k{upper(a.metadata.name)}, "
              f"[](NotifieeConst& r) {{ r.{callback_name(a.metadata)}(); }});")
        o("}")

    def descriptor_key(self):
        return "U32"
