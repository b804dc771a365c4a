"""A queue's {head, next} pair as an attribute of its own: read here, set and notified through the
queue's xMetadataIs."""

from ..names import upper
from .base import Kind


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

    # -- change forwarding: the change hook and the state machine hear of it, no observer --------

    @property
    def forwards(self):
        return self.entity

    def forward_callbacks(self, o):
        o(f"    void {self.callback}() override {{")
        o(f"      if (auto* w = owner()) w->moxForward{self.X}();")
        o("    }")

    def forward_handlers(self, o):
        o(f"  void moxForward{self.X}() {{ Mox::fwd::forwardQuiet(*this, {self.t.qualname}::{self.id_name}); }}")

    def forward_delivery_case(self, o, indent):
        o(f"{indent}case {self.t.qualname}::{self.id_name}: moxForward{self.X}(); return true;")
