"""Unit start-up: the static initialiser of a unit's generated source, and the unit's block of the
type-name section.

The initialiser runs when the library holding the unit is loaded and notes the unit's start in the
framework's start-up record (mox/UnitStartup.h). A registered unit's initialiser then makes its
trace handle, names every type in the framework's type tree through its getter (the first getter
runs the registration when the registry is active) and calls the registration itself once more.
The block lists the full names of the unit's types, NUL-terminated, in the order the initialiser
names them, in the data section ".mox.type"; the linker puts the blocks of a library's units one
after the other in link order.
"""

from . import registration
from .names import cstr

HEADER = "mox/UnitStartup.h"


def naming_order(unit):
    """The unit's types in the order the initialiser names them and the block lists them: the
    enumerations nested in value types first, then the others in declaration order."""
    nested = [t for t in unit.types if t.outer is not None]
    return nested + [t for t in unit.types if t.outer is None]


def type_names(unit):
    """Full names of the unit's types in the order the block lists them ("Ns::V::Id")."""
    return [t.qualname for t in naming_order(unit)]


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
        o("  MoxUnitStart() {")
        o(f"    Mox::unitStartIs({cstr(unit.name)});")
        for t in naming_order(unit):
            o(f"    Mox::MoxType::typeNodeIs({registration.getter(t)}, {cstr(t.qualname)});")
        o(f"    {registration.routine_name(unit)}();")
        o("  }")
    else:
        o(f"  MoxUnitStart() {{ Mox::unitStartIs({cstr(unit.name)}); }}")
    o("} moxUnitStart;")
    o()
    o("}  // namespace")
    o()


def literal(name, last):
    """The C++ literal of one name of the block: NUL-terminated by an explicit \\0 unless it ends
    the block."""
    text = cstr(name)
    return text if last else text[:-1] + "\\0\""
