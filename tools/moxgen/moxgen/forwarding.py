"""Change forwarding: the adapter of one entity wrapper level and the level's handlers, on
mox/GenericForward.h.

The adapter is a reactor of the level's own reactor class; it overrides the callback of every
attribute of the type and of its bases (Kind.forward_callbacks()), since the most derived level's
adapter is the one that stays registered. Each callback calls the wrapper's handler of its
attribute (Kind.forward_handlers(), written at the attribute's own level). The level's deferred
delivery walks its own forwarded attributes in id order (Kind.forward_delivery_case()) and hands
every other pending id to the level below, the root level's to the framework.
"""

from .kinds import kinds_of

NONDESTRUCTING = "Mox::kIsNondestructingAttrId"


def chain(t):
    """t and its bases in the unit, root first: a base of another unit has its own wrapper and
    adapter (reached through baseGenericIf()), so its attributes are not this level's."""
    out, unit = [], t.unit
    while t is not None and not t.extern and t.unit is unit:
        out.insert(0, t)
        t = t.base
    return out


def forwarded(t):
    """The kinds of t's own attributes that forward changes, in ascending id order."""
    return sorted((k for k in kinds_of(t) if k.forwards), key=lambda k: k.a.id)


def class_members(o, t, below, below_is_framework):
    """The level's adapter, handlers, deferred delivery and notification operations, defined in
    the wrapper class of entity type t. below: the wrapper class of the base type, or the
    framework base at the root level."""
    if t.kind != "entity":
        return
    T = t.qualname
    root = below_is_framework
    o("  // Change forwarding of this level (mox/GenericForward.h).")
    o(f"  class GenericIf_Adapter_ : public Mox::GenericIfAdapter<{T}::Notifiee, GenericIf_> {{")
    o("   public:")
    o("    using GenericIfAdapter::GenericIfAdapter;")
    o("    void onIsNondestructing() override {")
    o("      if (auto* w = owner()) w->moxForwardIsNondestructing();")
    o("    }")
    for level in chain(t):
        for k in forwarded(level):
            k.forward_callbacks(o)
    o("  };")
    if root:
        o(f"  void moxForwardIsNondestructing() {{ Mox::fwd::forwardQuiet(*this, {NONDESTRUCTING}); }}")
    own = forwarded(t)
    for k in own:
        k.forward_handlers(o)
    o("  void handleNotification(Mox::ActivityConfig* config) override { moxDeliverLevel(config); }")
    o("  // This level's part of a deferred delivery; the level above calls it by name.")
    o("  void moxDeliverLevel(Mox::ActivityConfig* config) {")
    order = ([NONDESTRUCTING] if root else []) + [f"{T}::{k.id_name}" for k in own]
    if order:
        o(f"    static constexpr Mox::AttributeId kOrder[] = {{{', '.join(order)}}};")
        o("    [[maybe_unused]] GenericIf_Adapter_& a = *moxAdapter_;")
        o("    Mox::fwd::deliverPendingLevel(")
        o("        *this, kOrder, std::size(kOrder),")
        o("        [&]([[maybe_unused]] Mox::AttributeId id, [[maybe_unused]] Mox::AttributeId pending) {")
        o("          switch (id) {")
        if root:
            o(f"            case {NONDESTRUCTING}: moxForwardIsNondestructing(); return true;")
        for k in own:
            k.forward_delivery_case(o, "            ")
        o("            default: return false;")
        o("          }")
        o("        },")
    else:
        o("    Mox::fwd::deliverPendingLevel(")
        o("        *this, nullptr, 0, [](Mox::AttributeId, Mox::AttributeId) { return false; },")
    below_call = f"{below}::handleNotification(config)" if root else f"{below}::moxDeliverLevel(config)"
    o(f"        [&] {{ {below_call}; }});")
    o("  }")
    o("  void hasNotificationActiveIs(bool on) override {")
    o("    if (on == hasNotificationActive()) return;")
    o(f"    {below}::hasNotificationActiveIs(on);")
    o("    moxAdapter_->hasNotificationActiveIs(on);")
    o("  }")
    o("  // Only an object of this class: the wrapper presents nothing else (see _Type), and its")
    o("  // adapter watches it; the wrapper itself stays out of every reactor list.")
    o("  void notifierIs(const Mox::PtrConst<Mox::PtrInterface>& object) override {")
    o("    const Mox::PtrConst<Mox::PtrInterface> mine(")
    o(f"        static_cast<const Mox::PtrInterface*>(dynamic_cast<const {T}*>(object.ptr())));")
    o("    moxAdapter_->notifierIs(mine);")
    o(f"    {below}::notifierIs(mine);")
    o("    isRegisteredNotifieeIs(false);")
    o("  }")
    o("  // Runs at the most derived level only: its adapter, the registered one, is told, the lower")
    o("  // levels' are not; then the framework part marks the wrapper.")
    o("  void moxDoZombieReactors(bool zombie) override {")
    o("    if (zombie == moxMarkedForDeletion()) return;")
    o("    moxAdapter_->moxDoZombieReactors(zombie);")
    o("    Mox::GenericIf::moxDoZombieReactors(zombie);")
    o("  }")
    lower = "" if root else f", {below}::moxAdapter_.ptr()"
    o(f"  Mox::GenericIfAdapterLink<GenericIf_Adapter_> moxAdapter_{{this{lower}}};")
