"""What one attribute's registration is made of: the facts of an attribute and the flag words
derived from them (in one place, `flag_words`; the introspection flags in
`introspection_flags`), the type objects a registration names, and the three routes an
attribute's registration ends in. The kinds (their `registration` methods, kinds/base.py) and the
unit's routine (registration.py) both build on it.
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
    # Names have a getter of their own, the one registrations and generic access call.
    if name == "Name":
        return "Mox::Name::_fwkType()"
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


# -- the unit's routine --------------------------------------------------------------------------


def routine_name(unit):
    return f"_fwkTypeRegister_{unit.name}"


def is_registered(unit):
    return "registered" in unit.flags
