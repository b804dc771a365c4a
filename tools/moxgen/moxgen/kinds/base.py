"""The interface every attribute kind implements.

A kind is built for one attribute of one type and writes everything the attribute contributes
to the generated files. The header and source writers only walk a type's attributes in
declaration order and ask each kind; every method has a neutral default, so a kind implements
only what it has. A new output is one method here and on the kinds that produce it.
"""

from .. import registry as reg
from ..helpers import generic_type_object
from ..names import callback_name, comment, const_ref, cpp_type, cstr, default_expr, movable, param_type, return_type, upper


class Kind:
    # Mox::AttrKind of the descriptor row.
    descriptor_kind = None

    def __init__(self, owner, attr):
        self.t = owner
        self.a = attr

    # -- shorthands ------------------------------------------------------------------------------

    @property
    def n(self):
        return self.a.name

    @property
    def X(self):
        return upper(self.a.name)

    @property
    def T(self):
        return self.t.name

    @property
    def virt(self):
        return "virtual " if "virtual" in self.a.flags else ""

    @property
    def entity(self):
        return self.t.kind == "entity"

    # -- header, in the class --------------------------------------------------------------------

    def id_constant(self, o):
        """The named id, kX; a function that overrides keeps its base's."""
        a = self.a
        if a.id and a.overrides is None:
            o(f"  static constexpr Mox::AttributeId {self.id_name} = {a.id};")

    def schema_text(self, o, indent="  "):
        """The declaring schema line between the comments written above it and at its end, so a
        reader of the header sees what the members below come from."""
        a = self.a
        for text in a.comments + [a.source] + ([a.note] if a.note else []):
            o(indent + comment(text))

    def nested_types(self, o):
        """Entry, storage and iterator classes, declared before the constructor."""

    def declarations(self, o):
        """Public members."""

    def accessor(self, o):
        a = self.a
        o(f"  {return_type(a.tref)} {a.name}() const noexcept {{ return {a.name}_; }}")

    def data_member(self, o, initializer=True):
        a = self.a
        o(f"  {cpp_type(a.tref)} {a.name}_{default_expr(a) if initializer else ''};")

    def check_params(self):
        """Parameters of the hand-written check function: the value (a map's adds its key)."""
        return f"{param_type(self.a.tref)} value"

    def check_declaration(self):
        a = self.a
        return f"void {a.check}({self.check_params()}) const;" if a.check else None

    def check_call(self, *args, indent="  "):
        a = self.a
        return [f"{indent}{a.check}({', '.join(args)});"] if a.check else []

    def storage(self, o):
        """Private data members."""

    # -- header, in the reactor class ------------------------------------------------------------

    def callbacks(self, o):
        """Virtual callbacks of NotifieeConst."""

    def reactor_types(self, o):
        """Types of NotifieeConst that the owner's mutators use to call the reactors."""

    def delivery_state(self, o):
        """Per-reactor fields of deferred delivery."""

    # -- header, after the classes ---------------------------------------------------------------

    def inline_definitions(self, o):
        """Inline member functions."""

    @property
    def id_name(self):
        return f"k{self.X}"

    def notify(self, call, indent="  "):
        """The notification step of a mutator (nothing for plain objects, which have no reactors, nor
        for a `noid` member, which is state of hand-written code that no reactor hears of)."""
        if not self.entity or "noid" in self.a.flags:
            return []
        return [f"{indent}Mox::notify<NotifieeConst>(moxReactors_, {self.id_name}, [&](NotifieeConst& r) {{ r.{call}; }});"]

    @property
    def callback(self):
        return callback_name(self.a)

    # -- source ----------------------------------------------------------------------------------

    def member_initializer(self):
        """The constructor's initializer of this attribute's member, or None."""
        return None

    def destroy_children(self):
        """Destructor lines run before the reactor list is cleared: children leave and the reactors
        still registered hear of each."""
        return []

    def release(self):
        """Destructor lines run after the reactor list is cleared, in reverse declaration order."""
        return []

    # -- registration ----------------------------------------------------------------------------

    # The builtin key type of a keyed collection or queue, as the schema names it.
    reg_key_builtin = None

    def reg_facts(self):
        return reg.facts_of(self.a)

    def reg_value(self):
        """The type object of the value, member or result type."""
        return reg.type_object(self.a.tref)

    def registration(self, o):
        """The registry calls of one registered attribute, inside its type's steps."""
        key = reg.builtin(self.reg_key_builtin) if self.reg_key_builtin else None
        reg.plain_route(o, self, key)

    # -- type descriptor -------------------------------------------------------------------------

    def descriptor_params(self):
        """(name, registered type) of the attribute's parameters."""
        return []

    def descriptor_type(self):
        return self.a.tref.registered_name()

    def descriptor_key(self):
        return ""

    # Schema flags that the descriptor carries, in the order of their bits.
    FLAG_BITS = (("virtual", "Mox::kAttrVirtual"), ("default", "Mox::kAttrDefaultCollection"),
                 ("const", "Mox::kAttrConst"), ("override", "Mox::kAttrOverride"),
                 ("handsetter", "Mox::kAttrHandSetter"), ("secret", "Mox::kAttrSecret"),
                 ("static", "Mox::kAttrStatic"),
                 ("bookkeeping", "Mox::kAttrBookkeeping"))

    def descriptor_flags(self):
        a = self.a
        bits = ["Mox::kAttrRegistered"] if a.registered else []
        if a.named:
            bits.append("Mox::kAttrNamed")
        for flag, bit in self.FLAG_BITS:
            if (a.overrides is not None) if flag == "override" else flag in a.flags:
                bits.append(bit)
        return " | ".join(bits) if bits else "0"

    def descriptor_default(self):
        a = self.a
        if a.default is None:
            return ""
        kind, text = a.default
        return text[1:-1] if kind == "string" else text

    def descriptor_row(self, params_table):
        """One row of the type's AttrInfo table, its fields named; params_table names this
        attribute's parameter table, or is None."""
        a = self.a
        params = self.descriptor_params()
        return "\n".join([
            f"    {{.name = {cstr(a.name)}, .id = {a.id}, .kind = Mox::AttrKind::{self.descriptor_kind},",
            f"     .flags = {self.descriptor_flags()},",
            f"     .typeName = {cstr(self.descriptor_type())}, .keyTypeName = {cstr(self.descriptor_key())}, "
            f".defaultText = {cstr(self.descriptor_default())},",
            f"     .params = {params_table or 'nullptr'}, .paramCount = {len(params)}}},",
        ])

    # -- attribute visitor (moxgen/visitor.py) ---------------------------------------------------

    def visit_members(self):
        """The members of the attribute's compile-time description beyond its name, id, kind and
        flags, as lines; None when the visitor passes the attribute by."""
        return None

    def visit_value(self, settable):
        """A single value's: its type, the stored value (never a secret's: only its flag is told)
        and, where it has one, its setter."""
        a = self.a
        lines = [f"using Value = {cpp_type(a.tref)};"]
        if "secret" not in a.flags:
            lines.append(f"static {const_ref(a.tref)} get(const Owner& o) noexcept {{ return o.{a.name}_; }}")
        if settable:
            v = "std::move(v)" if movable(a.tref) else "v"
            lines.append(f"static void set(Owner& o, {param_type(a.tref)} v) {{ o.{a.name}Is({v}); }}")
        return lines
    # -- generic wrapper (moxgen/generic.py) -----------------------------------------------------

    @property
    def generic_answers(self):
        """Whether the wrapper level of the declaring type answers this attribute's id: every
        registered attribute of the type's own, but not the framework's (id 0) nor a function
        that overrides one of the same unit (its base's level answers and calls it virtually).
        An override of another unit's function is answered here, as every own function is: the
        base's wrapper is no level of this one."""
        a = self.a
        inherited = a.overrides is not None and a.overrides.owner.unit is self.t.unit
        return a.registered and bool(a.id) and a.kind != "framework" and not inherited

    @property
    def generic_id(self):
        """The id the wrapper answers: the registered one."""
        return str(self.a.id)

    def generic_id_case(self, o):
        """The case of the level's switch on the attribute id."""
        if not self.generic_answers:
            return
        o(f"    case {self.generic_id}: {{  // {self.n}")
        if self.generic_target_first and self.t.kind in ("entity", "object"):
            # The instance every operation works on, e: a wrapper of nothing raises the type error.
            o(f"      [[maybe_unused]] {self.T}& e = moxTarget_();")
        self.generic_op(o, "      ")
        o("    }")

    # Whether the case takes the instance e before generic_op runs (a function checks the
    # operation first and takes it itself).
    generic_target_first = True

    def generic_op(self, o, indent):
        """The statements of the case: the operation on this attribute, ending in a return or a
        throw; e is the wrapped entity or object. Neutral: no operation is supported."""
        o(f"{indent}Mox::GenericIf::throwOpNotSupportedException({cstr(self.n)}, op.opId, false);")

    def generic_type_object(self):
        """The type object that converts the attribute's values."""
        return generic_type_object(self.a.tref)

    def generic_iteration_declarations(self, o):
        """Members of the wrapper class that iterate this attribute."""

    def generic_iteration_definitions(self, o):
        """Their definitions, after the wrapper class."""

    def iteration_binding(self):
        """How a wrapper level walks this attribute (mox/GenericIter.h): (key, element, value
        type object or None); None for an attribute that is not walked."""
        return None

    # -- change forwarding (forwarding.py) -------------------------------------------------------

    # Whether changes of this attribute reach the wrapper's adapter.
    forwards = False

    def forward_callbacks(self, o):
        """The adapter's overrides of the attribute's callbacks."""

    def forward_handlers(self, o):
        """The wrapper's handlers of the attribute, at the level that declares it."""

    def forward_delivery_case(self, o, indent):
        """The attribute's case in the level's deferred delivery."""
