"""Type registration: what a unit tells the framework's type registry about its types.

The unit-level and type-level pattern is written here once; what one attribute contributes is
its kind's `registration` method (kinds/base.py), which ends in one of the three routes below.
The flag words of every registration are derived from a few facts of the schema in one place,
`flag_words`; the introspection flags in `introspection_flags`.

A unit is registered when its schema says `unit Name [registered]`; the outside units (the host's
state-database and interface types) are not: the registrations only ask for their type objects.
"""

from dataclasses import dataclass

from .names import cstr
from .schema import BUILTINS

# -- facts and flag words ------------------------------------------------------------------------


@dataclass(frozen=True)
class Facts:
    """What the flag words of one registered attribute depend on."""
    entity: bool = False          # owned by an entity (its setters notify reactors)
    changeable: bool = False      # has a setter or mutators (not a constructor parameter)
    ctor: bool = False            # a constructor parameter (every attribute of a value type)
    own: bool = True              # declared by the type itself, not the framework's
    virtual: bool = False         # its setter, members or operation are virtual
    reference: bool = False       # holds, or its members are, references to objects
    collection: bool = False      # a collection or a queue
    queue: bool = False
    instantiating: bool = False   # an entity collection: makes its members
    function: bool = False
    enumerator: bool = False
    # The framework's isNondestructing: its second word is the framework's, left clear.
    nondestructing: bool = False
    key: bool = False             # the framework's key of an entity that a collection makes


# The bits one fact sets by itself: (fact, first word, second word).
FACT_BITS = (
    ("ctor", 0x8, 0x40000000),
    ("enumerator", 0, 0x40200000),
    ("virtual", 0x2000, 0),
    ("reference", 0x8000000, 0),
    ("collection", 0x1800000, 0),
    ("queue", 0x4000000, 0),
    ("instantiating", 0, 0x10000000),
    ("key", 0x200000, 0),
)


def flag_words(f):
    """The two words of Mox::MoxAttr::AttrFlags for an attribute with facts f."""
    w0, w1 = 0x1, 0x400
    data = not (f.function or f.enumerator)
    if f.own:
        w0 |= 0x20000
        if data:
            w0 |= 0x200000 | 0x100
    if data and f.changeable:
        w0 |= 0x42 if f.entity else 0x02
    for fact, bits0, bits1 in FACT_BITS:
        if getattr(f, fact):
            w0 |= bits0
            w1 |= bits1
    if f.nondestructing:
        w1 = 0
    return w0, w1


def introspection_flags(f, member_collection=False, default=False):
    """The introspection word, as the framework's named constructors."""
    if f.function:
        return "Mox::MoxAttr::MoxAttrIntrospectionFlags::isFunction_()"
    if member_collection:
        flags = ("Mox::MoxAttr::MoxAttrIntrospectionFlags::hasInternalIndex_() | "
                 "Mox::MoxAttr::MoxAttrIntrospectionFlags::isIndependentDomainAttr_()")
        # the type's default collection is also its anonymous one
        return flags + (" | Mox::MoxAttr::MoxAttrIntrospectionFlags::anonymous_()" if default else "")
    if f.own and not f.enumerator:
        return "Mox::MoxAttr::MoxAttrIntrospectionFlags::isIndependentDomainAttr_()"
    return "Mox::MoxAttr::MoxAttrIntrospectionFlags()"


def facts_of(a):
    """The facts of one schema attribute."""
    t = a.owner
    framework = a.kind == "framework"
    fn = a.kind == "fn" or (framework and bool(a.params))
    ctor = t.kind == "value" or a.kind == "ctor"
    return Facts(
        entity=t.kind == "entity",
        changeable=not fn and not ctor and not framework,
        ctor=ctor,
        own=not framework,
        virtual="virtual" in a.flags,
        # the framework's activity attribute holds the activity configuration by reference
        reference=(a.tref is not None and a.tref.wrapper is not None) or (framework and not fn)
        or a.kind == "collection",
        collection=a.is_collection,
        queue=a.kind == "queue",
        instantiating=a.kind == "collection",
        function=fn,
    )


def words(f):
    w0, w1 = flag_words(f)
    return f"Mox::MoxAttr::AttrFlags(0x{w0:x}, 0x{w1:x})"


# -- type objects --------------------------------------------------------------------------------

FRAMEWORK_TYPES = {"moxFwkActivity": "Mox::ActivityConfig::_fwkType()"}


def getter(t):
    """The expression that gets a schema type's type object."""
    if t.kind == "enum":
        # beside the enumeration: in its owner, its namespace, or an outside header's namespace
        scope = t.qualname.rpartition("::")[0]
        prefix = f"{scope}::" if scope else ""
        return f"{prefix}_fwkType_{t.name}()"
    return f"{t.qualname}::_fwkType()"


def builtin(name):
    return f"Mox::Builtin<{BUILTINS[name][0]}>::_fwkType()"


NO_RESULT = "Mox::Builtin<void*>::_fwkType()"


def type_object(tref):
    """The type object of an attribute's value, member or result type; None for none."""
    if tref is None:
        return NO_RESULT
    if tref.wrapper:
        return type_object(tref.inner)
    if tref.builtin:
        return builtin(tref.builtin)
    if tref.cpp is not None:
        raise ValueError(f"a C++ type ('{tref.cpp}') has no type object to register")
    return getter(tref.type)


def counted(expr):
    return f"Mox::Ptr<Mox::MoxType>({expr})"


# -- routes --------------------------------------------------------------------------------------


def plain_route(o, k, key=None, name=None, value=None, facts=None, id_=None):
    """One defNoninstantiatingAttr: data attributes, value collections, queues, enumerators and
    functions without an argument."""
    a = k.a
    facts = facts or k.reg_facts()
    key_expr = counted(key) if key else "nullptr"
    o(f"    r->defNoninstantiatingAttr({counted('type')}, {cstr(name or a.name)}, {counted(value or k.reg_value())}, {key_expr},")
    o(f"                               {words(facts)}, {introspection_flags(facts)}, {a.id if id_ is None else id_});")


def member_collection_route(o, k, args=()):
    a = k.a
    f = k.reg_facts()
    specs = "".join(f", {{{cstr(n)}, {cstr(tn)}}}" for n, tn in args)
    arg_list = f", {{{specs[2:]}}}" if args else ""
    o(f"    Mox::registerMemberCollection(*r, type, {cstr(a.name)}, {k.reg_value()}, {builtin('Name')},")
    intro = introspection_flags(f, member_collection=True, default="default" in a.flags)
    o(f"                                  {words(f)}, {intro}, "
      f"{a.id}{arg_list});")


def function_route(o, k):
    a = k.a
    if len(a.params) != 1:
        raise ValueError(f"function '{a.name}': only one argument can be registered")
    p = a.params[0]
    o(f"    Mox::registerFunction(*r, type, {cstr(a.name)}, {k.reg_value()}, {words(k.reg_facts())}, {a.id},")
    o(f"                          {cstr(p.name)}, {cstr(p.tref.registered_name())});")


# -- unit and type pattern -----------------------------------------------------------------------


def routine_name(unit):
    return f"_fwkTypeRegister_{unit.name}"


def is_registered(unit):
    return "registered" in unit.flags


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


def write_type(o, t, kinds_of):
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


def write_routine(o, unit, kinds_of):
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
        write_type(o, t, kinds_of)
    o("  r->handleScopeExit();")
    o("}")
    o()
