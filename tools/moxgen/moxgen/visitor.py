"""The attribute visitor of an entity or object: code that needs every attribute of a type (printers,
comparisons, copies) walks it instead of keeping a list of its own.

`T::moxForEachAttribute(v)` calls `v(A{})` once per data attribute of T, the bases' first, in
declaration order. Each `A` (`T::MoxAttr_x`) is an empty struct that describes one attribute at
compile time, so a visitor chooses with `if constexpr` and pays nothing per attribute at run time:

    using Owner; static constexpr name, id, kind (Mox::AttrKind), flags (Mox::kAttr* bits)
    single values:  using Value; get(const Owner&) (the stored value, never for a `secret` one);
                    set(Owner&, v) where the attribute has a setter
    collections:    using Key, Value; iteratorConst(const Owner&), iterator(Owner&),
                    find(const Owner&, key) (the entry or member, or null), set(Owner&, ...) and
                    del(Owner&, key), the collection's xIs and xDel

Functions, framework attributes and `noid` members are passed by. Which members an attribute's
description has is up to its kind (`Kind.visit_members`).
"""

from .names import cstr


def write(o, t, kinds, base_visits):
    """The visitor of type t (public members of its class); base_visits says whether its base has one."""
    fields = [(k, k.visit_members()) for k in kinds]
    fields = [(k, members) for k, members in fields if members is not None]
    o("  // Calls v(A{}) once per data attribute, the bases' first, in declaration order; A describes the")
    o("  // attribute at compile time (moxgen/visitor.py).")
    o("  template <class V>")
    o("  static void moxForEachAttribute(V&& v) {")
    if base_visits:
        o(f"    {t.base.qualname}::moxForEachAttribute(v);")
    for k, _ in fields:
        o(f"    v({field_name(k)}{{}});")
    if not fields and not base_visits:
        o("    static_cast<void>(v);")
    o("  }")
    for k, members in fields:
        o(f"  struct {field_name(k)} {{")
        o(f"    using Owner = {t.name};")
        o(f"    static constexpr const char* name = {cstr(k.n)};")
        o(f"    static constexpr Mox::AttributeId id = {k.id_name};")
        o(f"    static constexpr Mox::AttrKind kind = Mox::AttrKind::{k.descriptor_kind};")
        o(f"    static constexpr Mox::U32 flags = {k.descriptor_flags()};")
        for line in members:
            o(f"    {line}")
        o("  };")
    o()


def field_name(k):
    # The attribute's own spelling after an underscore: no generated CamelCase name can equal it.
    return f"MoxAttr_{k.n}"
