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
        """The queue operations of a queue of object references whose schema names a `guard`: the
        hand-written guard(instance, name) runs first and is held through the operation (a
        worker's request queue: the activity lock, as its consumer holds it). Other queues keep
        the neutral answer."""
        a = self.a
        guard = a.flags.get("guard")
        if not guard or not a.tref.wrapper:
            super().generic_op(o, indent)
            return
        n, T, name = self.n, self.T, cstr(self.n)
        pointee = ("const " if a.tref.wrapper == "PtrConst" else "") + a.tref.inner.type.qualname
        to = self.generic_type_object()
        o(f"{indent}{T}& e = moxTarget_();")
        o(f"{indent}[[maybe_unused]] auto const moxHold = {guard}(e, {name});")
        o(f"{indent}auto const index = [&] {{")
        o(f"{indent}  if (!key) throwTypeException(\"mox_index\");")
        o(f"{indent}  return Mox::gen::nativeOf<Mox::U32>(*key, Mox::Builtin<Mox::U32>::_fwkType());")
        o(f"{indent}}};")
        o(f"{indent}switch (op.opId) {{")
        o(f"{indent}  case AttributeOp::opGet: return Mox::gen::wrapReference(e.{n}(index()), isConst());")
        o(f"{indent}  case AttributeOp::opCount: return Mox::genericIfOfValue(e.{n}_.count(), isConst());")
        o(f"{indent}  case AttributeOp::opVersion: return Mox::genericIfOfValue(e.{n}_.version(), isConst());")
        o(f"{indent}  case AttributeOp::opContains: return Mox::genericIfOfValue(e.{n}_.find(index()) != nullptr, isConst());")
        o(f"{indent}  case AttributeOp::opSet: e.{n}Is(index(), Mox::gen::referenceOf<{pointee}>(value, {to})); return nullptr;")
        o(f"{indent}  case AttributeOp::opDel: return Mox::gen::wrapReference(e.{n}Del(index()), isConst());")
        o(f"{indent}  case AttributeOp::opEnq: e.{n}Enq(Mox::gen::referenceOf<{pointee}>(value, {to})); return nullptr;")
        o(f"{indent}  case AttributeOp::opDeq: return Mox::gen::wrapReference(e.{n}Deq(), isConst());")
        o(f"{indent}  default: throwOpNotSupportedException({name}, op.opId, false);")
        o(f"{indent}}}")
