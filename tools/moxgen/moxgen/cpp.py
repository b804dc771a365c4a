"""C++ writer: one header and one source file per unit.

The generated code is thin: names, ids, defaults and calls into the runtime templates of mox/
(notification loop, collection storage, compare policy, text forms, type descriptors).
"""

from .schema import BUILTINS


def upper(name):
    return name[0].upper() + name[1:]


def lower(name):
    return name[0].lower() + name[1:]


def cstr(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


# ---------------------------------------------------------------------------------------------
# Type mapping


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


def const_ref(tref):
    # A C++ type is written after the const, so that "Foo*" becomes a reference to a const pointer,
    # not a reference to a pointer to const.
    return f"{cpp_type(tref)} const&" if tref.cpp is not None else f"const {cpp_type(tref)}&"


def param_type(tref):
    """Setters take numbers, flags, enumerations and texts by value, the rest by const reference."""
    return cpp_type(tref) if by_value(tref) else const_ref(tref)


def return_type(tref):
    return cpp_type(tref) if by_value(tref) else const_ref(tref)


def default_expr(a):
    """Initializer of a data member: the declared default or the zero value of its type."""
    if a.default is None:
        return "{}"
    kind, text = a.default
    cat = a.tref.category
    if cat in ("uint", "sint", "double"):
        return f"{{{text}}}"
    if cat == "bool":
        return f"{{{text}}}"
    if cat in ("string", "name"):
        return f"{{{text}}}"
    if cat == "enum":
        e = a.tref.type
        if kind == "number":
            return f"{{static_cast<{e.qualname}>({text})}}"
        scope = e.qualname.rsplit("::", 1)[0] if "::" in e.qualname else ""
        return f"{{{scope + '::' if scope else ''}{text}}}"
    return "{}"


# Collection kinds: key C++ type, callback key parameter, storage.
def key_cpp(a):
    if a.kind in ("collection", "refset"):
        return "Mox::Name"
    if a.kind in ("stringmap", "ordered"):
        return "Mox::String8"
    return "Mox::U32"


def key_param(a):
    k = key_cpp(a)
    return k if k == "Mox::U32" else f"const {k}&"


def entry_value_cpp(a):
    return cpp_type(a.tref)


def node_type(t, a):
    if a.kind == "collection":
        return a.tref.type.qualname
    return f"Mox{upper(a.name)}"


def storage_type(t, a):
    node = node_type(t, a)
    if a.kind == "collection":
        return f"Mox::EntityHashMap<{node}>"
    if a.kind in ("stringmap", "numbermap", "refset"):
        return f"Mox::EntryHashMap<{node}>"
    if a.kind == "ordered":
        return f"Mox::RbTreeMap<{node}>"
    return f"Mox::LinkQueue<{node}>"


def entry_base(a):
    if a.kind == "queue":
        return f"Mox::QueueEntry<{entry_value_cpp(a)}>"
    return f"Mox::MapEntry<{key_cpp(a)}, {entry_value_cpp(a)}>"


def check_params(a):
    """Parameters of an attribute's check function: the key of a map, then the value."""
    vp = param_type(a.tref)
    if a.kind in ("stringmap", "numbermap", "ordered"):
        return f"{key_param(a)} key, {vp} value"
    return f"{vp} value"


def check_call(a, *args):
    return [f"  {a.check}({', '.join(args)});"] if a.check else []


def callback_name(a):
    return f"on{upper(a.name)}"


def notifiee_base(t):
    if t.is_root:
        return "Mox::Entity::NotifieeConst"
    return f"{t.base.qualname}::NotifieeConst"


def type_base(t):
    if t.base is not None:
        return t.base.qualname
    return "Mox::Entity" if t.kind == "entity" else "Mox::PtrInterface"


def registered_base_name(t):
    if t.kind == "value":
        return BUILTINS[t.wraps][1] if t.wraps else ""
    if t.kind == "enum":
        return ""
    return type_base(t)


def factory_name(t):
    return lower(t.name) + "Factory"


def has_factory(t):
    return t.kind in ("entity", "object") and "nofactory" not in t.flags


def ctor_signature(params):
    out = []
    for p in params:
        if p.kind == "name":
            out.append("const Mox::Name& name")
        else:
            out.append(f"{param_type(p.tref)} {p.name}")
    return ", ".join(out)


class NameParam:
    kind = "name"
    name = "name"


def ctor_params(t):
    """Full constructor parameter list: the name of an entity, then the declared parameters."""
    params = [NameParam()] if t.kind == "entity" else []
    return params + t.all_ctor_params()


def fn_param_type(tref):
    """A function parameter of a raw C++ type is passed exactly as written."""
    return tref.cpp if tref.cpp is not None else param_type(tref)


def fn_signature(a, qualified_owner=None):
    params = ", ".join(f"{fn_param_type(p.tref)} {p.name}" for p in a.params)
    result = cpp_type(a.result) if a.result else "void"
    name = f"{qualified_owner}::{a.name}" if qualified_owner else a.name
    return f"{result} {name}({params}){' const' if 'const' in a.flags else ''}"


class Out:
    def __init__(self):
        self.lines = []

    def __call__(self, text=""):
        self.lines.append(text)

    def text(self):
        return "\n".join(self.lines) + "\n"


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


# ---------------------------------------------------------------------------------------------
# Header


class Writer:
    """What the header and source writers share: the output and the unit's namespace."""

    def __init__(self, unit):
        self.u = unit
        self.o = Out()

    def open_ns(self):
        if self.u.namespace:
            for part in self.u.namespace.split("::"):
                self.o(f"namespace {part} {{")
            self.o()

    def close_ns(self):
        if self.u.namespace:
            for part in reversed(self.u.namespace.split("::")):
                self.o(f"}}  // namespace {part}")


class HeaderWriter(Writer):

    def write(self):
        u, o = self.u, self.o
        o(f"// Generated by moxgen from {u.relpath}. Do not edit.")
        o("#pragma once")
        o()
        headers = ["mox/Generated.h"]
        for imp in u.imports:
            headers.append(imp.header)
        for t in u.externs:
            headers.append(t.header)
        headers += u.includes
        seen = set()
        for h in headers:
            if h not in seen:
                seen.add(h)
                o(f'#include "{h}"')
        o()
        self.open_ns()
        classes = ordered_classes(u)
        if classes:
            for t in classes:
                o(f"class {t.name};")
            o()
        for t in u.types:
            if t.kind == "enum" and t.outer is None:
                self.enum_decl(t, "")
                self.enum_functions(t)
        for t in classes:
            if t.kind == "value":
                self.value_class(t)
            else:
                self.object_class(t)
                if t.kind == "entity":
                    self.notifiee_classes(t)
        for t in classes:
            if t.kind in ("entity", "object"):
                self.inline_members(t)
        factories = [t for t in classes if has_factory(t)]
        if factories:
            o("// Factories: each returns the only reference to a new object.")
            for t in factories:
                o(f"Mox::Ptr<{t.name}> {factory_name(t)}({ctor_signature(ctor_params(t))});")
            o()
        if u.functions:
            o("// Free functions of the unit, written by hand.")
            for f in u.functions:
                o(f"{fn_signature(f)};")
            o()
        o(f"// The unit's types in declaration order.")
        o(f"const Mox::UnitInfo& moxUnit_{u.name}();")
        o()
        self.close_ns()
        return o.text()

    # -- enumerations --------------------------------------------------------------------------

    def enum_decl(self, e, indent):
        o = self.o
        o(f"{indent}enum {e.name} : Mox::U32 {{")
        for x in e.enumerators:
            o(f"{indent}  {x.name} = {x.value}u,")
        o(f"{indent}}};")

    def enum_members(self, e, prefix):
        """The instance functions and the type object: free functions, or static members of the
        value type that nests the enumeration."""
        o = self.o
        o(f"{prefix}{e.name} {e.name}Instance(Mox::U32 n);")
        o(f"{prefix}{e.name} {e.name}Instance(const Mox::String8& name);")
        o(f"{prefix}const Mox::Type* _fwkType_{e.name}();")

    def enum_functions(self, e):
        o = self.o
        q = e.scoped_name
        if e.outer is None:
            self.enum_members(e, "")
        o(f"Mox::String8 stringValue({q} v);")
        o(f"std::ostream& operator<<(std::ostream& os, {q} v);")
        o(f"Mox::String8 valueToStrep({q} v);")
        o(f"{q} sequenceToValue(Mox::StrepPos& pos, Mox::StrepPos end, {q}*);")
        o()

    # -- value types ---------------------------------------------------------------------------

    def value_class(self, t):
        o = self.o
        attrs = t.attrs
        o(f"class {t.name} {{")
        o(" public:")
        for e in t.nested:
            self.enum_decl(e, "  ")
            self.enum_members(e, "  static ")
            o()
        for a in attrs:
            o(f"  static constexpr Mox::AttributeId k{upper(a.name)} = {a.id};")
        o()
        o(f"  {t.name}() = default;")
        if attrs:
            sig = ", ".join(f"{param_type(a.tref)} {a.name}" for a in attrs)
            o(f"  {'explicit ' if len(attrs) == 1 else ''}{t.name}({sig});")
        o("  // Reads the text form at pos and moves pos past it.")
        o(f"  {t.name}(Mox::StrepPos& pos, Mox::StrepPos end);")
        o()
        for a in attrs:
            o(f"  {return_type(a.tref)} {a.name}() const noexcept {{ return {a.name}_; }}")
            o(f"  void {a.name}Is({param_type(a.tref)} v);")
        o()
        o(f"  bool operator==(const {t.name}& o) const;")
        o(f"  bool operator!=(const {t.name}& o) const {{ return !(*this == o); }}")
        o(f"  // True when the value equals the default.")
        o(f"  bool operator!() const {{ return *this == {t.name}(); }}")
        o()
        o("  const Mox::Type* fwkType() const;")
        o("  static const Mox::Type* _fwkType();")
        o()
        o(" private:")
        for a in attrs:
            o(f"  {cpp_type(a.tref)} {a.name}_{default_expr(a)};")
        o("};")
        o()
        for e in t.nested:
            self.enum_functions(e)
        o(f"Mox::String8 valueToStrep(const {t.name}& v);")
        o(f"std::ostream& operator<<(std::ostream& os, const {t.name}& v);")
        o()
        for a in attrs:
            check = self.value_check(t, a)
            o(f"inline void {t.name}::{a.name}Is({param_type(a.tref)} v) {{")
            if check:
                o(f"  {check}")
            o(f"  {a.name}_ = {'std::move(v)' if a.tref.category in ('string', 'name') else 'v'};")
            o("}")
        o()

    @staticmethod
    def value_check(t, a):
        if "maxbytes" in a.flags:
            n = a.maxbytes
            return (f"if (v.size() > {n}) Mox::throwRangeException("
                    f"{cstr(f'{t.name}::bytes > {n} not allowed')});")
        return None

    # -- entities and objects ------------------------------------------------------------------

    def object_class(self, t):
        o = self.o
        entity = t.kind == "entity"
        o(f"class {t.name} : public {type_base(t)} {{")
        o(" public:")
        o(f"  using Ptr = Mox::Ptr<{t.name}>;")
        o(f"  using PtrConst = Mox::Ptr<const {t.name}>;")
        if entity:
            o("  class NotifieeConst;")
            o("  class Notifiee;")
        o()
        for a in t.attrs:
            if a.id and a.overrides is None:
                o(f"  static constexpr Mox::AttributeId k{upper(a.name)} = {a.id};")
        o()
        for a in t.attrs:
            if a.is_collection:
                self.collection_types(t, a)
        params = ctor_params(t)
        explicit = "explicit " if len(params) == 1 else ""
        o(f"  {explicit}{t.name}({ctor_signature(params)});")
        o(f"  ~{t.name}() override;")
        o()
        for a in t.attrs:
            self.member_decls(t, a)
        if t.is_root and entity:
            o("  // Framework attributes 6 and 5: immortality and the last reference's going.")
            o("  void isNondestructingIs(bool b) noexcept override;")
            o("  void zeroReferencesIs(bool b) override;")
            o("  Mox::ListRaw* moxReactorList() const override { return &moxReactors_; }")
        if entity:
            o("  Mox::String8 attributeString(Mox::AttributeId id) const override;")
        o("  const Mox::Type* fwkType() const override;")
        o("  static const Mox::Type* _fwkType();")
        o()
        if t.is_root and entity:
            o(" protected:")
            o("  // The reactor list of this type and of every type derived from it.")
            o("  mutable Mox::ListRaw moxReactors_;")
            o()
        o(" private:")
        checks = []
        for a in t.attrs:
            decl = f"void {a.check}({check_params(a)}) const;" if a.check else None
            if decl and decl not in checks:
                checks.append(decl)
        if checks:
            o("  // Written by hand: each throws to refuse a new value before anything changes.")
            for decl in checks:
                o(f"  {decl}")
            o()
        for a in t.attrs:
            if a.kind in ("plain", "ctor", "reference", "cpp"):
                o(f"  {cpp_type(a.tref)} {a.name}_{default_expr(a) if a.kind != 'ctor' else ''};")
            elif a.is_collection:
                o(f"  Mox{upper(a.name)}Storage {a.name}_;")
        o("};")
        o()

    def collection_types(self, t, a):
        o = self.o
        X = upper(a.name)
        node = node_type(t, a)
        if a.kind != "collection":
            o(f"  class Mox{X} : public {entry_base(a)} {{")
            o("   public:")
            base = entry_base(a).split("<")[0].split("::")[1]
            o(f"    using {base}::{base};")
            o("  };")
        if a.kind == "queue":
            o(f"  using {X}Metadata = Mox::LinkQueueMetadata;")
        o(f"  using Mox{X}Storage = {storage_type(t, a)};")
        o(f"  class {X}IteratorConst : public Mox{X}Storage::IteratorConst {{")
        o(f"    using Base = Mox{X}Storage::IteratorConst;")
        o("   public:")
        o("    using Base::Base;")
        o("  };")
        o(f"  // Walks {a.name} holding the owner; deleteNotify(member) tells the owner's reactors of a")
        o(f"  // member that has just left the collection.")
        o(f"  class {X}Iterator : public Mox{X}Storage::Iterator {{")
        o(f"    using Base = Mox{X}Storage::Iterator;")
        o("   public:")
        o(f"    {X}Iterator() = default;")
        o(f"    explicit {X}Iterator({t.name}& owner);")
        o(f"    void deleteNotify(const Mox::Ptr<{node}>& m);")
        o("   private:")
        o(f"    Mox::Ptr<{t.name}> owner_;")
        o("  };")
        if a.kind != "collection":
            o(f"  using Mox{X}Iterator = {X}Iterator;")
        o()

    def member_decls(self, t, a):
        o = self.o
        X = upper(a.name)
        virt = "virtual " if "virtual" in a.flags else ""
        if a.kind in ("plain", "reference", "cpp"):
            o(f"  {return_type(a.tref)} {a.name}() const noexcept {{ return {a.name}_; }}")
            o(f"  {virt}void {a.name}Is({param_type(a.tref)} v);")
        elif a.kind == "ctor":
            o(f"  {return_type(a.tref)} {a.name}() const noexcept {{ return {a.name}_; }}")
        elif a.kind == "metadata":
            q = a.queue
            o(f"  {upper(q.name)}Metadata {a.name}() const noexcept {{ return {q.name}_.metadata(); }}")
        elif a.kind == "fn":
            prefix = "virtual " if "virtual" in a.flags else "static " if "static" in a.flags else ""
            suffix = " override" if a.overrides is not None else ""
            o(f"  {prefix}{fn_signature(a)}{suffix};")
        elif a.is_collection:
            node = node_type(t, a)
            kp = key_param(a)
            v = entry_value_cpp(a)
            vp = param_type(a.tref)
            if a.kind == "collection":
                member = a.tref.type
                extra = "".join(f", {param_type(p.tref)} {p.name}" for p in member.all_ctor_params())
                o(f"  Mox::Ptr<{node}> {a.name}Is(const Mox::Name& name{extra});")
                o(f"  Mox::Ptr<{node}> new{X}(const Mox::Name& name{extra});")
                o(f"  {virt}Mox::Ptr<{node}> {a.name}Del(const Mox::Name& name);")
                o(f"  {virt}void {a.name}Notify(const Mox::Name& name, const Mox::Ptr<{node}>& member);")
                o(f"  void {a.name}DelAll();")
                o(f"  Mox::Ptr<{node}> {a.name}(const Mox::Name& name);")
                o(f"  Mox::Ptr<const {node}> {a.name}(const Mox::Name& name) const;")
            elif a.kind == "refset":
                o(f"  {virt}void {a.name}Is({vp} member);")
                o(f"  Mox::Ptr<{node}> new{X}({vp} member);")
                o(f"  {virt}{v} {a.name}Del(const Mox::Name& name);")
                o(f"  {virt}void {a.name}Notify(const Mox::Name& name, const Mox::Ptr<{node}>& entry);")
                o(f"  void {a.name}DelAll();")
                o(f"  {v} {a.name}(const Mox::Name& name) const;")
            elif a.kind == "queue":
                o(f"  {virt}void {a.name}Enq({vp} value);")
                o(f"  {virt}{v} {a.name}Deq();")
                o(f"  {virt}void {a.name}Is(Mox::U32 index, {vp} value);")
                o(f"  Mox::Ptr<{node}> new{X}(Mox::U32 index, {vp} value);")
                o(f"  {virt}{v} {a.name}Del(Mox::U32 index);")
                o(f"  {virt}void {a.name}Notify(Mox::U32 index, const Mox::Ptr<{node}>& entry);")
                o(f"  void {a.name}DelAll();")
                o(f"  {v} {a.name}(Mox::U32 index) const;")
                o(f"  void {a.name}MetadataIs(const {X}Metadata& metadata);")
                if a.metadata is None:
                    o(f"  {X}Metadata {a.name}Metadata() const noexcept {{ return {a.name}_.metadata(); }}")
            else:
                o(f"  {virt}void {a.name}Is({kp} key, {vp} value);")
                o(f"  Mox::Ptr<{node}> new{X}({kp} key, {vp} value);")
                o(f"  {virt}{v} {a.name}Del({kp} key);")
                o(f"  {virt}void {a.name}Notify({kp} key, const Mox::Ptr<{node}>& entry);")
                o(f"  void {a.name}DelAll();")
                o(f"  {v} {a.name}({kp} key) const;")
            o(f"  {X}IteratorConst {a.name}IteratorConst() const {{ return {X}IteratorConst({a.name}_); }}")
            o(f"  {X}Iterator {a.name}Iterator() {{ return {X}Iterator(*this); }}")
        o()

    # -- reactor classes -----------------------------------------------------------------------

    def notifiee_classes(self, t):
        o = self.o
        o(f"class {t.name}::NotifieeConst : public {notifiee_base(t)} {{")
        o(" public:")
        cast = "static_cast" if t.is_root else "dynamic_cast"
        o(f"  Mox::Ptr<const {t.name}> notifier() const noexcept {{")
        o(f"    return Mox::Ptr<const {t.name}>({cast}<const {t.name}*>(entityNotifier()));")
        o("  }")
        o()
        if t.is_root:
            o("  virtual void onIsNondestructing() {}")
        for a in t.attrs:
            if not a.has_callback:
                continue
            cb = callback_name(a)
            if a.is_collection:
                o(f"  virtual void {cb}({key_param(a)}) {{}}")
                o(f"  virtual void {cb}moxImmediate() {{}}")
                o(f"  virtual void {cb}() {{}}")
            else:
                o(f"  virtual void {cb}() {{}}")
        colls = [a for a in t.attrs if a.is_collection]
        if colls:
            o()
            o("  // Per collection: the last key and the pending count of deferred delivery.")
            for a in colls:
                o(f"  {key_cpp(a)} mox{upper(a.name)}Key_{{}};")
                o(f"  Mox::U8 mox{upper(a.name)}Count_ = 0;")
        if t.is_root:
            o()
            o(" protected:")
            o("  const Mox::Entity* moxNotifierCast(const Mox::PtrInterface* p) const override {")
            o(f"    return dynamic_cast<const {t.name}*>(p);")
            o("  }")
        o("};")
        o()
        o(f"class {t.name}::Notifiee : public {t.name}::NotifieeConst {{")
        o(" public:")
        o(f"  Mox::Ptr<{t.name}> notifier() const noexcept {{")
        o(f"    return Mox::Ptr<{t.name}>(const_cast<{t.name}*>(NotifieeConst::notifier().ptr()));")
        o("  }")
        o("};")
        o()

    # -- inline members ------------------------------------------------------------------------

    def notify(self, t, a_id, call, indent="  "):
        """The notification step of a mutator declared in t (nothing for plain objects)."""
        if t.kind != "entity":
            return []
        return [f"{indent}Mox::notify<NotifieeConst>(moxReactors_, {a_id}, [&](NotifieeConst& r) {{ r.{call}; }});"]

    def inline_members(self, t):
        o = self.o
        T = t.name
        if t.is_root and t.kind == "entity":
            o(f"inline void {T}::isNondestructingIs(bool b) noexcept {{")
            o("  if (b == isNondestructing()) return;")
            o("  Mox::PtrInterface::isNondestructingIs(b);")
            o("  Mox::notify<NotifieeConst>(moxReactors_, Mox::kIsNondestructingAttrId,")
            o("                             [](NotifieeConst& r) { r.onIsNondestructing(); });")
            o("}")
            o(f"inline void {T}::zeroReferencesIs(bool) {{")
            o("  Mox::notify<NotifieeConst>(moxReactors_, Mox::kZeroReferencesAttrId,")
            o("                             [](NotifieeConst& r) { r.onZeroReferences(); });")
            o("}")
        for a in t.attrs:
            if a.kind in ("plain", "reference", "cpp") and "handsetter" not in a.flags:
                o(f"inline void {T}::{a.name}Is({param_type(a.tref)} v) {{")
                if a.kind != "cpp":
                    o(f"  if (Mox::valueEquals({a.name}_, v)) return;")
                for line in check_call(a, "v"):
                    o(line)
                movable = a.tref.category in ("string", "name")
                o(f"  {a.name}_ = {'std::move(v)' if movable else 'v'};")
                for line in self.notify(t, a.id, f"{callback_name(a)}()"):
                    o(line)
                o("}")
            elif a.is_collection:
                self.collection_members(t, a)
        o()

    def collection_members(self, t, a):
        o = self.o
        T = t.name
        X = upper(a.name)
        n = a.name
        node = node_type(t, a)
        cb = callback_name(a)
        v = entry_value_cpp(a)
        vp = param_type(a.tref)

        def notify(key, indent="  "):
            for line in self.notify(t, a.id, f"{cb}({key})", indent):
                o(line)

        key = "m->name()" if a.kind == "collection" else ("m->index()" if a.kind == "queue" else "m->key()")
        o(f"inline {T}::{X}Iterator::{X}Iterator({T}& owner) : Base(owner.{n}_), owner_(&owner) {{}}")
        o(f"inline void {T}::{X}Iterator::deleteNotify(const Mox::Ptr<{node}>& m) {{ owner_->{n}Notify({key}, m); }}")

        if a.kind == "collection":
            member = a.tref.type
            cparams = member.all_ctor_params()
            extra = "".join(f", {param_type(p.tref)} {p.name}" for p in cparams)
            args = "".join(f", {p.name}" for p in cparams)
            o(f"inline Mox::Ptr<{node}> {T}::{n}Is(const Mox::Name& name{extra}) {{")
            o(f"  if ({node}* m = {n}_.find(name)) {{")
            for p in cparams:
                given, current = p.name, f"m->{p.name}()"
                o(f"    if (!Mox::valueEquals({current}, {given})) {{")
                o(f"      using Mox::valueToStrep;")
                o(f"      Mox::throwReinstantiation(name, {cstr(p.name)}, {self.strep(p.tref, given)}, {self.strep(p.tref, current)});")
                o("    }")
            o(f"    return Mox::Ptr<{node}>(m);")
            o("  }")
            o(f"  Mox::Ptr<{node}> m = new{X}(name{args});")
            o("  if (!m) Mox::throwNullValidPtr();")
            notify("name")
            o("  return m;")
            o("}")
            o(f"inline Mox::Ptr<{node}> {T}::new{X}(const Mox::Name& name{extra}) {{")
            o(f"  Mox::Ptr<{node}> m = Mox::Ptr<{node}>::adopt(new {node}(name{args}));")
            o(f"  m->parentAttrIdIs(k{X});")
            o(f"  {n}_.insert(m.ptr());")
            o("  m->parentIs(this);")
            o("  return m;")
            o("}")
            o(f"inline Mox::Ptr<{node}> {T}::{n}Del(const Mox::Name& name) {{")
            o(f"  Mox::Ptr<{node}> m = {n}_.remove(name);")
            o("  if (!m) return m;")
            o("  m->parentIs(nullptr);")
            notify("name")
            o("  return m;")
            o("}")
            o(f"inline void {T}::{n}Notify(const Mox::Name& name, const Mox::Ptr<{node}>& member) {{")
            o("  member->parentIs(nullptr);")
            notify("name")
            o("}")
            o(f"inline void {T}::{n}DelAll() {{")
            o(f"  {n}_.deleteAll([this](const Mox::Ptr<{node}>& m) {{ {n}Notify(m->name(), m); }});")
            o("}")
            o(f"inline Mox::Ptr<{node}> {T}::{n}(const Mox::Name& name) {{ return Mox::Ptr<{node}>({n}_.find(name)); }}")
            o(f"inline Mox::Ptr<const {node}> {T}::{n}(const Mox::Name& name) const {{")
            o(f"  return Mox::Ptr<const {node}>({n}_.find(name));")
            o("}")
            return

        if a.kind == "refset":
            o(f"inline void {T}::{n}Is({vp} member) {{")
            o(f"  if (!member) Mox::throwNullParameter({cstr(t.qualname)}, {cstr(n)});")
            o("  const Mox::Name& name = member->name();")
            o(f"  if ({node}* e = {n}_.find(name)) {{")
            o("    if (e->value() == member) return;")
            for line in check_call(a, "member"):
                o("  " + line)
            o("    e->valueIs(member);")
            o("  } else {")
            o(f"    new{X}(member);")
            o("  }")
            notify("name")
            o("}")
            o(f"inline Mox::Ptr<{T}::{node}> {T}::new{X}({vp} member) {{")
            if a.check:
                o(f"  if (!member) Mox::throwNullParameter({cstr(t.qualname)}, {cstr(n)});")
            for line in check_call(a, "member"):
                o(line)
            o(f"  auto e = Mox::makePtr<{node}>(member->name(), member);")
            o(f"  {n}_.insert(e.ptr());")
            o("  return e;")
            o("}")
            o(f"inline {v} {T}::{n}Del(const Mox::Name& name) {{")
            o(f"  Mox::Ptr<{node}> e = {n}_.remove(name);")
            o(f"  if (!e) return {v}();")
            notify("name")
            o("  return e->value();")
            o("}")
            o(f"inline void {T}::{n}Notify(const Mox::Name& name, const Mox::Ptr<{node}>&) {{")
            notify("name")
            o("}")
            o(f"inline void {T}::{n}DelAll() {{")
            o(f"  {n}_.deleteAll([this](const Mox::Ptr<{node}>& e) {{ {n}Notify(e->key(), e); }});")
            o("}")
            o(f"inline {v} {T}::{n}(const Mox::Name& name) const {{")
            o(f"  const {node}* e = {n}_.find(name);")
            o(f"  return e ? e->value() : {v}();")
            o("}")
            return

        if a.kind == "queue":
            meta_id = a.metadata.id if a.metadata is not None else None
            o(f"inline void {T}::{n}Enq({vp} value) {{")
            for line in check_call(a, "value"):
                o(line)
            o(f"  const Mox::U32 index = {n}_.enqueueIndex();")
            o(f"  {n}_.setAt(Mox::makePtr<{node}>(index, value).ptr());")
            notify("index")
            o("}")
            o(f"inline {v} {T}::{n}Deq() {{")
            o(f"  Mox::Ptr<{node}> e = {n}_.removeHead();")
            o(f"  if (!e) return {v}();")
            if t.kind == "entity":
                o("  const Mox::U32 index = e->index();")
                notify("index")
            o("  return e->value();")
            o("}")
            o(f"inline void {T}::{n}Is(Mox::U32 index, {vp} value) {{")
            o(f"  if ({node}* e = {n}_.find(index)) {{")
            o(f"    if ({n}_.count() > index && Mox::valueEquals(e->value(), value)) return;")
            for line in check_call(a, "value"):
                o("  " + line)
            o("    e->valueIs(value);")
            o("  } else {")
            o(f"    new{X}(index, value);")
            o("  }")
            notify("index")
            o("}")
            o(f"inline Mox::Ptr<{T}::{node}> {T}::new{X}(Mox::U32 index, {vp} value) {{")
            for line in check_call(a, "value"):
                o(line)
            o(f"  auto e = Mox::makePtr<{node}>(index, value);")
            o(f"  {n}_.setAt(e.ptr());")
            o("  return e;")
            o("}")
            o(f"inline {v} {T}::{n}Del(Mox::U32 index) {{")
            o(f"  Mox::Ptr<{node}> e = {n}_.remove(index);")
            o(f"  if (!e) return {v}();")
            notify("index")
            o("  return e->value();")
            o("}")
            o(f"inline void {T}::{n}Notify(Mox::U32 index, const Mox::Ptr<{node}>&) {{")
            if t.kind == "entity":
                notify("index")
            else:
                o("  static_cast<void>(index);")
            o("}")
            o(f"inline void {T}::{n}DelAll() {{")
            o(f"  {n}_.deleteAll([this](const Mox::Ptr<{node}>& e) {{ {n}Notify(e->index(), e); }});")
            o("}")
            o(f"inline {v} {T}::{n}(Mox::U32 index) const {{")
            o(f"  const {node}* e = {n}_.find(index);")
            o(f"  return e ? e->value() : {v}();")
            o("}")
            o(f"inline void {T}::{n}MetadataIs(const {X}Metadata& metadata) {{")
            o(f"  {n}_.metadataIs(metadata);")
            if meta_id is not None and t.kind == "entity":
                mcb = callback_name(a.metadata)
                o(f"  Mox::notify<NotifieeConst>(moxReactors_, {meta_id}, [](NotifieeConst& r) {{ r.{mcb}(); }});")
            o("}")
            return

        # string map, ordered map, number map
        kp = key_param(a)
        number = a.kind == "numbermap"
        o(f"inline void {T}::{n}Is({kp} key, {vp} value) {{")
        o(f"  if ({node}* e = {n}_.find(key)) {{")
        o("    if (Mox::valueEquals(e->value(), value)) return;")
        if number and a.check:
            o("    if (!value) {")
            o(f"      {n}_.remove(key);")
            o("    } else {")
            for line in check_call(a, "key", "value"):
                o("    " + line)
            o("      e->valueIs(value);")
            o("    }")
        elif number:
            o(f"    if (!value) {n}_.remove(key);")
            o("    else e->valueIs(value);")
        else:
            for line in check_call(a, "key", "value"):
                o("  " + line)
            o("    e->valueIs(value);")
        o("  } else {")
        if number:
            o("    if (!value) return;")
        o(f"    new{X}(key, value);")
        o("  }")
        notify("key")
        o("}")
        o(f"inline Mox::Ptr<{T}::{node}> {T}::new{X}({kp} key, {vp} value) {{")
        for line in check_call(a, "key", "value"):
            o(line)
        o(f"  auto e = Mox::makePtr<{node}>(key, value);")
        o(f"  {n}_.insert(e.ptr());")
        o("  return e;")
        o("}")
        o(f"inline {v} {T}::{n}Del({kp} key) {{")
        o(f"  Mox::Ptr<{node}> e = {n}_.remove(key);")
        o(f"  if (!e) return {v}();")
        notify("key")
        o("  return e->value();")
        o("}")
        o(f"inline void {T}::{n}Notify({kp} key, const Mox::Ptr<{node}>&) {{")
        if t.kind == "entity":
            notify("key")
        else:
            o("  static_cast<void>(key);")
        o("}")
        o(f"inline void {T}::{n}DelAll() {{")
        o(f"  {n}_.deleteAll([this](const Mox::Ptr<{node}>& e) {{ {n}Notify(e->key(), e); }});")
        o("}")
        o(f"inline {v} {T}::{n}({kp} key) const {{")
        o(f"  const {node}* e = {n}_.find(key);")
        o(f"  return e ? e->value() : {v}();")
        o("}")

    @staticmethod
    def strep(tref, expr):
        """Text form of a value for a message: unsigned numbers always in decimal."""
        if tref.category == "uint":
            return f"Mox::valueToStrep(static_cast<Mox::U64>({expr}))"
        if tref.category == "sint":
            return f"Mox::valueToStrep(static_cast<Mox::S64>({expr}))"
        if tref.category == "ptr":
            return f"Mox::String8({expr} ? {expr}->name().string() : Mox::String8())"
        return f"valueToStrep({expr})"


# ---------------------------------------------------------------------------------------------
# Source


class SourceWriter(Writer):

    def write(self):
        u, o = self.u, self.o
        o(f"// Generated by moxgen from {u.relpath}. Do not edit.")
        o(f'#include "{u.header}"')
        o()
        o("#include <ostream>")
        o()
        self.open_ns()
        o("namespace {")
        o()
        for t in u.types:
            self.type_info(t)
        o("}  // namespace")
        o()
        for t in u.types:
            if t.kind == "enum":
                self.enum_functions(t)
        for t in ordered_classes(u):
            if t.kind == "value":
                self.value_functions(t)
            else:
                self.object_functions(t)
        self.unit_info()
        self.close_ns()
        return o.text()

    def info_name(self, t):
        return "moxInfo_" + t.scoped_name.replace("::", "_")

    def type_fn(self, t):
        if t.kind == "enum":
            return f"{t.outer.scoped_name}::_fwkType_{t.name}" if t.outer else f"_fwkType_{t.name}"
        return f"{t.scoped_name}::_fwkType"

    def type_info(self, t):
        o = self.o
        key = t.scoped_name.replace("::", "_")
        # constructor arguments
        cargs = []
        if t.kind == "entity":
            cargs.append(("name", "Mox::Name"))
        if t.kind in ("entity", "object", "value"):
            cargs += [(a.name, a.tref.registered_name()) for a in t.all_ctor_params()]
        if cargs:
            o(f"constexpr Mox::ParamInfo moxCtor_{key}[] = {{")
            for name, tn in cargs:
                o(f"    {{{cstr(name)}, {cstr(tn)}}},")
            o("};")
        # per-attribute parameter lists
        for a in t.attrs:
            params = self.attr_params(a)
            if params:
                o(f"constexpr Mox::ParamInfo moxParams_{key}_{a.name}_{a.line}[] = {{")
                for name, tn in params:
                    o(f"    {{{cstr(name)}, {cstr(tn)}}},")
                o("};")
        if t.attrs:
            o(f"constexpr Mox::AttrInfo moxAttrs_{key}[] = {{")
            for a in t.attrs:
                params = self.attr_params(a)
                pname = f"moxParams_{key}_{a.name}_{a.line}" if params else "nullptr"
                o(f"    {{{cstr(a.name)}, {a.id}, Mox::AttrKind::{self.attr_kind(a)}, {self.attr_flags(a)}, "
                  f"{cstr(self.attr_type(a))}, {cstr(self.attr_key(a))}, {cstr(self.attr_default(a))}, "
                  f"{pname}, {len(params)}}},")
            o("};")
        if t.enumerators:
            o(f"constexpr Mox::EnumeratorInfo moxEnumerators_{key}[] = {{")
            for x in t.enumerators:
                o(f"    {{{cstr(x.name)}, {x.value}u}},")
            o("};")
        kind = {"entity": "entity", "object": "object", "value": "value", "enum": "enumeration"}[t.kind]
        base_fn = f"&{t.base.qualname}::_fwkType" if t.base is not None and not t.base.extern else "nullptr"
        size = f"sizeof({t.qualname})"
        ns = t.unit.namespace
        o(f"const Mox::TypeInfo {self.info_name(t)} = {{")
        o(f"    {cstr(t.qualname)}, {cstr(t.scoped_name)}, {cstr(t.name)}, {cstr(ns)}, {cstr(t.unit.name)}, {t.order},")
        o(f"    Mox::TypeKind::{kind}, {cstr(registered_base_name(t))}, {base_fn}, {t.depth}, {size},")
        o(f"    {cstr(factory_name(t) if has_factory(t) else '')},")
        o(f"    {'moxCtor_' + key if cargs else 'nullptr'}, {len(cargs)},")
        o(f"    {'moxAttrs_' + key if t.attrs else 'nullptr'}, {len(t.attrs)},")
        o(f"    {'moxEnumerators_' + key if t.enumerators else 'nullptr'}, {len(t.enumerators)},")
        o("};")
        o()

    @staticmethod
    def attr_params(a):
        if a.kind in ("fn", "framework"):
            return [(p.name, p.tref.registered_name()) for p in a.params]
        if a.kind == "collection":
            member = a.tref.type
            return [("name", "Mox::Name")] + [(p.name, p.tref.registered_name()) for p in member.all_ctor_params()]
        return []

    @staticmethod
    def attr_kind(a):
        return {
            "plain": "plain", "ctor": "ctorParam", "reference": "reference", "cpp": "opaque",
            "collection": "entityCollection", "stringmap": "stringMap", "numbermap": "numberMap",
            "ordered": "orderedMap", "refset": "referenceSet", "queue": "queue",
            "metadata": "queueMetadata", "fn": "function", "framework": "framework",
        }[a.kind]

    @staticmethod
    def attr_flags(a):
        bits = []
        if a.registered:
            bits.append("Mox::kAttrRegistered")
        if a.named:
            bits.append("Mox::kAttrNamed")
        if "virtual" in a.flags:
            bits.append("Mox::kAttrVirtual")
        if "default" in a.flags:
            bits.append("Mox::kAttrDefaultCollection")
        if "const" in a.flags:
            bits.append("Mox::kAttrConst")
        if a.overrides is not None:
            bits.append("Mox::kAttrOverride")
        if "handsetter" in a.flags:
            bits.append("Mox::kAttrHandSetter")
        if "secret" in a.flags:
            bits.append("Mox::kAttrSecret")
        if "static" in a.flags:
            bits.append("Mox::kAttrStatic")
        return " | ".join(bits) if bits else "0"

    @staticmethod
    def attr_type(a):
        if a.kind == "fn":
            return a.result.registered_name() if a.result else ""
        if a.kind in ("framework",):
            return ""
        if a.kind == "metadata":
            return "Mox::LinkQueueMetadata"
        return a.tref.registered_name()

    @staticmethod
    def attr_key(a):
        if a.kind == "collection" or a.kind == "refset":
            return "Mox::Name"
        if a.kind in ("stringmap", "ordered"):
            return a.key.registered_name()
        if a.kind in ("numbermap", "queue"):
            return "U32"
        return ""

    @staticmethod
    def attr_default(a):
        if a.default is None:
            return ""
        kind, text = a.default
        if kind == "string":
            return text[1:-1]
        return text

    # -- enumerations --------------------------------------------------------------------------

    def enum_functions(self, e):
        o = self.o
        info = self.info_name(e)
        q = e.scoped_name
        inst = f"{e.outer.scoped_name}::{e.name}Instance" if e.outer else f"{e.name}Instance"
        o(f"{q} {inst}(Mox::U32 n) {{ return static_cast<{q}>(Mox::enumInstance({info}, n)); }}")
        o(f"{q} {inst}(const Mox::String8& name) {{ return static_cast<{q}>(Mox::enumInstance({info}, name)); }}")
        o(f"Mox::String8 stringValue({q} v) {{ return Mox::enumStringValue({info}, v); }}")
        o(f"std::ostream& operator<<(std::ostream& os, {q} v) {{ return os << stringValue(v); }}")
        o(f"Mox::String8 valueToStrep({q} v) {{ return Mox::enumValueToStrep({info}, v); }}")
        o(f"{q} sequenceToValue(Mox::StrepPos& pos, Mox::StrepPos end, {q}*) {{")
        o(f"  return {inst}(Mox::readString(pos, end));")
        o("}")
        o(f"const Mox::Type* {self.type_fn(e)}() {{")
        o(f"  static const Mox::Type type({info});")
        o("  return &type;")
        o("}")
        o()

    # -- value types ---------------------------------------------------------------------------

    def value_functions(self, t):
        o = self.o
        T = t.name
        attrs = t.attrs
        if attrs:
            sig = ", ".join(f"{param_type(a.tref)} {a.name}" for a in attrs)
            o(f"{T}::{T}({sig}) {{")
            for a in attrs:
                o(f"  {a.name}Is({'std::move(' + a.name + ')' if a.tref.category in ('string', 'name') else a.name});")
            o("}")
            o()
        o(f"{T}::{T}(Mox::StrepPos& pos, Mox::StrepPos end) {{")
        if t.wraps:
            a = attrs[0]
            o(f"  {a.name}Is(Mox::deserializeAttr<{cpp_type(a.tref)}>(pos, end, \"\", {cpp_type(a.tref)}()));")
        else:
            o(f"  Mox::readValueStrep(pos, end, {cstr(t.qualname)}, {cstr(T)}, [&](const Mox::String8& key) {{")
            for a in attrs:
                ct = cpp_type(a.tref)
                o(f"    if (key == {cstr(a.name)}) {{")
                o(f"      {a.name}Is(Mox::deserializeAttr<{ct}>(pos, end, {cstr(a.name)}, {ct}()));")
                o("      return true;")
                o("    }")
            o("    return false;")
            o("  });")
        o("}")
        o()
        o(f"bool {T}::operator==(const {T}& o) const {{")
        if attrs:
            conds = " && ".join(f"Mox::valueEquals({a.name}_, o.{a.name}_)" for a in attrs)
            o(f"  return {conds};")
        else:
            o("  static_cast<void>(o);")
            o("  return true;")
        o("}")
        o()
        o(f"Mox::String8 valueToStrep(const {T}& v) {{")
        o("  using Mox::valueToStrep;")
        if t.wraps:
            o(f"  return valueToStrep(v.{attrs[0].name}());")
        else:
            o(f"  Mox::ValueStrepWriter w({cstr(t.qualname)});")
            for a in attrs:
                if "secret" in a.flags:
                    o(f"  w.attr({cstr(a.name)}, Mox::kSecretStrep);  // never the value itself")
                else:
                    o(f"  w.attr({cstr(a.name)}, valueToStrep(v.{a.name}()));")
            o("  return w.done();")
        o("}")
        o()
        o(f"std::ostream& operator<<(std::ostream& os, const {T}& v) {{")
        if t.wraps:
            o(f"  return os << v.{attrs[0].name}();")
        else:
            o("  return os << valueToStrep(v);")
        o("}")
        o()
        self.type_functions(t, virtual=False)

    def type_functions(self, t, virtual):
        o = self.o
        o(f"const Mox::Type* {t.name}::_fwkType() {{")
        o(f"  static const Mox::Type type({self.info_name(t)});")
        o("  return &type;")
        o("}")
        o(f"const Mox::Type* {t.name}::fwkType() const {{ return _fwkType(); }}")
        o()

    # -- entities and objects ------------------------------------------------------------------

    def object_functions(self, t):
        o = self.o
        T = t.name
        params = ctor_params(t)
        inherited = t.base.all_ctor_params() if t.base is not None else []
        base_args = []
        if t.kind == "entity":
            base_args.append("name")
        base_args += [p.name for p in inherited]
        inits = [f"{type_base(t)}({', '.join(base_args)})"]
        for a in t.attrs:
            if a.kind == "ctor":
                inits.append(f"{a.name}_({a.name})")
        o(f"{T}::{T}({ctor_signature(params)})")
        o(f"    : {', '.join(inits)} {{")
        if "init" in t.flags:
            o(f"  {t.flags['init']}();")
        o("}")
        o()
        if "handdestructor" not in t.flags:
            o(f"{T}::~{T}() {{")
            colls = [a for a in t.attrs if a.kind == "collection"]
            if colls:
                o("  // Children leave one by one, and the reactors still registered hear of each.")
                for a in colls:
                    o(f"  {a.name}DelAll();")
            if t.is_root and t.kind == "entity":
                o("  moxReactors_.clear();")
            rest = [a for a in t.attrs if a.kind in ("reference", "stringmap", "numbermap", "ordered", "refset", "queue")]
            if rest:
                o("  // The rest is released in reverse order of declaration, without notification.")
                for a in reversed(rest):
                    if a.kind == "reference":
                        o(f"  {a.name}_ = nullptr;")
                    else:
                        o(f"  {a.name}_.discardAll();")
            o("}")
            o()
        if t.kind == "entity":
            o(f"Mox::String8 {T}::attributeString(Mox::AttributeId id) const {{")
            named = [a for a in t.attrs if a.named]
            if named:
                o("  switch (id) {")
                for a in named:
                    o(f"    case {a.id}: return {cstr(a.name)};")
                o("    default: break;")
                o("  }")
            o(f"  return {type_base(t)}::attributeString(id);")
            o("}")
            o()
        self.type_functions(t, virtual=True)
        if has_factory(t) and "handfactory" not in t.flags:
            args = ", ".join(p.name for p in params)
            o(f"Mox::Ptr<{T}> {factory_name(t)}({ctor_signature(params)}) {{")
            o(f"  Mox::Ptr<{T}> p = Mox::Ptr<{T}>::adopt(new {T}({args}));")
            o("  if (!p) Mox::throwNullValidPtr();")
            o("  return p;")
            o("}")
            o()

    def unit_info(self):
        o, u = self.o, self.u
        if u.imports:
            o(f"constexpr const char* moxImports_{u.name}[] = {{{', '.join(cstr(i.name) for i in u.imports)}}};")
        if u.types:
            o(f"constexpr const Mox::Type* (*moxTypes_{u.name}[])() = {{")
            for t in u.types:
                o(f"    &{self.type_fn(t)},")
            o("};")
        imports = f"moxImports_{u.name}" if u.imports else "nullptr"
        types = f"moxTypes_{u.name}" if u.types else "nullptr"
        o(f"const Mox::UnitInfo& moxUnit_{u.name}() {{")
        o(f"  static const Mox::UnitInfo unit = {{{cstr(u.name)}, {cstr(u.relpath)}, {imports}, {len(u.imports)}, "
          f"{types}, {len(u.types)}}};")
        o("  return unit;")
        o("}")
        o()


def generate(unit):
    return HeaderWriter(unit).write(), SourceWriter(unit).write()
