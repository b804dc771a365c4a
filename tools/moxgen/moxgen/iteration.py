"""Generic iteration: the iteration operations of one wrapper level, over its type's own
collection attributes, on mox/GenericIter.h.

Each collection kind says how its members give their key and their element
(Kind.iteration_binding()) and writes its binding into the wrapper
(Kind.generic_iteration_declarations(), called by generic.py); this module writes the four
operations that answer the level's own ids. The framework's answers step, test, copy and free every state a level makes, so a
level answers only where a walk starts, its keys and its elements; every other id goes to the
level below.
"""

from .kinds import kinds_of

HANDLE = "Mox::GenericIf::AttributeIteratorConst"


def iterated(t):
    """The kinds of t's own attributes that a wrapper level iterates, in declaration order."""
    return [k for k in kinds_of(t) if k.iteration_binding() is not None]


def class_members(o, t, below, owner):
    """The level's iteration operations, defined in the wrapper class. below: the class whose
    operations the level's other ids go to; owner: the expression of the presented T (a const
    pointer, null for none)."""
    ks = iterated(t)
    if not ks:
        return
    o("  // Iteration of the collections of this level (mox/GenericIter.h).")
    T = t.qualname

    def op(signature, cases, fallback):
        o(f"  {signature} override {{")
        o("    switch (id) {")
        for k in ks:
            o(f"      case {T}::{k.id_name}: return {cases(k)};")
        o(f"      default: return {below}::{fallback};")
        o("    }")
        o("  }")

    op(f"{HANDLE} attributeIteratorConst(Mox::AttributeId id) const",
       lambda k: f"{k.iteration_binding_name}::start(*this, id, {owner}, &{T}::{k.n}IteratorConst)",
       "attributeIteratorConst(id)")
    op(f"{HANDLE} attributeIteratorKeyConst(Mox::AttributeId id, const Mox::Ptr<const Mox::GenericIf>& key) const",
       lambda k: f"{k.iteration_binding_name}::startAtKey(*this, id, {owner}, &{T}::{k.n}IteratorConst, key)",
       "attributeIteratorKeyConst(id, key)")
    # The const form keeps the framework's: it calls this one.
    o(f"  using {below}::attributeIterator_iterObj;")
    o(f"  Mox::Ptr<Mox::GenericIf> attributeIterator_iterObj(const {HANDLE}& it) override {{")
    o("    const Mox::AttributeId id = it.attributeId();")
    o("    switch (id) {")
    for k in ks:
        _, _, value_type = k.iteration_binding()
        extra = f", {value_type}" if value_type else ""
        o(f'      case {T}::{k.id_name}: return {k.iteration_binding_name}::element(it, isConst(), "{k.n}"{extra});')
    o(f"      default: return {below}::attributeIterator_iterObj(it);")
    o("    }")
    o("  }")
    o(f"  Mox::Ptr<const Mox::GenericIf> attributeIterator_iterKey(const {HANDLE}& it) const override {{")
    o("    const Mox::AttributeId id = it.attributeId();")
    o("    switch (id) {")
    for k in ks:
        o(f'      case {T}::{k.id_name}: return {k.iteration_binding_name}::key(it, "{k.n}");')
    o(f"      default: return {below}::attributeIterator_iterKey(it);")
    o("    }")
    o("  }")
