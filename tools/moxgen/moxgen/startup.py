"""Unit start-up: the static initialiser of a unit's generated source, and the unit's block of the
type-name section.

The initialiser runs when the library holding the unit is loaded and notes the unit's start in the
framework's start-up record (mox/UnitStartup.h). A registered unit's initialiser then makes its
trace handle, names every type in the framework's type tree through its getter (the first getter
runs the registration when the registry is active) and calls the registration itself once more.
The block lists the full names of the unit's types, NUL-terminated, in the order the initialiser
names them, in the data section ".mox.type"; the linker puts the blocks of a library's units one
after the other in link order. A unit marked `start N` starts at rank N of its library's start-up
(an initialisation priority), so its start-up order does not follow the link order.
"""

from . import registration
from .names import cstr

HEADER = "mox/UnitStartup.h"
MAX_START_RANK = 1000  # the ranks that Mox::unitStartPriority maps


def naming_order(unit):
    """The unit's types in the order the initialiser names them and the block lists them: the
    enumerations nested in value types first, then the others in declaration order."""
    nested = [t for t in unit.types if t.outer is not None]
    return nested + [t for t in unit.types if t.outer is None]


def type_names(unit):
    """Full names of the unit's types in the order the block lists them ("Ns::V::Id")."""
    return [t.qualname for t in naming_order(unit)]


def keeps_handles(unit):
    """A unit marked `handles` keeps, from its start-up until it is unloaded, one attribute handle
    per attribute that its registration defines for each of its entity types."""
    if "handles" in unit.flags and not registration.is_registered(unit):
        raise ValueError(f"unit {unit.name}: 'handles' needs 'registered'")
    return "handles" in unit.flags


def start_rank(unit):
    """The unit's rank in its library's start-up (`start N`), or None: it starts in link order,
    after the ranked units."""
    rank = unit.flags.get("start")
    if rank is None:
        return None
    if rank is True or not str(rank).isdigit() or not 1 <= int(rank) <= MAX_START_RANK:
        raise ValueError(f"unit {unit.name}: 'start' needs a rank from 1 to {MAX_START_RANK}")
    return int(rank)


def rank_name(unit):
    return f"moxStartRank_{unit.name}"


def handle_names(unit):
    """(type, names) per entity type in naming order: the names its handles are looked up by."""
    return [(t, registration.registered_names(t)) for t in naming_order(unit) if t.kind == "entity"]


def handles_function(unit):
    return f"moxAttrHandles_{unit.name}"


def declare(o, unit):
    """The header's start rank of a ranked unit, for the hand-written steps of its start-up
    (MOX_AFTER_UNIT_START), and the declaration of the handles' accessor, for a unit that keeps
    them."""
    rank = start_rank(unit)
    if rank is not None:
        o("// The unit's rank in its library's start-up (mox/UnitStartup.h).")
        o(f"inline constexpr int {rank_name(unit)} = {rank};")
        o()
    if not keeps_handles(unit):
        return
    o("// The attribute handles that the unit's start-up keeps until the library is unloaded, in the")
    o("// order it looked them up (null for a name the type's node lacks); count gets their number.")
    o("// Nothing of the library reads them.")
    o(f"const Mox::Ptr<Mox::MoxAttr>* {handles_function(unit)}(Mox::U32& count);")
    o()


def write(o, unit):
    """The unit's block and its static initialiser, at the end of its source."""
    names = type_names(unit)
    o("// Unit start-up: the type-name block, and the initialiser that runs when the library is loaded.")
    o("namespace {")
    o()
    if names:
        # One literal per name; the last one's own terminator ends the block, so no empty name follows.
        o("MOX_TYPE_NAME_SECTION constexpr char moxTypeNames[] =")
        for i, name in enumerate(names):
            last = i == len(names) - 1
            o(f"    {literal(name, last)}{';' if last else ''}")
        o()
    o("struct MoxUnitStart {")
    if registration.is_registered(unit):
        o("  // Made first, destroyed when the library is unloaded.")
        o('  Mox::TraceHandle trace{"RootPathBase::Mox", false};')
        handles = handle_names(unit) if keeps_handles(unit) else []
        count = sum(len(names) for _, names in handles)
        if count:
            o("  // Released at unload in the reverse order of their lookup, before the trace handle.")
            o(f"  Mox::Ptr<Mox::MoxAttr> attrHandles[{count}];")
            o("  Mox::U32 attrHandleCount = 0;")
        o("  MoxUnitStart() {")
        o(f"    Mox::unitStartIs({cstr(unit.name)});")
        by_type = dict(handles)
        for t in naming_order(unit):
            o(f"    Mox::MoxType::typeNodeIs({registration.getter(t)}, {cstr(t.qualname)});")
            if t in by_type:
                o(f"    attrHandlesIs({registration.getter(t)}, {{{', '.join(cstr(n) for n in by_type[t])}}});")
        o(f"    {registration.routine_name(unit)}();")
        o("  }")
        if count:
            o("  // Looks each name up below the type's attribute node; a name it lacks leaves a null handle.")
            o("  void attrHandlesIs(Mox::MoxType* type, std::initializer_list<const char*> names) {")
            o("    for (const char* name : names) attrHandles[attrHandleCount++] = Mox::Ptr<Mox::MoxAttr>(type->attr(name));")
            o("  }")
    else:
        o(f"  MoxUnitStart() {{ Mox::unitStartIs({cstr(unit.name)}); }}")
    rank = start_rank(unit)
    o(f"}} moxUnitStart{'' if rank is None else f' MOX_UNIT_START({rank_name(unit)})'};")
    o()
    o("}  // namespace")
    o()
    if keeps_handles(unit):
        has = any(names for _, names in handle_names(unit))
        o(f"const Mox::Ptr<Mox::MoxAttr>* {handles_function(unit)}(Mox::U32& count) {{")
        o(f"  count = {'moxUnitStart.attrHandleCount' if has else '0'};")
        o(f"  return {'moxUnitStart.attrHandles' if has else 'nullptr'};")
        o("}")
        o()


def literal(name, last):
    """The C++ literal of one name of the block: NUL-terminated by an explicit \\0 unless it ends
    the block."""
    text = cstr(name)
    return text if last else text[:-1] + "\\0\""
