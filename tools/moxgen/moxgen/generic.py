"""Generic access: per type of a unit its wrapper class (T::GenericIf_, E_GenericIf_) and its
type-object class (T::_Type, E__Type), on the runtime of mox/GenericIfGenerated.h.

A wrapper level answers its type's own registered attributes by id and hands every other id
and name to the level of its base type, and from the root level to the framework base of its
kind (or, for an object whose base is declared in another unit, to the wrapper of that base).
What a level does with one attribute is up to the attribute's kind (kinds/base.py, the
generic_* methods); this module writes the frame around them.

Hooks for the outputs built on the wrappers (iteration, change forwarding):
  - per attribute, Kind.generic_iteration_declarations(o) in the wrapper class and
    Kind.generic_iteration_definitions(o) after it;
  - per type, generic_type_extras(o, t, part) below, called with part "members" (in the class
    body), "constructor" (the constructor's body), "destructor" (the destructor's body; the
    destructor is written when it has lines) and "definitions" (after the class).
"""

from . import forwarding, iteration
from . import registry as reg
from .helpers import ctor_params, factory_name, has_factory, ordered_classes, read_param, type_class
from .kinds import kinds_of
from .names import Out, cstr, lower

HEADER = "mox/GenericIfGenerated.h"
# The runtimes of what generic_type_extras adds.
EXTRA_HEADERS = ("mox/GenericForward.h", "mox/GenericIter.h")

OP = "Mox::GenericIf::AttributeOp const& op"
KEY = "Mox::Ptr<Mox::GenericIf const> const& key"
VALUE = "Mox::Ptr<Mox::GenericIf> const& value"
RESULT = "Mox::Ptr<Mox::GenericIf>"


def generic_type_extras(o, t, part):
    """What later outputs add to a type's wrapper: iteration and change forwarding, in the class
    body."""
    if part == "members" and t.kind in ("entity", "object"):
        iteration.class_members(o, t, level_base(t), "wrappedConst()")
        forwarding.class_members(o, t, level_base(t), same_unit_base(t) is None)


def wrapper_class(t):
    """The wrapper's name within the unit's namespace."""
    if t.kind == "enum":
        return f"{t.outer.scoped_name}::{t.name}_GenericIf_" if t.outer else f"{t.name}_GenericIf_"
    return f"{t.scoped_name}::GenericIf_"


def same_unit_base(t):
    b = t.base
    return b if b is not None and not b.extern and b.unit is t.unit else None


def cross_unit_base(t):
    """The base type declared in another unit, whose wrapper the root level hands on to."""
    b = t.base
    return b if b is not None and not b.extern and b.unit is not t.unit else None


def framework_base(t):
    return "Mox::GenericIfEntity" if t.kind == "entity" else "Mox::GenericIfPtrInterface"


def level_base(t):
    b = same_unit_base(t)
    return f"{b.scoped_name}::GenericIf_" if b is not None else framework_base(t)


def object_reference(t):
    """The member that holds an object wrapper level's reference, typed as the level's type (every
    level holds one); None for an entity level, whose entity is the framework part's notifier."""
    return f"mox{t.name}_" if t.kind == "object" else None


def own(t):
    """The kinds whose ids this type's level answers."""
    return [k for k in kinds_of(t) if k.generic_answers]


# ---------------------------------------------------------------------------------------------
# Header: the classes nested in a type


def class_declarations(o, t):
    """In the body of a value, entity or object class: its wrapper and type object, and the
    wrappers of the enumerations it nests."""
    o("  // Generic access (generated): the wrapper and the type object.")
    o("  class GenericIf_;")
    o("  class _Type;")
    for e in t.nested:
        o(f"  class {e.name}_GenericIf_;")


# ---------------------------------------------------------------------------------------------
# Source


def write(o, unit):
    """Every type's wrapper and type object, before the type-object getters that make them."""
    enums = [t for t in unit.types if t.kind == "enum"]
    if not enums and not ordered_classes(unit):
        return
    o("// ---- generic access: wrappers and type objects")
    o()
    for e in enums:
        enum_wrapper(o, e)
    for t in ordered_classes(unit):
        if t.kind == "value":
            value_wrapper(o, t)
        else:
            level(o, t)
    for e in enums:
        enum_type_object(o, e)
    for t in ordered_classes(unit):
        type_object(o, t)


def class_hooks(o, t):
    """What the kinds and later outputs add to the wrapper class body; returns the kinds."""
    kinds = kinds_of(t)
    for k in kinds:
        k.generic_iteration_declarations(o)
    for line in extras(t, "members"):
        o(line)
    return kinds


def definition_hooks(o, t, kinds):
    """What the kinds and later outputs add after the wrapper class."""
    for k in kinds:
        k.generic_iteration_definitions(o)
    for line in extras(t, "definitions"):
        o(line)


def extras(t, part):
    lines = Out()
    generic_type_extras(lines, t, part)
    return [line for line in lines.lines]


# -- enumerations ------------------------------------------------------------------------------


def enum_getter(e):
    return reg.getter(e)


def enum_wrapper(o, e):
    W, q = wrapper_class(e), e.scoped_name
    o(f"// The value wrapper of {e.qualname}: its only attribute is \"value\" (1), which reads a writable")
    o("// copy; nothing is written through it.")
    o(f"class {W} final : public Mox::GenericIfValue<{W}, {q}> {{")
    o(" public:")
    o(f"  using Mox::GenericIfValue<{W}, {q}>::GenericIfValue;")
    o(f"  Mox::MoxType const* type() const override {{ return {enum_getter(e)}; }}")
    o("  Mox::AttributeId attributeId(Mox::String8 name) const override {")
    o("    if (name == \"value\") return 1;")
    o("    return Mox::GenericIf::attributeId(std::move(name));")
    o("  }")
    o(f"  {RESULT} attributeOp({OP}, {KEY}, {VALUE}) override {{")
    o("    static_cast<void>(key);")
    o("    static_cast<void>(value);")
    o(f"    if (op.attributeId != 1) throwUnknownAttrException({cstr(e.name)});")
    o(f"    return newGenericIf<{W}>(value_, false);")
    o("  }")
    for line in extras(e, "members"):
        o(line)
    o("};")
    o()


def enum_type_object(o, e):
    C, W, q = type_class(e), wrapper_class(e), e.scoped_name
    o(f"class {C} final : public Mox::MoxType {{")
    o(" public:")
    o("  using Mox::MoxType::MoxType;")
    o("  using Mox::MoxType::genericIf;")
    o("  // Null: enumerator 0.")
    o(f"  {RESULT} genericIf(void const* v, bool isConst) const override {{")
    o(f"    return Mox::GenericIf::newGenericIf<{W}>(v ? *static_cast<{q} const*>(v) : {q}{{}}, isConst);")
    o("  }")
    o("  // An enumerator's name; a name that is none raises the range error of the enumeration.")
    o(f"  {RESULT} genericIf(Mox::String8 const& text, bool isConst) const override {{")
    o("    Mox::StrepPos pos = text.begin();")
    o(f"    {q} const v = sequenceToValue(pos, text.end(), static_cast<{q}*>(nullptr));")
    o("    Mox::needEndOfStrep(pos, text);")
    o("    return genericIf(static_cast<void const*>(&v), isConst);")
    o("  }")
    o("};")
    o()


# -- value types -------------------------------------------------------------------------------


def compare_ops(t):
    """The comparison operators a value type's wrapper answers on attribute 0 (schema flag
    `compare`): eq gives 256, 257 and 262; order adds 258 to 261."""
    c = t.flags.get("compare")
    if c is None:
        return None
    if c not in ("eq", "order"):
        raise ValueError(f"{t.qualname}: compare is eq or order, not {c}")
    return c


def value_wrapper(o, t):
    W, T = wrapper_class(t), t.scoped_name
    o(f"class {W} final : public Mox::GenericIfValue<{W}, {T}> {{")
    o(" public:")
    o(f"  using Mox::GenericIfValue<{W}, {T}>::GenericIfValue;")
    o(f"  Mox::MoxType const* type() const override {{ return {T}::_fwkType(); }}")
    o("  Mox::AttributeId attributeId(Mox::String8 name) const override {")
    o("    if (Mox::AttributeId id = Mox::gen::nodeAttrId(type(), name)) return id;")
    o("    return Mox::GenericIf::attributeId(std::move(name));")
    o("  }")
    o(f"  {RESULT} attributeOp({OP}, {KEY}, {VALUE}) override;")
    kinds = class_hooks(o, t)
    o("};")
    o()
    o(f"{RESULT} {W}::attributeOp({OP}, {KEY}, {VALUE}) {{")
    o("  moxConstCheck(op);")
    o("  switch (op.attributeId) {")
    compare = compare_ops(t)
    if compare:
        value_operators(o, t, compare)
    for k in own(t):
        k.generic_id_case(o)
    o("    default: break;")
    o("  }")
    o("  return Mox::GenericIf::attributeOp(op, key, value);")
    o("}")
    o()
    definition_hooks(o, t, kinds)


def value_operators(o, t, compare):
    T = t.scoped_name
    o("    case 0: {  // the value as a whole; the second operand comes in key")
    o("      bool result;")
    o("      switch (op.opId) {")
    o("        case AttributeOp::opNot: result = !value_; break;")
    ops = [("opEq", "value_ == operand"), ("opNe", "value_ != operand")]
    if compare == "order":
        if not t.wraps:
            raise ValueError(f"{t.qualname}: compare order needs a value over one builtin")
        f = t.attrs[0].name
        ops += [("opGt", f"operand.{f}() < value_.{f}()"), ("opLt", f"value_.{f}() < operand.{f}()"),
                ("opGe", f"!(value_.{f}() < operand.{f}())"), ("opLe", f"!(operand.{f}() < value_.{f}())")]
    for name, _ in ops:
        o(f"        case AttributeOp::{name}:")
    o("        {")
    o("          if (!key) throwTypeException(\"moxOpArg\");")
    o(f"          {T} const& operand = Mox::gen::nativeOf<{T}>(*key, {T}::_fwkType());")
    o("          switch (op.opId) {")
    for name, expr in ops:
        o(f"            case AttributeOp::{name}: result = {expr}; break;")
    o("            default: result = false; break;")
    o("          }")
    o("          break;")
    o("        }")
    o("        default: return Mox::GenericIf::attributeOp(op, key, value);")
    o("      }")
    o("      return Mox::genericIfOfValue(result, isConst());")
    o("    }")


# -- entities and objects ----------------------------------------------------------------------


def level(o, t):
    W, T, B = wrapper_class(t), t.scoped_name, level_base(t)
    entity = t.kind == "entity"
    handle = "Entity" if entity else "PtrInterface"
    o(f"// Level {t.name}: answers the ids {t.name} declares; the others go to {B}.")
    o(f"class {W} : public {B} {{")
    o(" public:")
    ctor = extras(t, "constructor")
    # An object level holds its own reference; an entity's is the framework part's notifier.
    held = object_reference(t)
    init = f"{B}(isConst), {held}(instance)" if held and same_unit_base(t) is None else \
        f"{B}(instance, isConst), {held}(instance)" if held else f"{B}(instance, isConst)"
    o(f"  GenericIf_(Mox::Ptr<{T}> const& instance, bool isConst) : {init} {{" + ("" if ctor else "}"))
    if ctor:
        for line in ctor:
            o("  " + line)
        o("  }")
    dtor = extras(t, "destructor")
    if dtor:
        o("  ~GenericIf_() override {")
        for line in dtor:
            o("  " + line)
        o("  }")
    o(f"  Mox::MoxType const* type() const override {{ return {T}::_fwkType(); }}")
    mine = own(t)
    cross = cross_unit_base(t) is not None and t.kind == "object"
    if mine or cross:
        o("  Mox::AttributeId attributeId(Mox::String8 name) const override;")
    o(f"  {RESULT} attributeOp({OP}, {KEY}, {VALUE}) override;")
    o(f"  {RESULT} clone() override {{ return newGenericIf<GenericIf_>(Mox::Ptr<{T}>(wrapped()), isConst()); }}")
    o("  // The instance the wrapper was made on: only one of this class, never another (see _Type).")
    if held:
        o(f"  {T} const* wrappedConst() const override {{ return {held}.ptr(); }}")
        o(f"  {T}* wrapped() override {{ return {held}.ptr(); }}")
        o("  // This level's reference: a different one replaces it, and the old one is released.")
        o(f"  virtual void {lower(t.name)}Is(Mox::Ptr<{T}> const& object) {{")
        o(f"    if (object == {held}) return;")
        o(f"    {held} = object;")
        o("  }")
    else:
        o(f"  {T} const* wrappedConst() const override {{ return static_cast<{T} const*>({B}::wrappedConst()); }}")
        o(f"  {T}* wrapped() override {{ return const_cast<{T}*>(wrappedConst()); }}")
    kinds = class_hooks(o, t)
    o()
    o(" private:")
    o("  // The instance this level works on; a wrapper of nothing raises the type error.")
    o(f"  {T}& moxTarget_() {{ return Mox::gen::target(wrapped(), *this); }}")
    if held:
        o(f"  Mox::Ptr<{T}> {held};")
    o("};")
    o()
    fallback = f"{B}::attributeOp(op, key, value)"
    fallback_id = f"{B}::attributeId(std::move(name))"
    if mine or cross:
        o(f"Mox::AttributeId {W}::attributeId(Mox::String8 name) const {{")
        if mine:
            o("  if (Mox::AttributeId id = Mox::gen::nodeAttrId(type(), name)) return id;")
        if cross:
            o("  // The base is declared in another unit: its own wrapper answers.")
            o("  if (Mox::Ptr<Mox::GenericIf> base = baseGenericIf()) return base->attributeId(std::move(name));")
        o(f"  return {fallback_id};")
        o("}")
        o()
    o(f"{RESULT} {W}::attributeOp({OP}, {KEY}, {VALUE}) {{")
    o("  moxConstCheck(op);")
    if mine:
        o("  switch (op.attributeId) {")
        for k in mine:
            k.generic_id_case(o)
        o("    default: break;")
        o("  }")
    if cross:
        o("  // The base is declared in another unit: its own wrapper answers, for an instance this one has.")
        o("  moxTarget_();")
        o("  if (Mox::Ptr<Mox::GenericIf> base = baseGenericIf()) return base->attributeOp(op, key, value);")
        o(f"  return {B}::attributeOp(op, key, value);")
    else:
        o(f"  return {fallback};")
    o("}")
    o()
    definition_hooks(o, t, kinds)


# -- type objects ------------------------------------------------------------------------------


def read_params(o, params, t):
    """Takes every constructor argument of t from the reader r, in order, then refuses a surplus
    one; the names of the variables read."""
    names = [f"a{i}" for i in range(len(params))]
    for p, var in zip(params, names):
        o(read_param(p, var))
    o(f"  r.done({cstr(t.name)});")
    return names


def type_object(o, t):
    C, W, T = type_class(t), wrapper_class(t), t.scoped_name
    value = t.kind == "value"
    o(f"class {C} final : public Mox::MoxType {{")
    o(" public:")
    o("  using Mox::MoxType::MoxType;")
    o("  using Mox::MoxType::genericIf;")
    if value:
        o(f"  {RESULT} genericIf(void const* v, bool isConst) const override {{")
        o(f"    return Mox::GenericIf::newGenericIf<{W}>(v ? *static_cast<{T} const*>(v) : {T}(), isConst);")
        o("  }")
        o(f"  {RESULT} genericIf(Mox::GenericIf const* args, bool) const override;")
        o(f"  {RESULT} genericIf(Mox::String8 const& text, bool isConst) const override {{")
        o("    Mox::StrepPos pos = text.begin();")
        o(f"    {T} const v(pos, text.end());")
        o("    Mox::needEndOfStrep(pos, text);")
        o("    return genericIf(static_cast<void const*>(&v), isConst);")
        o("  }")
    else:
        o("  // Only an object of this class (or a derived one); anything else: a wrapper of nothing.")
        o(f"  {RESULT} genericIf_(Mox::PtrInterface* object, bool isConst) const override {{")
        o(f"    return Mox::GenericIf::newGenericIf<{W}>(Mox::gen::objectAs<{T}>(object), isConst);")
        o("  }")
        if has_factory(t):
            o(f"  {RESULT} genericIf(Mox::GenericIf const* args, bool) const override;")
        if "newentity" in t.flags:
            o("  // A free-standing entity by name: defaults, no parent; dir is not used.")
            o("  Mox::Ptr<Mox::Entity> newEntity(Mox::Name const& name, Mox::Dir*) const override {")
            o(f"    return Mox::Ptr<Mox::Entity>(Mox::Ptr<{T}>::adopt(new {T}(name)));")
            o("  }")
    o("};")
    o()
    if value:
        fields = t.all_ctor_params()
        o("// The generic constructor: an empty list gives the default value; else every field, in order.")
        o(f"{RESULT} {C}::genericIf(Mox::GenericIf const* args, bool) const {{")
        o("  Mox::Ptr<Mox::GenericIf const> const list(args);")
        o("  Mox::GenericIf::List::Reader r(list);")
        o(f"  if (r.empty()) return Mox::GenericIf::newGenericIf<{W}>({T}(), false);")
        names = read_params(o, fields, t)
        o(f"  return Mox::GenericIf::newGenericIf<{W}>({T}({', '.join(names)}), false);")
        o("}")
        o()
    elif has_factory(t):
        o("// The generic constructor: the arguments in parameter order, every check before the factory.")
        o(f"{RESULT} {C}::genericIf(Mox::GenericIf const* args, bool) const {{")
        o("  Mox::Ptr<Mox::GenericIf const> const list(args);")
        o("  Mox::GenericIf::List::Reader r(list);")
        names = read_params(o, ctor_params(t), t)
        o(f"  return Mox::MoxType::genericIf({factory_name(t)}({', '.join(names)}).ptr(), false);")
        o("}")
        o()
