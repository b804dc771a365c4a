"""Type registration: what a unit tells the framework's type registry about its types.

The unit-level and type-level pattern is written here once; what one attribute contributes is
its kind's `registration` method (kinds/base.py), which ends in one of the three routes of
registry.py, where the flag words and type objects of every registration are derived too.

A unit is registered when its schema says `unit Name [registered]`; the outside units (the host's
state-database and interface types) are not: the registrations only ask for their type objects.
"""

from .kinds import kinds_of
from .names import cstr
from .registry import Facts, builtin, counted, getter, introspection_flags, is_registered, routine_name, words

# -- unit and type pattern -----------------------------------------------------------------------


def fetch_order(unit):
    """The type objects the routine gets before its first registry call, as (getter, class): the
    bases outside the unit first (Mox::Entity before the others), then the unit's types by name.
    class is the C++ class of Mox::Entity and of the unit's entity types, whose pointer accessors
    a unit marked `forcepointers` hands on; None for the others."""
    outside = []
    for t in unit.types:
        if t.kind == "entity" and t.base is None:
            b = ("Mox::Entity::_fwkType()", "Mox::Entity")
        elif t.kind == "value" and t.wraps:
            b = (builtin(t.wraps), None)
        elif t.base is not None and t.base.unit is not unit:
            b = (getter(t.base), None)
        else:
            continue
        if b not in outside:
            outside.append(b)
    outside.sort(key=lambda b: b[1] != "Mox::Entity")
    own = sorted(unit.types, key=lambda t: t.scoped_name)
    return outside + [(getter(t), t.qualname if t.kind == "entity" else None) for t in own]


def forces_pointers(unit):
    """A unit marked `forcepointers` hands Mox::forcePointerAccess the const accessors of the
    Mox::Ptr of Mox::Entity and of each entity type, right after fetching its type object."""
    return "forcepointers" in unit.flags


def registration_order(unit):
    """The types registered at namespace level, in declaration order; nested enumerations are
    registered inside their owner."""
    return [t for t in unit.types if t.outer is None]


def forward_namespaces(unit):
    """The namespaces of the classes the unit only declares, other than its own, in declaration
    order: the registry hears of each as an empty namespace before the unit's own."""
    out = []
    for f in unit.forwards:
        ns = f.cpp_name.rpartition("::")[0]
        if ns and ns != unit.namespace and ns not in out:
            out.append(ns)
    return out


NONDESTRUCTING = Facts(entity=True, changeable=True, own=False, virtual=True, nondestructing=True)
KEY = Facts(own=False, key=True)
ENUMERATOR = Facts(enumerator=True)
IND = "    "


def enumerators(o, var, e):
    for x in e.enumerators:
        o(f"{IND}r->defNoninstantiatingAttr({counted(var)}, {cstr(x.name)}, {counted(var)}, nullptr, {words(ENUMERATOR)},")
        o(f"{IND}                           {introspection_flags(ENUMERATOR)}, {x.value});")


def made_members(unit):
    """The unit's entity types that a collection of the unit makes (its members)."""
    return {a.tref.type for t in unit.types for a in t.attrs if a.kind == "collection" and a.registered}


def announces_nondestructing(t):
    """Only the first level below Mox::Entity announces the framework's isNondestructing."""
    return t.kind == "entity" and t.base is None


def own_registered(t):
    """The type's own registered attributes in declaration (ascending id) order. A value type over
    a builtin has none: the builtin's "value" is copied when its scope opens."""
    return [] if t.wraps else [a for a in t.attrs if a.registered]


def has_key(t):
    """An entity type that a collection of its unit makes gets the framework's key fwkKey."""
    return t in made_members(t.unit)


def registered_names(t):
    """The names of the attributes a type's registration defines itself, in registration order
    (not the copies of its base's)."""
    return ((["isNondestructing"] if announces_nondestructing(t) else []) + [a.name for a in own_registered(t)]
            + (["fwkKey"] if has_key(t) else []))


def write_type(o, t):
    """The type steps of one type, in a block of its own."""
    o("  {")
    o(f"{IND}Mox::MoxType* const type = {getter(t)};")
    o(f"{IND}Mox::registerTypeOpen(*r, type);")
    for nested in t.nested:
        # Inside the owner's scope, before the owner's own attributes.
        o(f"{IND}Mox::MoxType* const nested{nested.name} = {getter(nested)};")
        o(f"{IND}Mox::registerTypeOpen(*r, nested{nested.name});")
        enumerators(o, f"nested{nested.name}", nested)
        o(f"{IND}Mox::registerTypeClose(*r, nested{nested.name});")
    if announces_nondestructing(t):
        # The framework's own attribute, which only the first level below Mox::Entity announces.
        o(f"{IND}r->defNoninstantiatingAttr({counted('type')}, \"isNondestructing\", {counted(builtin('bool'))}, nullptr,")
        o(f"{IND}                           {words(NONDESTRUCTING)}, {introspection_flags(NONDESTRUCTING)}, 6);")
    if t.kind == "enum":
        enumerators(o, "type", t)
    own = own_registered(t)
    for k in kinds_of(t):
        if k.a in own:
            k.registration(o)
    if has_key(t):
        # The key the framework gives an entity that a collection of the unit makes, last.
        o(f"{IND}r->defNoninstantiatingAttr({counted('type')}, \"fwkKey\", {counted(builtin('Name'))}, nullptr,")
        o(f"{IND}                           {words(KEY)}, {introspection_flags(KEY)}, 0);")
    o(f"{IND}Mox::registerTypeClose(*r, type);")
    o("  }")


def write_routine(o, unit):
    """The unit's registration routine and its done flag."""
    if not is_registered(unit):
        return
    name = routine_name(unit)
    o(f"// Set once the registration has found the registry active; never cleared.")
    o(f"static bool moxRegistered_{unit.name} = false;")
    o()
    o(f"void {name}() {{")
    o(f"  const Mox::UnitRegistration r = Mox::IntrospectionReactor::registration(moxRegistered_{unit.name}, "
      f"{cstr(unit.name)});")
    o("  if (!r) return;")
    o("  // Every type object first, so that the registry calls below ask for none that is missing.")
    for g, entity in fetch_order(unit):
        o(f"  {g};")
        if entity and forces_pointers(unit):
            o(f"  Mox::forcePointerAccess(&Mox::Ptr<{entity}>::operator*);")
            o(f"  Mox::forcePointerAccess(&Mox::Ptr<{entity}>::operator->);")
    for ns in forward_namespaces(unit):
        o(f"  r->handleNameSpace({cstr(ns)});")
        o("  r->handleScopeExit();")
    o(f"  r->handleNameSpace({cstr(unit.namespace)});")
    for t in registration_order(unit):
        write_type(o, t)
    o("  r->handleScopeExit();")
    o("}")
    o()
