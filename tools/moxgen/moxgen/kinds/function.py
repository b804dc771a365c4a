"""A callable attribute: declared here, written by hand."""

from .. import registry as reg
from ..helpers import generic_type_object
from ..names import cpp_type, cstr, fn_signature
from .base import Kind


class Function(Kind):
    descriptor_kind = "function"

    def declarations(self, o):
        a = self.a
        prefix = "virtual " if "virtual" in a.flags else "static " if "static" in a.flags else ""
        suffix = " override" if a.overrides is not None else ""
        o(f"  {prefix}{fn_signature(a)}{suffix};")

    def reg_value(self):
        return reg.type_object(self.a.result)

    def registration(self, o):
        # An argument needs the function route; the plain route has no place for it.
        if self.a.params:
            reg.function_route(o, self)
        else:
            reg.plain_route(o, self)

    def descriptor_params(self):
        return [(p.name, p.tref.registered_name()) for p in self.a.params]

    def descriptor_type(self):
        return self.a.result.registered_name() if self.a.result else ""

    # -- generic wrapper -------------------------------------------------------------------------

    generic_target_first = False

    def generic_op(self, o, indent):
        """A generic call: operation 0 with the arguments as a List_ in key. Every check comes
        before the call: the operation, the instance, the list, each argument in order (an object
        argument must name one: the operations expect it), then surplus arguments. A function
        with the schema flag `guard G` then goes through the hand-written G(instance, name),
        which may refuse the call and holds what it returns while the function runs. A result is
        wrapped by its type's type object with the wrapper's const flag; a call without one
        gives null."""
        a, n = self.a, cstr(self.n)
        o(f"{indent}if (op.opId != AttributeOp::opGet) throwOpNotSupportedException({n}, op.opId, false);")
        o(f"{indent}{self.T}& e = moxTarget_();")
        o(f"{indent}Mox::GenericIf::List::Reader args(key);")
        names = []
        for i, p in enumerate(a.params):
            var = f"a{i}"
            names.append(var)
            to, pn = generic_type_object(p.tref), cstr(p.name)
            if p.tref.wrapper:
                pointee = ("const " if p.tref.wrapper == "PtrConst" else "") + p.tref.inner.type.qualname
                o(f"{indent}Mox::Ptr<{pointee}> const {var} = args.reference<{pointee}>({pn}, {to});")
                o(f"{indent}if (!{var}) throwTypeException({pn});")
            else:
                ct = cpp_type(p.tref)
                o(f"{indent}{ct} const {var} = args.value<{ct}>({pn}, {to});")
        o(f"{indent}args.done({n});")
        # An override goes through the guard of the function it overrides.
        guard = a.flags.get("guard") or (a.overrides.flags.get("guard") if a.overrides is not None else None)
        if guard:
            o(f"{indent}[[maybe_unused]] auto const moxHold = {guard}(e, {n});")
        call = f"e.{self.n}({', '.join(names)})"
        if a.result is None:
            o(f"{indent}{call};")
            o(f"{indent}return nullptr;")
            return
        o(f"{indent}{cpp_type(a.result)} const moxResult = {call};")
        o(f"{indent}return {generic_type_object(a.result)}->genericIf(static_cast<void const*>(&moxResult), isConst());")
