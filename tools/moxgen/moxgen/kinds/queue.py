"""queue V: a FIFO link queue under a running index, with its {head, next} metadata."""

from ..names import cstr, param_type, upper
from .collection import Collection


class Queue(Collection):
    reg_key_builtin = "U32"
    descriptor_kind = "queue"
    key_cpp = "Mox::U32"
    container = "Mox::LinkQueue"
    key_name = "index"
    entry_key = "index"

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

    @property
    def metadata_tell(self):
        """Whom xMetadataIs tells: the reactors through the metadata attribute, when declared."""
        m = self.a.metadata
        if m is None or not self.entity:
            return "Mox::NoReactors{}"
        return f"NotifieeConst::Mox{upper(m.name)}Tell{{moxReactors_}}"

    def mutators(self, o):
        T, X, n, node, v = self.T, self.X, self.n, self.node, self.value_cpp
        vp = param_type(self.a.tref)
        tell, check = self.tell, self.checker
        self.forward(o, f"void {T}::{n}Enq({vp} value)", f"Mox::queueEnq({n}_, {tell}, {check}, value)")
        self.forward(o, f"{v} {T}::{n}Deq()", f"return Mox::queueDeq({n}_, {tell})")
        self.forward(o, f"void {T}::{n}Is(Mox::U32 index, {vp} value)",
                     f"Mox::queueIs({n}_, {tell}, {check}, index, value)")
        self.forward(o, f"Mox::Ptr<{T}::{node}> {T}::new{X}(Mox::U32 index, {vp} value)",
                     f"return Mox::queueNew({n}_, {check}, index, value)")
        self.keyed_definitions(o)
        self.forward(o, f"void {T}::{n}MetadataIs(const {X}Metadata& metadata)",
                     f"Mox::queueMetadataIs({n}_, {self.metadata_tell}, metadata)")

    def descriptor_key(self):
        return "U32"

    # Entries are keyed by their index.
    iteration_key = "IndexKey"

    # -- generic wrapper -------------------------------------------------------------------------

    def generic_op(self, o, indent):
        """A queue whose schema names a `guard` (a worker's request queue) first runs the
        hand-written guard(instance, name) and holds what it returns through the operation: the
        activity lock, as the queue's consumer holds it when it dequeues."""
        n, V = self.n, self.value_cpp
        guard = self.a.flags.get("guard")
        if guard:
            o(f"{indent}[[maybe_unused]] auto const moxHold = {guard}(e, {cstr(n)});")
        self.generic_keyed(o, indent)
        o(f"{indent}return Mox::gen::queueOp(c, op, key, value, isConst(), e.{n}_,")
        self.generic_members(o, indent)
        o(f"{indent}    , [&]({V} v) {{ e.{n}Enq(std::move(v)); }},")
        o(f"{indent}    [&] {{ return e.{n}Deq(); }});")
