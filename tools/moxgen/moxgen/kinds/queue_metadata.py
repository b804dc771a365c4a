"""A queue's {head, next} pair as an attribute of its own: read here, set and notified through the
queue's xMetadataIs."""

from ..names import upper
from .base import Kind
from .plain import Plain


class QueueMetadata(Kind):
    descriptor_kind = "queueMetadata"

    def declarations(self, o):
        q = self.a.queue
        o(f"  {upper(q.name)}Metadata {self.n}() const noexcept {{ return {q.name}_.metadata(); }}")

    def callbacks(self, o):
        o(f"  virtual void {self.callback}() {{}}")

    def reactor_types(self, o):
        o(f"  using Mox{self.X}Tell = Mox::AttrReactors<NotifieeConst, {self.id_name}, &NotifieeConst::{self.callback}>;")

    def descriptor_type(self):
        return "Mox::LinkQueueMetadata"

    def visit_members(self):
        return [f"using Value = {upper(self.a.queue.name)}Metadata;",
                f"static Value get(const Owner& o) noexcept {{ return o.{self.n}(); }}"]
    # -- change forwarding: the change hook and the state machine hear of it, no observer --------

    @property
    def forwards(self):
        return self.entity

    # A scalar's adapter callback, handler and delivery case, with the handler that raises nothing.
    forward_callbacks = Plain.forward_callbacks
    forward_handlers = Plain.forward_handlers
    forward_delivery_case = Plain.forward_delivery_case
    forward_call = "Mox::fwd::forwardQuiet"
