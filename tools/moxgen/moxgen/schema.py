"""The type language: tokenizer, parser and the checked schema model.

A schema file declares the types of one unit. Everything the generated C++ and the later
introspection need is resolved here: ids, kinds, key and value types, constructor parameters,
defaults, flags. Every error names the file and line it comes from.
"""

import os
import re

BUILTINS = {
    # schema name: (C++ type, registered type name, category)
    "bool": ("bool", "bool", "bool"),
    "U8": ("Mox::U8", "U8", "uint"),
    "U16": ("Mox::U16", "U16", "uint"),
    "U32": ("Mox::U32", "U32", "uint"),
    "U64": ("Mox::U64", "U64", "uint"),
    "S8": ("Mox::S8", "S8", "sint"),
    "S16": ("Mox::S16", "S16", "sint"),
    "S32": ("Mox::S32", "S32", "sint"),
    "S64": ("Mox::S64", "S64", "sint"),
    "double": ("double", "double", "double"),
    "String": ("Mox::String8", "Mox::String", "string"),
    "Name": ("Mox::Name", "Mox::Name", "name"),
}

COLLECTION_KINDS = ("collection", "map", "ordered", "refset", "queue")

# Names the framework already gives a meaning to: an attribute of that name would clash with a
# member or a reactor callback of the framework bases.
RESERVED = {
    "entity": {"name", "parent", "parentAttrId", "version", "zeroReferences", "isNondestructing",
               "fwkType", "attributeString", "references", "notifier", "moxReactorList"},
    "object": {"zeroReferences", "isNondestructing", "fwkType", "references"},
    "value": {"fwkType"},
}

# registered: the unit describes its types to the framework's type registry (moxgen/registration.py);
# handles, forcepointers: its start-up keeps attribute handles, its registration forces the
# entity types' pointer accessors (moxgen/startup.py, moxgen/registration.py).
UNIT_FLAGS = {"registered", "handles", "forcepointers", "start"}  # start N: rank in the library's start-up
TYPE_FLAGS = {"nofactory", "handfactory", "handdestructor", "init", "kind", "noframework",
              "newentity"}  # newentity: its type object creates an entity by name alone
# compare eq / compare order: the comparison operators its generic wrapper answers
VALUE_FLAGS = {"compare"}

# The framework attributes an object type carries without listing them: a root object starts
# with the first, every object ends with the second. A type's own 'framework' line places one
# elsewhere; 'framework defaults' places the rest; flag 'noframework' carries only those listed.
FRAMEWORK_FIRST = ["framework moxFwkActivity"]
FRAMEWORK_LAST = ["framework hasNotificationActiveIs(hasNotificationActiveIs: bool)",
                  "framework moxDoZombieReactors(on: bool)"]
# writable: a field of a value type that generic clients may write; search: a generic read finds
# the member in the collection itself rather than through the lookup member
# required: a reference constructor parameter that a generic construction must be given
# bookkeeping: state of the client's refresh and update loop, not of what is mirrored; watchers
# of changes skip it
# indexed: the setter and the destructor keep a reverse index of the live instances by the value
# (mox/ValueIndex.h), looked up with T::moxForEachWithX(value, visit)
ATTR_FLAGS = {"ctor", "virtual", "unregistered", "noname", "default", "handsetter", "maxbytes", "noid",
              "writable", "search", "required", "guard", "bookkeeping",
              "check", "secret", "indexed"}
# guard G: a generic call goes through the hand-written G(instance, function name) first
FN_FLAGS = {"const", "virtual", "override", "unregistered", "static", "guard"}


class SchemaError(Exception):
    def __init__(self, path, line, message):
        super().__init__(f"{path}:{line}: error: {message}")
        self.path = path
        self.line = line
        self.message = message


# ---------------------------------------------------------------------------------------------
# Tokens

_TOKEN = re.compile(r"""
    (?P<ws>\s+)
  | (?P<string>"(?:[^"\\]|\\.)*")
  | (?P<number>-?(?:0[xX][0-9a-fA-F]+|[0-9]+(?:\.[0-9]*)?(?:[eE][-+]?[0-9]+)?))
  | (?P<ident>[A-Za-z_][A-Za-z0-9_]*(?:::[A-Za-z_][A-Za-z0-9_]*)*)
  | (?P<arrow>->)
  | (?P<punct>[:=\[\],()])
""", re.VERBOSE)


class Token:
    __slots__ = ("kind", "text", "col")

    def __init__(self, kind, text, col):
        self.kind, self.text, self.col = kind, text, col

    def __repr__(self):
        return f"{self.kind}:{self.text}"


def _strip_comment(text):
    out, quoted, i = [], False, 0
    while i < len(text):
        c = text[i]
        if c == '"':
            quoted = not quoted
        elif c == "\\" and quoted and i + 1 < len(text):
            out.append(text[i:i + 2])
            i += 2
            continue
        elif c == "#" and not quoted:
            break
        out.append(c)
        i += 1
    return "".join(out)


def tokenize(path, lineno, text):
    text = _strip_comment(text)
    tokens, pos = [], 0
    while pos < len(text):
        m = _TOKEN.match(text, pos)
        if not m:
            raise SchemaError(path, lineno, f"unexpected character '{text[pos]}'")
        kind = m.lastgroup
        if kind != "ws":
            tokens.append(Token(kind, m.group(kind), pos + 1))
        pos = m.end()
    return tokens


class Line:
    """The tokens of one source line, consumed left to right."""

    def __init__(self, path, lineno, tokens, source="", comments=(), note=""):
        self.path, self.lineno, self.tokens, self.i = path, lineno, tokens, 0
        self.source, self.comments, self.note = source, list(comments), note

    def error(self, message):
        return SchemaError(self.path, self.lineno, message)

    def peek(self, text=None):
        if self.i >= len(self.tokens):
            return None
        t = self.tokens[self.i]
        if text is not None and t.text != text:
            return None
        return t

    def at_end(self):
        return self.i >= len(self.tokens)

    def take(self, kind=None, text=None, what=None):
        if self.i >= len(self.tokens):
            raise self.error(f"expected {what or text or kind} at end of line")
        t = self.tokens[self.i]
        if (kind and t.kind != kind) or (text and t.text != text):
            raise self.error(f"expected {what or text or kind}, found '{t.text}'")
        self.i += 1
        return t

    def accept(self, text):
        if self.peek(text):
            self.i += 1
            return True
        return False

    def ident(self, what="a name"):
        return self.take("ident", what=what).text

    def simple_ident(self, what="a name"):
        name = self.ident(what)
        if "::" in name:
            raise self.error(f"{what} '{name}' must not be qualified")
        return name

    def end(self):
        if not self.at_end():
            raise self.error(f"unexpected '{self.tokens[self.i].text}'")


def unquote(text):
    body = text[1:-1]
    return re.sub(r"\\(.)", r"\1", body)


# ---------------------------------------------------------------------------------------------
# Model


class TypeRef:
    """A type as written in an attribute line, resolved against the known types."""

    def __init__(self, line, name=None, wrapper=None, inner=None, cpp=None):
        self.line = line          # source line number
        self.name = name          # builtin or type name as written
        self.wrapper = wrapper    # None, "Ptr", "PtrConst"
        self.inner = inner        # for Ptr / PtrConst: the TypeRef of the pointee
        self.cpp = cpp            # raw C++ type text (cpp "...")
        self.builtin = None       # BUILTINS entry name
        self.type = None          # resolved Type (own, imported or extern)

    @property
    def category(self):
        if self.cpp is not None:
            return "cpp"
        if self.wrapper:
            return "ptr"
        if self.builtin:
            return BUILTINS[self.builtin][2]
        return self.type.kind  # entity, object, value, enum

    def pointee(self):
        return self.inner.type if self.wrapper else None

    def registered_name(self):
        if self.cpp is not None:
            return self.cpp
        if self.wrapper:
            return self.inner.registered_name()
        if self.builtin:
            return BUILTINS[self.builtin][1]
        return self.type.qualname


class Param:
    def __init__(self, name, tref, line):
        self.name, self.tref, self.line = name, tref, line


class Attr:
    """One attribute line: data attribute, collection, queue metadata, function or framework
    attribute. Kinds: plain, ctor, reference, cpp, collection, stringmap, numbermap, ordered,
    refset, queue, metadata, fn, framework."""

    def __init__(self, owner, name, kind, line):
        self.owner = owner
        self.name = name
        self.kind = kind
        self.line = line
        self.tref = None        # value type (plain, ctor, reference, cpp); member/value type of collections
        self.key = None         # key TypeRef of maps
        self.flags = {}
        self.default = None     # (kind, text) of the declared default
        self.params = []        # fn / framework parameters
        self.result = None      # fn result TypeRef
        self.queue = None       # metadata: the queue attribute it belongs to
        self.metadata = None    # queue: its metadata attribute, when declared
        self.id = None
        self.overrides = None   # fn override: the base attribute
        self.check = None       # hand-written test the mutators run before changing anything
        self.source = ""        # the declaring line as written, without its comment
        self.comments = []      # the comment lines directly above it
        self.note = ""          # the comment at the end of its line

    @property
    def is_collection(self):
        return self.kind in ("collection", "stringmap", "numbermap", "ordered", "refset", "queue")

    @property
    def has_callback(self):
        return self.kind in ("plain", "reference", "cpp", "metadata") or self.is_collection

    @property
    def registered(self):
        """The introspection registry lists this attribute (framework ones with id 0)."""
        return self.kind != "metadata" and "unregistered" not in self.flags and "noid" not in self.flags \
            and "static" not in self.flags

    @property
    def named(self):
        """attributeString answers this id."""
        return self.owner.kind == "entity" and self.id is not None and self.id != 0 \
            and self.kind not in ("metadata", "framework") and "noname" not in self.flags \
            and self.overrides is None


class Enumerator:
    def __init__(self, name, value, line):
        self.name, self.value, self.line = name, value, line


class Type:
    def __init__(self, unit, kind, name, line, outer=None):
        self.unit = unit
        self.kind = kind          # entity, object, value, enum
        self.name = name          # short name
        self.line = line
        self.outer = outer        # enclosing value type of a nested enumeration
        self.base = None          # Type, or None for the framework base
        self.base_name = None     # as written
        self.flags = {}
        self.attrs = []           # declaration order
        self.enumerators = []
        self.nested = []          # nested enumerations
        self.wraps = None         # value type wrapping one builtin (": String")
        self.extern = False
        self.header = None        # extern: header to include
        self.cpp_name = None      # extern: C++ name
        self.extern_depth = None
        self.order = None         # declaration order within its unit
        self.kind_attr = None     # flag kind: the inherited enumeration attribute naming this type
        self.kind_value = None    # flag kind: its Enumerator for this type

    @property
    def scoped_name(self):
        """Name within the unit's namespace ("FTStatus", "SoapException::Id")."""
        return f"{self.outer.scoped_name}::{self.name}" if self.outer else self.name

    @property
    def qualname(self):
        if self.extern:
            return self.cpp_name
        ns = self.unit.namespace
        return f"{ns}::{self.scoped_name}" if ns else self.scoped_name

    @property
    def depth(self):
        """Depth below Mox::PtrInterface: Mox::Entity is 1, its direct subclasses 2."""
        if self.extern:
            return self.extern_depth
        if self.kind == "value":
            return 0
        if self.base is not None:
            return self.base.depth + 1
        return 2 if self.kind == "entity" else 1

    def root(self):
        t = self
        while t.base is not None and not t.base.extern:
            t = t.base
        return t

    @property
    def is_root(self):
        """First generated level: owns the reactor list and the framework setters."""
        return self.base is None or self.base.extern

    def all_ctor_params(self):
        """Constructor parameters: the base's first, then the own ones in declaration order."""
        own = [a for a in self.attrs if a.kind == "ctor"]
        if self.kind == "value":
            return [a for a in self.attrs if a.kind in ("plain", "ctor")]
        inherited = self.base.all_ctor_params() if self.base is not None and not self.base.extern else []
        return inherited + own

    def find_attr(self, name):
        for a in self.attrs:
            if a.name == name:
                return a
        if self.base is not None and not self.base.extern:
            return self.base.find_attr(name)
        return None


class Forward:
    def __init__(self, kind, cpp_name, header):
        self.kind, self.cpp_name, self.header = kind, cpp_name, header


class Unit:
    def __init__(self, path, relpath):
        self.path = path          # as opened
        self.relpath = relpath    # relative to the source root, forward slashes
        self.name = None
        self.flags = {}           # unit flags: registered, start N, ...
        self.namespace = ""
        self.imports = []         # Units
        self.includes = []        # extra headers
        self.types = []           # own types, declaration order (nested enums after their value type)
        self.externs = []         # extern types declared in this unit
        self.forwards = []        # forward: classes the header only declares
        self.functions = []       # free functions of the unit's namespace, written by hand
        self.scope = {}           # every name this unit can use -> Type

    @property
    def header(self):
        d = os.path.dirname(self.relpath)
        return f"{d}/{self.name}.h" if d else f"{self.name}.h"

    def all_types(self):
        out = []
        for t in self.types:
            out.append(t)
        return out


# ---------------------------------------------------------------------------------------------
# Parser


class Parser:
    def __init__(self, loader, path, relpath, text):
        self.loader = loader
        self.unit = Unit(path, relpath)
        self.lines = []
        above = []  # comment lines since the last statement or blank line
        for n, raw in enumerate(text.splitlines(), start=1):
            toks = tokenize(relpath, n, raw)
            code = _strip_comment(raw)
            comment = raw[len(code) + 1:].strip() if len(code) < len(raw) else ""
            if toks:
                self.lines.append(Line(relpath, n, toks, code.strip(), above, comment))
                above = []
            elif comment:
                above.append(comment)
            else:
                above = []
        self.i = 0

    def error(self, line, message):
        return SchemaError(self.unit.relpath, line, message)

    def next_line(self):
        if self.i >= len(self.lines):
            return None
        ln = self.lines[self.i]
        self.i += 1
        return ln

    def parse(self):
        u = self.unit
        pending = []  # (Type, [Line]) bodies, resolved once every name is known
        pending_fns = []  # free function lines, resolved the same way
        while True:
            ln = self.next_line()
            if ln is None:
                break
            word = ln.take("ident", what="a statement").text
            if u.name is None and word != "unit":
                raise ln.error("the schema must start with 'unit NAME'")
            if word == "unit":
                if u.name is not None:
                    raise ln.error("'unit' given twice")
                u.name = ln.simple_ident("unit name")
                u.flags = self.parse_flags(ln, UNIT_FLAGS)
                ln.end()
            elif word == "namespace":
                if u.types:
                    raise ln.error("'namespace' must come before the first type")
                u.namespace = ln.ident("namespace")
                ln.end()
            elif word == "import":
                rel = unquote(ln.take("string", what="a schema path").text)
                ln.end()
                u.imports.append(self.loader.load_import(rel, ln))
            elif word == "include":
                u.includes.append(unquote(ln.take("string", what="a header path").text))
                ln.end()
            elif word == "extern":
                self.parse_extern(ln)
            elif word == "forward":
                self.parse_forward(ln)
            elif word == "fn":
                pending_fns.append(ln)
            elif word in ("entity", "object", "value", "enum"):
                t = self.parse_type_header(ln, word, None)
                self.declare(t, ln)
                body = self.collect_body(ln, t)
                if t.kind == "enum":
                    self.parse_enum_body(t, body)
                else:
                    pending.append((t, self.extract_nested(t, body)))
            else:
                raise ln.error(f"unknown statement '{word}'")
        if u.name is None:
            raise SchemaError(u.relpath, 1, "the schema must start with 'unit NAME'")
        for imp in u.imports:
            for t in imp.types + imp.externs:
                u.scope.setdefault(t.scoped_name, t)
                u.scope.setdefault(t.qualname, t)
        self.resolve_bases()
        for t, body in pending:
            self.parse_body(t, body)
        for ln in pending_fns:
            self.add_function(ln)
        ordered = []
        for t in u.types:
            ordered.append(t)
            ordered.extend(t.nested)
        u.types = ordered
        for n, t in enumerate(u.types):
            t.order = n
        Checker(u).run()
        return u

    def add_function(self, ln):
        ln.i = 1
        a = self.parse_fn(None, ln)
        for flag in ("const", "virtual", "override", "static", "unregistered"):
            if flag in a.flags:
                raise ln.error(f"flag '{flag}' applies to member functions only")
        for other in self.unit.functions:
            if other.name == a.name:
                raise ln.error(f"function '{a.name}' already declared at line {other.line}")
        self.unit.functions.append(a)

    def declare(self, t, ln):
        key = t.scoped_name
        if key in self.unit.scope and not self.unit.scope[key].extern:
            other = self.unit.scope[key]
            raise ln.error(f"type '{key}' already declared at line {other.line}")
        self.unit.scope[key] = t
        self.unit.scope[t.qualname] = t
        if t.outer is None:
            self.unit.types.append(t)
        else:
            t.outer.nested.append(t)

    def parse_forward(self, ln):
        """forward class pugi::xml_document "pugixml.hpp": the header only declares the class
        (for cpp types that hold or pass it by pointer or reference); the source includes it."""
        kind = ln.ident("forward kind")
        if kind not in ("class", "struct"):
            raise ln.error(f"forward kind must be class or struct, not '{kind}'")
        f = Forward(kind, ln.ident("a qualified C++ class name"),
                    unquote(ln.take("string", what="a header path").text))
        ln.end()
        self.unit.forwards.append(f)

    def parse_extern(self, ln):
        kind = ln.ident("extern kind")
        if kind not in ("entity", "object", "value", "enum"):
            raise ln.error(f"extern kind must be entity, object, value or enum, not '{kind}'")
        cpp = ln.ident("a qualified C++ type name")
        header = unquote(ln.take("string", what="a header path").text)
        flags = self.parse_flags(ln, {"depth"})
        ln.end()
        short = cpp.split("::")[-1]
        t = Type(self.unit, kind, short, ln.lineno)
        t.extern = True
        t.cpp_name = cpp
        t.header = header
        t.extern_depth = int(flags.get("depth", 2 if kind == "entity" else 1 if kind == "object" else 0))
        self.unit.externs.append(t)
        self.unit.scope[cpp] = t
        self.unit.scope.setdefault(short, t)

    def parse_type_header(self, ln, kind, outer):
        name = ln.simple_ident(f"{kind} name")
        t = Type(self.unit, kind, name, ln.lineno, outer)
        if ln.accept(":"):
            if kind == "enum":
                raise ln.error("an enumeration has no base")
            t.base_name = ln.ident("base type")
            t.base_line = ln.lineno
        t.flags = self.parse_flags(ln, TYPE_FLAGS if kind in ("entity", "object") else
                                   VALUE_FLAGS if kind == "value" else set())
        ln.end()
        if kind == "value" and t.base_name is not None:
            if t.base_name not in BUILTINS:
                raise ln.error(f"a value type can only wrap a builtin type, not '{t.base_name}'")
            t.wraps = t.base_name
            t.base_name = None
        return t

    def collect_body(self, header, t):
        body = []
        depth = 1
        while True:
            ln = self.next_line()
            if ln is None:
                raise header.error(f"'{t.name}' is not closed with 'end'")
            first = ln.peek()
            if first.text == "end" and len(ln.tokens) == 1:
                depth -= 1
                if depth == 0:
                    return body
            elif first.text == "enum":
                depth += 1
            body.append(ln)

    def parse_flags(self, ln, allowed):
        flags = {}
        if not ln.accept("["):
            return flags
        while True:
            word = ln.ident("a flag")
            if word not in allowed:
                raise ln.error(f"unknown flag '{word}'" + (f" (allowed: {', '.join(sorted(allowed))})" if allowed else ""))
            arg = True
            nxt = ln.peek()
            if word == "kind":
                # kind attr = enumerator: the value of an inherited enumeration that names this type.
                attr = ln.simple_ident("the attribute that tells the kinds apart")
                ln.take(text="=", what="'='")
                arg = (attr, ln.simple_ident("an enumerator"))
            elif nxt is not None and nxt.text not in (",", "]"):
                arg = nxt.text
                ln.i += 1
            if word in flags:
                raise ln.error(f"flag '{word}' given twice")
            flags[word] = arg
            if ln.accept("]"):
                return flags
            ln.take(text=",", what="',' or ']'")

    def resolve_bases(self):
        for t in self.unit.types:
            if t.base_name is None:
                continue
            base = self.unit.scope.get(t.base_name)
            if base is None:
                raise self.error(t.line, f"unknown base type '{t.base_name}'")
            if base.kind != t.kind:
                raise self.error(t.line, f"{t.kind} '{t.name}' cannot derive from {base.kind} '{t.base_name}'")
            t.base = base
        for t in self.unit.types:
            seen, b = {t}, t.base
            while b is not None:
                if b in seen:
                    raise self.error(t.line, f"'{t.name}' derives from itself")
                seen.add(b)
                b = b.base

    # -- bodies ------------------------------------------------------------------------------

    def extract_nested(self, t, body):
        """Declares the nested enumerations of a value type; returns the other lines."""
        rest, i = [], 0
        while i < len(body):
            ln = body[i]
            i += 1
            if ln.peek().text != "enum":
                rest.append(ln)
                continue
            if t.kind != "value":
                raise ln.error("only a value type can hold a nested enumeration")
            ln.i = 1
            e = self.parse_type_header(ln, "enum", t)
            self.declare(e, ln)
            inner = []
            while True:
                if i >= len(body):
                    raise ln.error(f"'{e.name}' is not closed with 'end'")
                sub = body[i]
                i += 1
                if sub.peek().text == "end" and len(sub.tokens) == 1:
                    break
                inner.append(sub)
            self.parse_enum_body(e, inner)
        return rest

    def parse_body(self, t, body):
        self.current = t
        here = None  # where 'framework defaults' puts the type's default framework attributes
        for ln in body:
            ln.i = 0
            first = ln.peek().text
            if first == "fn":
                if t.kind == "value":
                    raise ln.error("a value type has no functions")
                ln.i += 1
                self.add_attr(t, self.parse_fn(t, ln), ln)
            elif first == "framework":
                if t.kind == "value":
                    raise ln.error("a value type has no framework attributes")
                ln.i += 1
                if ln.peek("defaults") and len(ln.tokens) == 2:
                    if t.kind != "object" or "noframework" in t.flags:
                        raise ln.error(f"'{t.name}' carries no framework attributes by default")
                    if here is not None:
                        raise ln.error("'framework defaults' given twice")
                    here = len(t.attrs)
                    continue
                self.add_attr(t, self.parse_framework(t, ln), ln)
            else:
                self.add_attr(t, self.parse_attr(t, ln), ln)
        if t.kind == "object" and "noframework" not in t.flags:
            self.add_framework_defaults(t, here)
        self.current = None

    def add_framework_defaults(self, t, here):
        listed = {a.name for a in t.attrs if a.kind == "framework"}

        def missing(texts):
            out = []
            for text in texts:
                ln = Line(self.unit.relpath, t.line, tokenize(self.unit.relpath, t.line, text), text)
                ln.i = 1
                a = self.parse_framework(t, ln)
                a.source = text
                if a.name not in listed:
                    out.append(a)
            return out

        first = missing(FRAMEWORK_FIRST) if t.is_root else []
        last = missing(FRAMEWORK_LAST)
        if here is not None:
            t.attrs[here:here] = first + last
        else:
            t.attrs[:0] = first
            t.attrs.extend(last)

    def add_attr(self, t, a, ln):
        if a.kind != "framework":
            for other in t.attrs:
                if other.name == a.name and other.kind != "framework":
                    raise ln.error(f"attribute '{a.name}' already declared at line {other.line}")
        a.source, a.comments, a.note = ln.source, ln.comments, ln.note
        t.attrs.append(a)

    def parse_enum_body(self, e, body):
        nxt = 0
        for ln in body:
            ln.i = 0
            name = ln.simple_ident("an enumerator")
            value = nxt
            if ln.accept("="):
                tok = ln.take("number", what="the enumerator's number")
                try:
                    value = int(tok.text, 0)
                except ValueError:
                    raise ln.error(f"enumerator number '{tok.text}' is not an integer")
            ln.end()
            if not 0 <= value <= 0xFFFFFFFF:
                raise ln.error(f"enumerator '{name}' = {value} does not fit in 32 bits")
            for other in e.enumerators:
                if other.name == name:
                    raise ln.error(f"enumerator '{name}' already declared at line {other.line}")
                if other.value == value:
                    raise ln.error(f"enumerators '{other.name}' and '{name}' share the number {value}")
            e.enumerators.append(Enumerator(name, value, ln.lineno))
            nxt = value + 1
        if not e.enumerators:
            raise self.error(e.line, f"enumeration '{e.name}' has no enumerators")

    def parse_typeref(self, ln):
        if ln.peek("cpp"):
            ln.i += 1
            return TypeRef(ln.lineno, cpp=unquote(ln.take("string", what="a C++ type in quotes").text))
        name = ln.ident("a type")
        if name in ("Ptr", "PtrConst"):
            inner = TypeRef(ln.lineno, ln.ident("the referenced type"))
            return TypeRef(ln.lineno, wrapper=name, inner=inner)
        return TypeRef(ln.lineno, name)

    def resolve(self, tref, ln):
        if tref.cpp is not None:
            return tref
        if tref.wrapper:
            self.resolve(tref.inner, ln)
            if tref.inner.type is None or tref.inner.type.kind not in ("entity", "object"):
                raise ln.error(f"{tref.wrapper} needs an entity or object type, not '{tref.inner.name}'")
            return tref
        if tref.name in BUILTINS:
            tref.builtin = tref.name
            return tref
        t = None
        cur = getattr(self, "current", None)
        while cur is not None and t is None:
            t = self.unit.scope.get(f"{cur.scoped_name}::{tref.name}")
            cur = cur.outer
        if t is None:
            t = self.unit.scope.get(tref.name)
        if t is None:
            raise ln.error(f"unknown type '{tref.name}'")
        tref.type = t
        return tref

    def parse_attr(self, t, ln):
        name = ln.simple_ident("an attribute name")
        ln.take(text=":", what="':' after the attribute name")
        word = ln.peek()
        if word is None:
            raise ln.error(f"attribute '{name}' has no type")
        a = Attr(t, name, "plain", ln.lineno)
        kw = word.text
        if kw == "collection":
            ln.i += 1
            a.kind = "collection"
            a.tref = self.resolve(TypeRef(ln.lineno, ln.ident("member type")), ln)
        elif kw in ("map", "ordered"):
            ln.i += 1
            a.key = self.resolve(self.parse_typeref(ln), ln)
            ln.take("arrow", what="'->' between key and value types")
            a.tref = self.resolve(self.parse_typeref(ln), ln)
            a.kind = "ordered" if kw == "ordered" else (
                "numbermap" if a.key.category == "uint" else "stringmap")
        elif kw == "refset":
            ln.i += 1
            a.kind = "refset"
            a.tref = self.resolve(self.parse_typeref(ln), ln)
        elif kw == "queue":
            ln.i += 1
            a.kind = "queue"
            a.tref = self.resolve(self.parse_typeref(ln), ln)
        elif kw == "metadata":
            ln.i += 1
            a.kind = "metadata"
            a.queue_name = ln.simple_ident("the queue the metadata belongs to")
        else:
            a.tref = self.resolve(self.parse_typeref(ln), ln)
            if a.tref.cpp is not None:
                a.kind = "cpp"
            elif a.tref.wrapper:
                a.kind = "reference"
        if ln.accept("="):
            tok = ln.take(what="a default value")
            if tok.kind not in ("number", "string", "ident"):
                raise ln.error(f"default of '{name}' must be a number, a text or a name")
            a.default = (tok.kind, tok.text)
        a.flags = self.parse_flags(ln, ATTR_FLAGS)
        ln.end()
        if "ctor" in a.flags:
            if a.kind != "plain" and a.kind != "reference":
                raise ln.error(f"'{name}': only a single-valued attribute can be a constructor parameter")
            a.kind = "ctor"
        return a

    def parse_params(self, t, ln):
        params = []
        ln.take(text="(", what="'('")
        if ln.accept(")"):
            return params
        while True:
            pname = ln.simple_ident("a parameter name")
            ln.take(text=":", what="':' after the parameter name")
            tref = self.resolve(self.parse_typeref(ln), ln)
            params.append(Param(pname, tref, ln.lineno))
            if ln.accept(")"):
                return params
            ln.take(text=",", what="',' or ')'")

    def parse_fn(self, t, ln):
        a = Attr(t, ln.simple_ident("a function name"), "fn", ln.lineno)
        a.params = self.parse_params(t, ln)
        if ln.peek() is not None and ln.peek().kind == "arrow":
            ln.i += 1
            a.result = self.resolve(self.parse_typeref(ln), ln)
        a.flags = self.parse_flags(ln, FN_FLAGS)
        ln.end()
        return a

    def parse_framework(self, t, ln):
        a = Attr(t, ln.simple_ident("a framework attribute"), "framework", ln.lineno)
        if ln.peek("("):
            a.params = self.parse_params(t, ln)
        ln.end()
        a.id = 0
        return a


# ---------------------------------------------------------------------------------------------
# Checks and ids


class Checker:
    def __init__(self, unit):
        self.unit = unit

    def error(self, line, message):
        return SchemaError(self.unit.relpath, line, message)

    def run(self):
        self.check_enumerator_scope()
        for t in self.unit.types:
            if t.kind == "enum":
                continue
            self.check_type(t)
            self.assign_ids(t)

    def check_enumerator_scope(self):
        """Enumerators of top-level enumerations share their namespace with every other unit's
        of the same namespace (C++ enumerations without a scope of their own)."""
        seen = {}
        for imp in self.unit.imports:
            if imp.namespace == self.unit.namespace:
                for t in imp.types:
                    if t.kind == "enum" and t.outer is None:
                        for x in t.enumerators:
                            seen.setdefault(x.name, t)
        for t in self.unit.types:
            if t.kind != "enum" or t.outer is not None:
                continue
            for x in t.enumerators:
                other = seen.get(x.name)
                if other is not None:
                    where = f"{other.unit.relpath}:{other.line}" if other.unit is not self.unit else f"line {other.line}"
                    raise self.error(x.line, f"enumerator '{x.name}' is already an enumerator of {other.name} ({where})")
                seen[x.name] = t

    def check_type(self, t):
        if "init" in t.flags:
            fn = t.flags["init"]
            if fn is True:
                raise self.error(t.line, "flag 'init' needs the name of a function")
        for a in t.attrs:
            if a.name in RESERVED[t.kind] and a.kind != "framework":
                raise self.error(a.line, f"'{a.name}' is a name of the framework")
            self.check_attr(t, a)
        if "init" in t.flags:
            target = t.find_attr(t.flags["init"])
            if target is None or target.kind != "fn" or target.params:
                raise self.error(t.line, f"'init {t.flags['init']}' needs a function without parameters")
        if "kind" in t.flags:
            self.check_kind(t)
        if t.kind == "value":
            if t.wraps is not None:
                if len(t.attrs) != 1 or t.attrs[0].name != "value":
                    raise self.error(t.line, f"value type '{t.name}' wraps {t.wraps}: it has exactly one attribute, 'value'")

    def check_kind(self, t):
        attr, value = t.flags["kind"]
        if "init" not in t.flags:
            raise self.error(t.line, f"flag 'kind' needs 'init f': the generated f() sets {attr}")
        base = t.base if t.base is not None and not t.base.extern else None
        a = base.find_attr(attr) if base is not None else None
        if a is None or a.kind != "plain" or a.tref.category != "enum":
            raise self.error(t.line, f"'kind {attr}': a base of '{t.name}' needs an enumeration attribute '{attr}'")
        enum = a.tref.type
        x = next((x for x in enum.enumerators if x.name == value), None)
        if x is None:
            raise self.error(t.line, f"'kind {attr} = {value}': '{value}' is no enumerator of {enum.name}")
        for other in self.unit.types:
            if other is not t and other.kind_attr is a and other.kind_value is x:
                raise self.error(t.line, f"'kind {attr} = {value}' already names '{other.name}'")
        t.kind_attr, t.kind_value = a, x

    def check_attr(self, t, a):
        line = a.line
        if t.kind == "value":
            if a.kind not in ("plain", "ctor"):
                raise self.error(line, f"value type '{t.name}': attribute '{a.name}' must be a single value")
            if a.tref.category in ("entity", "object"):
                raise self.error(line, f"value type '{t.name}' cannot hold the entity '{a.tref.name}' by value")
        elif a.kind in ("plain", "ctor") and a.tref.category in ("entity", "object"):
            raise self.error(line, f"'{a.name}': an entity or object is held through Ptr or PtrConst, not by value")
        if a.kind == "collection":
            if a.tref.category != "entity":
                raise self.error(line, f"collection '{a.name}' needs an entity member type, not '{a.tref.name}'")
            if t.kind != "entity":
                raise self.error(line, f"collection '{a.name}': only an entity can own child entities")
        if a.kind in ("stringmap", "ordered"):
            if a.key.category != "string":
                raise self.error(line, f"map '{a.name}': the key must be String or U32, not '{a.key.name or a.key.cpp}'")
            if a.tref.category not in ("string", "value", "uint", "sint", "bool", "double", "enum"):
                raise self.error(line, f"map '{a.name}': a text map holds texts, numbers or values, not '{a.tref.registered_name()}'")
        if a.kind == "numbermap":
            if a.key.builtin != "U32":
                raise self.error(line, f"map '{a.name}': a number map is keyed by U32")
            if a.tref.category != "ptr":
                raise self.error(line, f"map '{a.name}': a number map holds Ptr or PtrConst references")
        if a.kind == "refset":
            if a.tref.category != "ptr" or a.tref.pointee().kind != "entity":
                raise self.error(line, f"refset '{a.name}' holds Ptr or PtrConst references to entities")
        if a.kind == "queue":
            if a.tref.category not in ("uint", "sint", "value", "ptr", "enum", "string", "bool", "double"):
                raise self.error(line, f"queue '{a.name}' cannot hold '{a.tref.registered_name()}'")
        if a.kind == "metadata":
            q = None
            for other in t.attrs:
                if other.name == a.queue_name:
                    q = other
            if q is None or q.kind != "queue":
                raise self.error(line, f"metadata '{a.name}': '{a.queue_name}' is no queue of '{t.name}'")
            if a.name != q.name + "Metadata":
                raise self.error(line, f"the metadata of queue '{q.name}' is named '{q.name}Metadata'")
            if q.metadata is not None:
                raise self.error(line, f"queue '{q.name}' already has metadata at line {q.metadata.line}")
            a.queue, q.metadata = q, a
        if a.kind == "ctor" and t.kind not in ("entity", "object", "value"):
            raise self.error(line, "constructor parameter outside an entity or object")
        if "virtual" in a.flags and a.kind in ("ctor", "metadata"):
            raise self.error(line, f"'{a.name}' has no setter to make virtual")
        if "default" in a.flags:
            if a.kind != "collection":
                raise self.error(line, f"'{a.name}': only an entity collection can be the default collection")
            for other in t.attrs[:t.attrs.index(a)]:
                if "default" in other.flags:
                    raise self.error(line, f"'{t.name}' already has the default collection '{other.name}'")
        if "maxbytes" in a.flags:
            if t.kind != "value" or a.tref.category != "string":
                raise self.error(line, "'maxbytes' applies to a String attribute of a value type")
            try:
                a.maxbytes = int(a.flags["maxbytes"], 0)
            except (TypeError, ValueError):
                raise self.error(line, "'maxbytes' needs a number")
        if a.default is not None:
            self.check_default(a)
        if a.kind == "fn":
            self.check_fn(t, a)
        if "secret" in a.flags:
            if a.kind not in ("plain", "ctor") or a.tref.category != "string" or (t.kind == "value" and t.wraps):
                raise self.error(line, f"'{a.name}': 'secret' applies to a single String attribute")
            if a.kind == "ctor" and t.kind != "value":
                # A collection that makes the member again compares its constructor parameters and
                # names both values when they differ: that answer alone tells whether a guess is right.
                raise self.error(line, f"'{a.name}': a constructor parameter of an entity or object cannot be "
                                       "'secret': making the member again compares it")
        if "noid" in a.flags and a.kind not in ("plain", "reference", "cpp"):
            raise self.error(line, f"'{a.name}': 'noid' applies to single-valued attributes")
        if "required" in a.flags and (a.kind != "ctor" or not a.tref.wrapper):
            raise self.error(line, f"'{a.name}': 'required' applies to a reference constructor parameter")
        if "guard" in a.flags and a.kind != "fn" and (a.kind != "queue" or a.flags["guard"] is True):
            raise self.error(line, f"'{a.name}': 'guard' needs the name of a function, and applies to a queue")
        if "handsetter" in a.flags and a.kind not in ("plain", "reference", "cpp"):
            raise self.error(line, f"'{a.name}': 'handsetter' applies to single-valued attributes")
        if "check" in a.flags:
            fn = a.flags["check"]
            if fn is True or not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", fn):
                raise self.error(line, f"'{a.name}': flag 'check' needs the name of a function")
            if t.kind == "value" or a.kind not in ("plain", "reference", "cpp", "stringmap", "numbermap",
                                                   "ordered", "refset", "queue"):
                raise self.error(line, f"'{a.name}': 'check' applies to the setters of entities and objects "
                                       "and to collections of values or references")
            if "handsetter" in a.flags:
                raise self.error(line, f"'{a.name}': a hand-written setter makes its own checks")
            a.check = fn
        if "indexed" in a.flags:
            # The generated setter and destructor keep the index: nothing else may write or drop the
            # value, and an instance starts out of it.
            if a.kind != "plain" or a.tref.category != "string" or t.kind not in ("entity", "object"):
                raise self.error(line, f"'{a.name}': 'indexed' applies to a String attribute of an entity or object")
            for flag in ("handsetter", "virtual"):
                if flag in a.flags:
                    raise self.error(line, f"'{a.name}': an indexed attribute cannot be '{flag}'")
            if a.default is not None:
                raise self.error(line, f"'{a.name}': an indexed attribute starts empty and has no default")
            if "handdestructor" in t.flags:
                raise self.error(line, f"'{a.name}': an indexed attribute needs the generated destructor")

    def check_default(self, a):
        kind, text = a.default
        if a.kind not in ("plain", "ctor") or a.tref is None:
            raise self.error(a.line, f"'{a.name}' cannot have a default")
        cat = a.tref.category
        if cat in ("uint", "sint"):
            if kind != "number" or not re.fullmatch(r"-?(0[xX][0-9a-fA-F]+|[0-9]+)", text):
                raise self.error(a.line, f"default of '{a.name}' must be an integer")
            v = int(text, 0)
            bits = int(a.tref.builtin[1:])
            lo, hi = (0, 2 ** bits - 1) if cat == "uint" else (-(2 ** (bits - 1)), 2 ** (bits - 1) - 1)
            if not lo <= v <= hi:
                raise self.error(a.line, f"default {text} of '{a.name}' does not fit in {a.tref.builtin}")
        elif cat == "double":
            if kind != "number":
                raise self.error(a.line, f"default of '{a.name}' must be a number")
        elif cat == "bool":
            if text not in ("true", "false"):
                raise self.error(a.line, f"default of '{a.name}' must be true or false")
        elif cat in ("string", "name"):
            if kind != "string":
                raise self.error(a.line, f"default of '{a.name}' must be a quoted text")
        elif cat == "enum":
            e = a.tref.type
            if e.extern:
                if kind != "number":
                    raise self.error(a.line, f"default of '{a.name}' must be a number of {e.qualname}")
            elif kind == "ident":
                if text not in [x.name for x in e.enumerators]:
                    raise self.error(a.line, f"'{text}' is no enumerator of {e.scoped_name}")
            elif kind == "number":
                if int(text, 0) not in [x.value for x in e.enumerators]:
                    raise self.error(a.line, f"{text} is no number of {e.scoped_name}")
            else:
                raise self.error(a.line, f"default of '{a.name}' must be an enumerator of {e.scoped_name}")
        else:
            raise self.error(a.line, f"'{a.name}' of type {a.tref.registered_name()} cannot have a default")

    def check_fn(self, t, a):
        if "guard" in a.flags and (a.flags["guard"] is True or not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_:]*", a.flags["guard"])):
            raise self.error(a.line, f"'{a.name}': flag 'guard' needs the name of a function")
        if "static" in a.flags:
            for flag in ("const", "virtual", "override"):
                if flag in a.flags:
                    raise self.error(a.line, f"'{a.name}': a static function cannot be {flag}")
        if "override" in a.flags:
            base = t.base.find_attr(a.name) if t.base is not None and not t.base.extern else None
            if base is None or base.kind != "fn":
                raise self.error(a.line, f"'{a.name}' overrides no function of a base type")
            if "virtual" not in base.flags and base.overrides is None:
                raise self.error(a.line, f"'{a.name}' overrides '{base.owner.name}::{a.name}', which is not virtual")
            while base.overrides is not None:
                base = base.overrides
            a.overrides = base

    def assign_ids(self, t):
        depth = t.depth
        pos = 2
        for a in t.attrs:
            if a.kind == "framework" or "noid" in a.flags or "static" in a.flags:
                a.id = 0
                continue
            if a.overrides is not None:
                a.id = a.overrides.id
                continue
            if pos > 127:
                raise self.error(a.line, f"'{t.name}' has more attributes than fit in its id range")
            a.id = depth * 128 + pos
            pos += 1


# ---------------------------------------------------------------------------------------------
# Loading


class Loader:
    """Loads a schema and, for its imports, the schemas of other units (types only)."""

    def __init__(self, source_root):
        self.source_root = source_root
        self.units = {}
        self.loading = set()

    def load(self, relpath, line=None):
        relpath = relpath.replace(os.sep, "/")
        if relpath in self.units:
            return self.units[relpath]
        if relpath in self.loading:
            raise line.error(f"import cycle through '{relpath}'")
        path = os.path.join(self.source_root, relpath)
        try:
            with open(path, encoding="utf-8") as f:
                text = f.read()
        except OSError as e:
            if line is None:
                raise SchemaError(relpath, 0, f"cannot read schema: {e.strerror}")
            raise line.error(f"cannot read imported schema '{relpath}': {e.strerror}")
        self.loading.add(relpath)
        unit = Parser(self, path, relpath, text).parse()
        self.loading.discard(relpath)
        self.units[relpath] = unit
        return unit

    def load_import(self, relpath, line):
        return self.load(relpath, line)


def load_schema(source_root, relpath):
    return Loader(source_root).load(relpath)


def parse_text(text, relpath="test.mox", source_root=".", files=None):
    """Parses schema text given in memory (for tests); files maps import paths to texts."""

    class MemLoader(Loader):
        def load(self, rel, line=None):
            if files and rel in files and rel not in self.units:
                if rel in self.loading:
                    raise line.error(f"import cycle through '{rel}'")
                self.loading.add(rel)
                u = Parser(self, rel, rel, files[rel]).parse()
                self.loading.discard(rel)
                self.units[rel] = u
                return u
            return super().load(rel, line)

    loader = MemLoader(source_root)
    return Parser(loader, relpath, relpath, text).parse()
