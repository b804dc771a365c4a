"""What every collection kind shares: its storage in a mox/ container, iterator classes that
hold the owner, the three callbacks and the per-reactor state of deferred delivery.

A kind fills in its key (C++ type, the member's key accessor), its container and entry class,
and its mutators.
"""

from ..names import cpp_type, cstr
from .base import Kind


class Collection(Kind):
    key_cpp = "Mox::U32"
    # The container in mox/ (with the node type as its one argument) and the entry class base.
    container = None
    entry_template = "Mox::MapEntry"

    @property
    def key_param(self):
        k = self.key_cpp
        return k if k == "Mox::U32" else f"const {k}&"

    @property
    def value_cpp(self):
        return cpp_type(self.a.tref)

    @property
    def node(self):
        return f"Mox{self.X}"

    @property
    def entry_base(self):
        return f"{self.entry_template}<{self.key_cpp}, {self.value_cpp}>"

    @property
    def storage_type(self):
        return f"{self.container}<{self.node}>"

    # -- header, in the class --------------------------------------------------------------------

    def entry_class(self, o):
        X = self.X
        o(f"  class Mox{X} : public {self.entry_base} {{")
        o("   public:")
        base = self.entry_base.split("<")[0].split("::")[1]
        o(f"    using {base}::{base};")
        o("  };")

    def extra_types(self, o):
        """Type aliases a kind adds before its storage."""

    def nested_types(self, o):
        X = self.X
        self.entry_class(o)
        self.extra_types(o)
        o(f"  using Mox{X}Storage = {self.storage_type};")
        o(f"  using {X}IteratorConst = Mox{X}Storage::IteratorConst;")
        o()

    def iterator_alias(self, o):
        o(f"  using Mox{self.X}Iterator = {self.X}Iterator;")

    def mutator_declarations(self, o):
        """xIs, newX, xDel, xNotify, xDelAll, x(key): their signatures differ per kind."""

    def keyed_declarations(self, o):
        """xDel, xNotify, xDelAll and x(key) of the kinds whose entries hold a value."""
        n, node, virt, v = self.n, self.node, self.virt, self.value_cpp
        key = f"{self.key_param} {self.key_name}"
        o(f"  {virt}{v} {n}Del({key});")
        o(f"  {virt}void {n}Notify({key}, const Mox::Ptr<{node}>& entry);")
        o(f"  void {n}DelAll();")
        o(f"  {v} {n}({key}) const;")

    def keyed_definitions(self, o):
        self.value_del(o)
        self.tell_notify(o)
        self.del_all(o)
        self.value_lookup(o)

    def iterator_types(self, o):
        """XIterator after the members it calls: it walks the storage holding the owner, and its
        deleteNotify(member) tells the owner's reactors of a member that has just left."""
        X, T, n = self.X, self.T, self.n
        o(f"  using {X}Iterator = Mox::internal::OwnerIter<Mox{X}Storage, {T}, &{T}::{n}Notify>;")
        self.iterator_alias(o)

    def declarations(self, o):
        X, n = self.X, self.n
        self.mutator_declarations(o)
        self.iterator_types(o)
        o(f"  {X}IteratorConst {n}IteratorConst() const {{ return {X}IteratorConst({n}_); }}")
        o(f"  {X}Iterator {n}Iterator() {{ return {X}Iterator(*this, {n}_); }}")

    def storage(self, o):
        o(f"  Mox{self.X}Storage {self.n}_;")

    # -- header, in the reactor class ------------------------------------------------------------

    def callbacks(self, o):
        cb = self.callback
        o(f"  virtual void {cb}({self.key_param}) {{}}")
        o(f"  virtual void {cb}moxImmediate() {{}}")
        o(f"  virtual void {cb}() {{}}")

    def reactor_types(self, o):
        """How the mutators tell the reactors of a change under a key: the attribute's id and
        key callback, bound once here where the callbacks are declared."""
        o(f"  using Mox{self.X}Tell = Mox::KeyReactors<NotifieeConst, {self.key_param}, {self.id_name}, "
          f"&NotifieeConst::{self.callback}>;")

    def delivery_state(self, o):
        o(f"  {self.key_cpp} mox{self.X}Key_{{}};")
        o(f"  Mox::U8 mox{self.X}Count_ = 0;")

    # -- header, after the classes ---------------------------------------------------------------

    def notify_key(self, key, indent="  "):
        return self.notify(f"{self.callback}({key})", indent)

    @property
    def tell(self):
        """Whom the mutators tell: the entity's reactors, nobody for a plain object."""
        return f"NotifieeConst::Mox{self.X}Tell{{moxReactors_}}" if self.entity else "Mox::NoReactors{}"

    @property
    def checker(self):
        """The hand-written check as a callable, or none."""
        if not self.a.check:
            return "Mox::NoCheck{}"
        return f"[this](const auto&... v) {{ {self.a.check}(v...); }}"

    def inline_definitions(self, o):
        self.mutators(o)

    def mutators(self, o):
        """The inline definitions of the kind's mutators and lookups."""

    def del_all(self, o):
        T, n = self.T, self.n
        self.forward(o, f"void {T}::{n}DelAll()", f"Mox::deleteAllNotify<&{T}::{n}Notify>({n}_, *this)")

    @staticmethod
    def forward(o, signature, body):
        """A member whose work is one call into mox/CollectionMembers.h."""
        o(f"inline {signature} {{")
        o(f"  {body};")
        o("}")

    def value_lookup(self, o):
        """x(key): the value under key, or the value type's default."""
        k = self.key_name
        self.forward(o, f"{self.value_cpp} {self.T}::{self.n}({self.key_param} {k}) const",
                     f"return Mox::entryValue({self.n}_, {k})")

    def value_del(self, o):
        """xDel(key): the removed value, or the default."""
        k = self.key_name
        self.forward(o, f"{self.value_cpp} {self.T}::{self.n}Del({self.key_param} {k})",
                     f"return Mox::entryDel({self.n}_, {self.tell}, {k})")

    def tell_notify(self, o):
        """xNotify(key, entry): an entry that has left tells the reactors."""
        k = self.key_name
        self.forward(o, f"void {self.T}::{self.n}Notify({self.key_param} {k}, const Mox::Ptr<{self.node}>&)",
                     f"{self.tell}({k})")

    key_name = "key"
    # What an entry or member answers its key with.
    entry_key = "key"

    # -- source ----------------------------------------------------------------------------------

    def release(self):
        return [f"  {self.n}_.discardAll();"]

    # -- attribute visitor -----------------------------------------------------------------------

    def visit_members(self):
        n, X, kp = self.n, self.X, self.key_param
        value = self.node if self.a.kind == "collection" else self.value_cpp
        return [
            f"using Key = {self.key_cpp};",
            f"using Value = {value};",
            f"static {X}IteratorConst iteratorConst(const Owner& o) {{ return o.{n}IteratorConst(); }}",
            f"static {X}Iterator iterator(Owner& o) {{ return o.{n}Iterator(); }}",
            f"static const auto* find(const Owner& o, {kp} key) {{ return o.{n}_.find(key); }}",
            "template <class E>",
            f"static decltype(auto) keyOf(const E& e) noexcept {{ return e.{self.entry_key}(); }}",
            "template <class... A>",
            f"static decltype(auto) set(Owner& o, A&&... a) {{ return o.{n}Is(static_cast<A&&>(a)...); }}",
            "template <class K>  // made only where it is used: the value may be a declared type here",
            f"static decltype(auto) del(Owner& o, const K& key) {{ return o.{n}Del(key); }}",
        ]
    # -- generic iteration -----------------------------------------------------------------------

    # How a member gives its key (mox/GenericIter.h): entries carry theirs.
    iteration_key = "EntryKey"

    def iteration_binding(self):
        """(key, element, value type object or None) of the level's binding: a referenced object's
        wrapper, or a copy of the value made by its type object."""
        if self.a.tref.wrapper:
            return self.iteration_key, "ReferenceElement", None
        return self.iteration_key, "ValueElement", self.generic_type_object()

    @property
    def iteration_binding_name(self):
        return f"MoxIter{self.X}"

    def generic_iteration_declarations(self, o):
        key, element, _ = self.iteration_binding()
        o(f"  using {self.iteration_binding_name} = Mox::iter::Collection<{self.t.qualname}::{self.X}IteratorConst, "
          f"Mox::iter::{key}, Mox::iter::{element}>;")

    # -- change forwarding: the keyed change after the hook, the whole collection at once --------

    @property
    def forwards(self):
        return self.entity

    def forward_callbacks(self, o):
        cb, X = self.callback, self.X
        o(f"    void {cb}({self.key_param} key) override {{")
        o(f"      if (auto* w = owner()) w->moxForward{X}(key);")
        o("    }")
        o(f"    void {cb}() override {{")
        o(f"      if (auto* w = owner()) w->onAttribute({self.t.qualname}::{self.id_name});")
        o("    }")

    def forward_handlers(self, o):
        X = self.X
        o(f"  void moxForward{X}({self.key_param} key) {{")
        o(f"    Mox::fwd::forwardKeyed(*this, {self.t.qualname}::{self.id_name}, moxAdapter_->mox{X}Key_, "
          f"moxAdapter_->mox{X}Count_, key);")
        o("  }")

    def forward_delivery_case(self, o, indent):
        X, qid = self.X, f"{self.t.qualname}::{self.id_name}"
        o(f"{indent}case {qid}:")
        o(f"{indent}  Mox::deliverCollectionStep(")
        o(f"{indent}      pending, a.mox{X}Count_, a.mox{X}Key_, [&]({self.key_param} k) {{ moxForward{X}(k); }},")
        o(f"{indent}      [&] {{ onAttribute({qid}); }});")
        o(f"{indent}  return true;")
    # -- generic wrapper -------------------------------------------------------------------------

    @property
    def generic_key_text(self):
        """What a missing key is called in the type error."""
        return "name" if self.key_cpp == "Mox::Name" else "mox_index"

    @property
    def generic_key_type(self):
        return f"Mox::Builtin<{self.key_cpp}>::_fwkType()"

    def generic_lookup(self):
        """The expression that reads the member under k: the lookup member, or, where the schema
        says `search`, the storage itself."""
        if "search" in self.a.flags:
            return f"Mox::gen::searched(e.{self.n}_, k)"
        return f"e.{self.n}(k)"

    def generic_keyed(self, o, indent):
        K, V = self.key_cpp, self.value_cpp
        o(f"{indent}Mox::gen::Keyed<{K}, {V}> const c{{{cstr(self.n)}, {cstr(self.generic_key_text)}, "
          f"{self.generic_key_type}, {self.generic_type_object()}}};")

    def generic_members(self, o, indent):
        """The lookup, set and delete lambdas of a keyed collection of values."""
        n, K, V = self.n, self.key_param, self.value_cpp
        o(f"{indent}    [&]({K} k) {{ return {self.generic_lookup()}; }},")
        o(f"{indent}    [&]({K} k, {V} v) {{ e.{n}Is(k, std::move(v)); }},")
        o(f"{indent}    [&]({K} k) {{ return e.{n}Del(k); }}")

    def generic_op(self, o, indent):
        self.generic_keyed(o, indent)
        o(f"{indent}return Mox::gen::keyedOp(c, op, key, value, isConst(), e.{self.n}_,")
        self.generic_members(o, indent)
        o(f"{indent});")
