"""What every part of the C++ writer shares: text helpers and the mapping of schema types to C++."""

from .schema import BUILTINS


def upper(name):
    return name[0].upper() + name[1:]


def lower(name):
    return name[0].lower() + name[1:]


def cstr(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def comment(text):
    """A line of schema text as a C++ comment; a backslash at its end would continue it."""
    return ("// " + text).rstrip().rstrip("\\").rstrip()


class Out:
    def __init__(self):
        self.lines = []

    def __call__(self, text=""):
        self.lines.append(text)

    def text(self):
        return "\n".join(self.lines) + "\n"


def cpp_type(tref):
    if tref.cpp is not None:
        return tref.cpp
    if tref.wrapper == "Ptr":
        return f"Mox::Ptr<{tref.inner.type.qualname}>"
    if tref.wrapper == "PtrConst":
        return f"Mox::Ptr<const {tref.inner.type.qualname}>"
    if tref.builtin:
        return BUILTINS[tref.builtin][0]
    return tref.type.qualname


def by_value(tref):
    return tref.category in ("uint", "sint", "bool", "enum", "string", "name")


def movable(tref):
    """Texts are moved into place, everything else copied."""
    return tref.category in ("string", "name")


def const_ref(tref):
    # A C++ type is written after the const, so that "Foo*" becomes a reference to a const pointer,
    # not a reference to a pointer to const.
    return f"{cpp_type(tref)} const&" if tref.cpp is not None else f"const {cpp_type(tref)}&"


def param_type(tref):
    """Setters take numbers, flags, enumerations and texts by value, the rest by const reference."""
    return cpp_type(tref) if by_value(tref) else const_ref(tref)


def return_type(tref):
    return cpp_type(tref) if by_value(tref) else const_ref(tref)


def fn_param_type(tref):
    """A function parameter of a raw C++ type is passed exactly as written."""
    return tref.cpp if tref.cpp is not None else param_type(tref)


def fn_signature(a, qualified_owner=None):
    params = ", ".join(f"{fn_param_type(p.tref)} {p.name}" for p in a.params)
    result = cpp_type(a.result) if a.result else "void"
    name = f"{qualified_owner}::{a.name}" if qualified_owner else a.name
    return f"{result} {name}({params}){' const' if 'const' in a.flags else ''}"


def default_expr(a):
    """Initializer of a data member: the declared default or the zero value of its type."""
    if a.default is None:
        return "{}"
    kind, text = a.default
    cat = a.tref.category
    if cat in ("uint", "sint", "double", "bool", "string", "name"):
        return f"{{{text}}}"
    if cat == "enum":
        e = a.tref.type
        if kind == "number":
            return f"{{static_cast<{e.qualname}>({text})}}"
        scope = e.qualname.rsplit("::", 1)[0] if "::" in e.qualname else ""
        return f"{{{scope + '::' if scope else ''}{text}}}"
    return "{}"


def strep(tref, expr):
    """Text form of a value for a message: unsigned numbers always in decimal."""
    if tref.category == "uint":
        return f"Mox::valueToStrep(static_cast<Mox::U64>({expr}))"
    if tref.category == "sint":
        return f"Mox::valueToStrep(static_cast<Mox::S64>({expr}))"
    if tref.category == "ptr":
        return f"Mox::String8({expr} ? {expr}->name().string() : Mox::String8())"
    return f"valueToStrep({expr})"


def callback_name(a):
    return f"on{upper(a.name)}"
