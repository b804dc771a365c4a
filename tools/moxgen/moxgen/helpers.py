"""What the kinds and the writers share about a type beyond names.py: its constructor parameters
and factory, the order its unit's classes are written in, its type-object getter and class, and
how a generic constructor reads one argument."""

from . import registry
from .names import cpp_type, cstr, lower

# -- constructor and factory -----------------------------------------------------------------------


def factory_name(t):
    return lower(t.name) + "Factory"


def has_factory(t):
    return t.kind in ("entity", "object") and "nofactory" not in t.flags


class NameParam:
    kind = "name"
    name = "name"


def ctor_params(t):
    """Full constructor parameter list: the name of an entity, then the declared parameters."""
    params = [NameParam()] if t.kind == "entity" else []
    return params + t.all_ctor_params()


# -- class order -----------------------------------------------------------------------------------


def ordered_classes(unit):
    """Own classes in an order C++ accepts: values by their value members, then entities and
    objects base first; otherwise declaration order."""
    types = [t for t in unit.types if t.kind in ("value", "entity", "object")]
    done, out = set(), []

    def deps(t):
        d = []
        if t.base is not None and t.base.unit is unit and not t.base.extern:
            d.append(t.base)
        for a in t.attrs:
            ref = a.tref
            if ref is not None and ref.type is not None and ref.type.unit is unit and not ref.type.extern:
                dep = ref.type.outer or ref.type
                if dep.kind == "value" and dep is not t:
                    d.append(dep)
        return d

    def visit(t, stack):
        if t in done:
            return
        if t in stack:
            return
        stack.add(t)
        for d in deps(t):
            visit(d, stack)
        done.add(t)
        out.append(t)

    for t in [x for x in types if x.kind == "value"] + [x for x in types if x.kind != "value"]:
        visit(t, set())
    return out


# -- type objects ----------------------------------------------------------------------------------


def type_class(t):
    """The type object's class within the unit's namespace."""
    if t.kind == "enum":
        return f"{t.outer.name}_{t.name}__Type" if t.outer else f"{t.name}__Type"
    return f"{t.scoped_name}::_Type"


def type_getter(o, fn, info, unit, type_class=None):
    """A type-object getter: made on first request over the type's descriptor (mox/MoxType.h),
    after the unit's registration where the unit is registered; of the generated type-object
    class where one is given."""
    routine = f", &{registry.routine_name(unit)}" if registry.is_registered(unit) else ""
    o(f"Mox::MoxType* {fn}() {{")
    o(f"  static constinit Mox::TypeObjectCache type({info}{routine});")
    o(f"  return type.get<{type_class}>();" if type_class else "  return type.get();")
    o("}")


def generic_type_object(tref):
    """The type object of a value, member or key type for generic access; an outside value type
    through its own _fwkType(), which its library must give."""
    t = tref.inner.type if tref.wrapper else tref.type
    if t is not None and t.extern and t.kind == "value" and not tref.wrapper:
        return f"Mox::gen::typeObjectOf<{t.qualname}>()"
    return registry.type_object(tref)


# -- generic construction --------------------------------------------------------------------------


def read_param(p, var):
    """The line that takes one constructor argument from the reader r."""
    if isinstance(p, NameParam):
        return f"  Mox::Name const {var} = r.value<Mox::Name>(\"name\", {registry.builtin('Name')});"
    tref = p.tref
    to = generic_type_object(tref)
    if tref.wrapper:
        pointee = tref.inner.type.qualname
        const = "const " if tref.wrapper == "PtrConst" else ""
        line = f"  Mox::Ptr<{const}{pointee}> const {var} = r.reference<{const}{pointee}>({cstr(p.name)}, {to});"
        if "required" in getattr(p, "flags", ()):
            line += f"\n  if (!{var}) Mox::GenericIf::throwTypeException({cstr(p.name)});"
        return line
    ct = cpp_type(tref)
    return f"  {ct} const {var} = r.value<{ct}>({cstr(p.name)}, {to});"
