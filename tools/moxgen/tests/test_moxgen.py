"""Tests of the type-language compiler: schema errors with their lines, and schema facts that
must reach the generated C++."""

import io
import os
import re
import tempfile
import unittest
from contextlib import redirect_stderr

from moxgen import cli, cpp
from moxgen.schema import SchemaError, parse_text

HEAD = "unit T\nnamespace Ns\n"  # two lines: bodies below start at line 3


def generate(text, files=None):
    return cpp.generate(parse_text(HEAD + text, files=files))


def body_of(header, cls):
    """The text of 'class <cls> ... };' in a generated header."""
    m = re.search(r"^class " + re.escape(cls) + r" [:{].*?^};", header, re.S | re.M)
    assert m, f"class {cls} not found"
    return m.group(0)


# An enumeration attribute that request kinds below B name their values of (lines 3 to 10; the next type starts at line 11).
KINDS = "enum E\n  a\n  b\nend\nentity B\n  e : E\n  n : U32\nend\n"


class SchemaErrors(unittest.TestCase):
    CASES = [
        # (schema after HEAD, line of the error, part of the message)
        ("entity A\n  x : Nope\nend\n", 4, "unknown type 'Nope'"),
        ("entity A\n  x : U32\n  x : bool\nend\n", 5, "attribute 'x' already declared at line 4"),
        ("entity A\n  x : U32\n", 3, "'A' is not closed with 'end'"),
        ("entity A : B\nend\n", 3, "unknown base type 'B'"),
        ("object O\nend\nentity A : O\nend\n", 5, "entity 'A' cannot derive from object 'O'"),
        ("entity A\n  v : collection String\nend\n", 4, "collection 'v' needs an entity member type"),
        ("entity L\nend\nobject O\n  v : collection L\nend\n", 6, "only an entity can own child entities"),
        ("entity A\n  m : map U16 -> String\nend\n", 4, "a number map is keyed by U32"),
        ("entity A\n  m : map U32 -> String\nend\n", 4, "a number map holds Ptr or PtrConst references"),
        ("entity A\n  m : map Name -> String\nend\n", 4, "the key must be String or U32"),
        ("entity A\n  q : queue U32\n  qMeta : metadata q\nend\n", 5, "is named 'qMetadata'"),
        ("entity A\n  xMetadata : metadata x\nend\n", 4, "'x' is no queue of 'A'"),
        ("entity A\n  c : U8 = 256\nend\n", 4, "does not fit in U8"),
        ("entity A\n  c : bool = 1\nend\n", 4, "must be true or false"),
        ("enum E\n  a\nend\nentity A\n  e : E = b\nend\n", 7, "'b' is no enumerator of E"),
        ("enum E\n  a = 1\n  b = 1\nend\n", 5, "share the number 1"),
        ("enum E\nend\n", 3, "has no enumerators"),
        ("enum E\n  a\nend\nenum F\n  b\n  a\nend\n", 8, "'a' is already an enumerator of E (line 3)"),
        ("entity A\n  name : String\nend\n", 4, "'name' is a name of the framework"),
        ("entity A\n  x : U32 [wobbly]\nend\n", 4, "unknown flag 'wobbly'"),
        ("entity A\n  fn f() [override]\nend\n", 4, "overrides no function of a base type"),
        ("entity A\n  fn f()\nend\nentity B : A\n  fn f() [override]\nend\n", 7, "which is not virtual"),
        ("entity A [init go]\nend\n", 3, "'init go' needs a function without parameters"),
        ("entity A\n  l : collection A [default]\n  m : collection A [default]\nend\n", 5, "already has the default collection"),
        ("value V\n  v : String [maxbytes]\nend\n", 4, "'maxbytes' needs a number"),
        ("entity A\n  c : collection A [ctor]\nend\n", 4, "only a single-valued attribute can be a constructor parameter"),
        ("entity L\nend\nvalue V\n  l : Ptr L\nend\n", 6, "must be a single value"),
        ("entity L\nend\nentity A\n  l : L\nend\n", 6, "held through Ptr or PtrConst"),
        ("entity A\n  enum E\n    a\n  end\nend\n", 4, "only a value type can hold a nested enumeration"),
        ("entity A\n  x : U32 = \nend\n", 4, "expected a default value at end of line"),
        ("entity A\n  x : U32 ~\nend\n", 4, "unexpected character '~'"),
        ("import \"missing/Other.mox\"\n", 3, "cannot read imported schema 'missing/Other.mox'"),
        ("wobble\n", 3, "unknown statement 'wobble'"),
        ("entity A\nend\nnamespace Late\n", 5, "'namespace' must come before the first type"),
        ("entity A\nend\nentity A\nend\n", 5, "type 'A' already declared at line 3"),
        ("entity A\n  x : U32 [check]\nend\n", 4, "flag 'check' needs the name of a function"),
        ("entity L\nend\nentity A\n  c : collection L [check f]\nend\n", 6, "'check' applies to the setters"),
        ("value V\n  x : U32 [check f]\nend\n", 4, "'check' applies to the setters"),
        ("entity A\n  x : U32 [check f, handsetter]\nend\n", 4, "a hand-written setter makes its own checks"),
        ("entity A\n  n : U32 [secret]\nend\n", 4, "'secret' applies to a single String attribute"),
        ("value V : String\n  value : String [secret]\nend\n", 4, "'secret' applies to a single String attribute"),
        ("entity A\n  p : String [ctor, secret]\nend\n", 4, "a constructor parameter of an entity or object cannot be 'secret'"),
        ("object O\n  p : String [ctor, secret]\nend\n", 4, "a constructor parameter of an entity or object cannot be 'secret'"),
        ("entity A\n  fn f() [static, const]\nend\n", 4, "a static function cannot be const"),
        ("fn f() [virtual]\n", 3, "flag 'virtual' applies to member functions only"),
        ("fn f()\nfn f(n: U32)\n", 4, "function 'f' already declared at line 3"),
        ("fn f(n: Nope)\n", 3, "unknown type 'Nope'"),
        (KINDS + "entity A : B [kind e = a]\nend\n", 11, "flag 'kind' needs 'init f'"),
        (KINDS + "entity A : B [init f, kind x = a]\n  fn f()\nend\n", 11, "a base of 'A' needs an enumeration attribute 'x'"),
        (KINDS + "entity A : B [init f, kind n = a]\n  fn f()\nend\n", 11, "a base of 'A' needs an enumeration attribute 'n'"),
        (KINDS + "entity A : B [init f, kind e = c]\n  fn f()\nend\n", 11, "'c' is no enumerator of E"),
        (KINDS + "entity A : B [init f, kind e = a]\n  fn f()\nend\nentity C : B [init f, kind e = a]\n  fn f()\nend\n",
         14, "'kind e = a' already names 'A'"),
        ("enum E\n  a\nend\nentity A [init f, kind e = a]\n  e : E\n  fn f()\nend\n", 6, "a base of 'A' needs"),
        ("entity A [kind e a]\nend\n", 3, "expected '='"),
        ("entity A\n  framework defaults\nend\n", 4, "'A' carries no framework attributes by default"),
        ("object A [noframework]\n  framework defaults\nend\n", 4, "carries no framework attributes by default"),
        ("object A\n  framework defaults\n  framework defaults\nend\n", 5, "'framework defaults' given twice"),
        ('forward enum a::B "b.h"\n', 3, "forward kind must be class or struct"),
        # indexed: only the generated setter and destructor can keep every write and every instance in the index
        ("entity A\n  n : U32 [indexed]\nend\n", 4, "'indexed' applies to a String attribute of an entity or object"),
        ("value V\n  s : String [indexed]\nend\n", 4, "'indexed' applies to a String attribute"),
        ("entity A\n  s : String [indexed, handsetter]\nend\n", 4, "cannot be 'handsetter'"),
        ("entity A\n  s : String [indexed, virtual]\nend\n", 4, "cannot be 'virtual'"),
        ('entity A\n  s : String = "x" [indexed]\nend\n', 4, "starts empty and has no default"),
        ("entity A [handdestructor]\n  s : String [indexed]\nend\n", 4, "needs the generated destructor"),
    ]

    def test_errors_name_file_and_line(self):
        for text, line, message in self.CASES:
            with self.subTest(text=text):
                with self.assertRaises(SchemaError) as ctx:
                    parse_text(HEAD + text)
                e = ctx.exception
                self.assertIn(message, e.message)
                self.assertEqual(e.line, line, str(e))
                self.assertTrue(str(e).startswith(f"test.mox:{line}: error: "), str(e))

    def test_first_statement_must_name_the_unit(self):
        with self.assertRaises(SchemaError) as ctx:
            parse_text("namespace X\n")
        self.assertEqual(ctx.exception.line, 1)

    def test_comments_and_quoted_hashes(self):
        unit = parse_text(HEAD + '# comment\nentity A  # trailing\n  s : String = "a # b"\nend\n')
        self.assertEqual(unit.types[0].attrs[0].default, ("string", '"a # b"'))


class FrameworkDefaults(unittest.TestCase):
    """Where an object type's framework attributes go when it does not list them."""

    CASES = [
        # (declaration of O below the root R, O's attribute names in order)
        ("object O : R\n  x : U32\nend\n", ["x", "hasNotificationActiveIs", "moxDoZombieReactors"]),
        ("object O\n  x : U32\nend\n",
         ["moxFwkActivity", "x", "hasNotificationActiveIs", "moxDoZombieReactors"]),
        # a listed one stays where it is listed, and is not added again
        ("object O\n  x : U32\n  framework moxFwkActivity\n  y : U32\nend\n",
         ["x", "moxFwkActivity", "y", "hasNotificationActiveIs", "moxDoZombieReactors"]),
        ("object O\n  x : U32\n  framework defaults\n  y : U32 [noid]\nend\n",
         ["x", "moxFwkActivity", "hasNotificationActiveIs", "moxDoZombieReactors", "y"]),
        ("object O [noframework]\n  framework moxDoZombieReactors(on: bool)\n  x : U32\nend\n",
         ["moxDoZombieReactors", "x"]),
        ("entity O\n  x : U32\nend\n", ["x"]),
    ]

    def test_placement(self):
        for text, names in self.CASES:
            with self.subTest(text=text):
                unit = parse_text(HEAD + "object R [noframework]\nend\n" + text)
                o = next(t for t in unit.types if t.name == "O")
                self.assertEqual([a.name for a in o.attrs], names)
                x = o.find_attr("x")
                self.assertEqual(x.id, 128 * o.depth + 2)

    def test_defaults_write_their_line_and_parameters(self):
        header, source = generate("object O\nend\n")
        self.assertIn("// framework moxDoZombieReactors(on: bool)", header)
        self.assertIn('{.name = "on", .typeName = "bool"}', source)


class SchemaFacts(unittest.TestCase):
    SCHEMA = """
enum Kind
  off = 0
  on = 4
end
entity Child
  childId : U8 [ctor]
  label : String
end
entity VI
  connected : bool
  child : collection Child [default]
  names : map String -> String
  ratio : double = 0.5
  kind : Kind = on
end
entity Base
  socket : U32 [virtual]
end
entity Derived : Base [init handleInitialized]
  qMetadata : metadata q
  q : queue U32
  fn handleInitialized()
end
object Worker
  threadHandle : cpp "pthread_t" [unregistered]
  fn go(n: U32, s: String) -> bool [virtual]
  fn parse(doc: cpp "pugi::xml_document&") [unregistered]
  scratch : cpp "std::string" [noid]
  after : U32
  binding : cpp "Binding*" [noid]
end
"""

    @classmethod
    def setUpClass(cls):
        cls.header, cls.source = generate(cls.SCHEMA)

    def test_banner_names_the_schema(self):
        self.assertTrue(self.header.startswith("// Generated by moxgen from test.mox. Do not edit.\n"))
        self.assertTrue(self.source.startswith("// Generated by moxgen from test.mox. Do not edit.\n"))

    def test_ids_follow_depth_and_position(self):
        vi = body_of(self.header, "VI")
        self.assertIn("kConnected = 258;", vi)
        self.assertIn("kKind = 262;", vi)
        derived = body_of(self.header, "Derived")
        self.assertIn("kQMetadata = 386;", derived)
        self.assertIn("kHandleInitialized = 388;", derived)
        worker = body_of(self.header, "Worker")
        self.assertIn("kThreadHandle = 130;", worker)
        self.assertIn("kAfter = 133;", worker)  # a member without an id takes none
        self.assertNotIn("kScratch", worker)
        self.assertIn("void parse(pugi::xml_document& doc);", worker)

    def test_cpp_types_are_referred_to_as_written(self):
        worker = body_of(self.header, "Worker")
        self.assertIn("Binding* const& binding() const noexcept", worker)  # the pointer is const, not the pointee
        self.assertIn("void bindingIs(Binding* const& v);", worker)
        self.assertIn("std::string const& scratch() const noexcept", worker)

    def test_callbacks_in_declaration_order(self):
        n = body_of(self.header, "VI::NotifieeConst")
        order = re.findall(r"virtual void (on\w+)\(", n)
        self.assertEqual(order, ["onIsNondestructing", "onConnected", "onChild", "onChildmoxImmediate", "onChild",
                                 "onNames", "onNamesmoxImmediate", "onNames", "onRatio", "onKind"])
        self.assertIn("virtual void onChild(const Mox::Name&) {}", n)
        d = body_of(self.header, "Derived::NotifieeConst")
        self.assertNotIn("onIsNondestructing", d)  # only the first level has it
        self.assertEqual(re.findall(r"virtual void (on\w+)\(", d), ["onQMetadata", "onQ", "onQmoxImmediate", "onQ"])
        self.assertIn("public Ns::Base::NotifieeConst", d)

    def test_factories_constructors_and_defaults(self):
        self.assertIn("Mox::Ptr<VI> vIFactory(const Mox::Name& name);", self.header)
        self.assertIn("Mox::Ptr<Child> childFactory(const Mox::Name& name, Mox::U8 childId);", self.header)
        self.assertIn("Mox::Ptr<Ns::Child> childIs(const Mox::Name& name, Mox::U8 childId);", self.header)
        self.assertIn("double ratio_{0.5};", self.header)
        self.assertIn("Ns::Kind kind_{Ns::on};", self.header)
        self.assertRegex(self.source, r"Derived::Derived\(const Mox::Name& name\)\n    : Ns::Base\(name\) \{\n  handleInitialized\(\);")
        self.assertIn('Mox::throwReinstantiation(name, "childId"', self.header)

    def test_setters(self):
        self.assertIn("virtual void socketIs(Mox::U32 v);", body_of(self.header, "Base"))
        self.assertIn("void ratioIs(const double& v);", body_of(self.header, "VI"))
        self.assertIn("if (Mox::valueEquals(ratio_, v)) return;", self.header)
        # A derived type's setter notifies through its own reactor class on the root's list.
        self.assertIn("Mox::queueMetadataIs(q_, NotifieeConst::MoxQMetadataTell{moxReactors_}, metadata);",
                      self.header)
        self.assertIn("using MoxQMetadataTell = Mox::AttrReactors<NotifieeConst, kQMetadata, "
                      "&NotifieeConst::onQMetadata>;", body_of(self.header, "Derived::NotifieeConst"))
        self.assertIn("virtual bool go(Mox::U32 n, Mox::String8 s);", body_of(self.header, "Worker"))
        setter = re.search(r"^inline void Worker::threadHandleIs.*?^}", self.header, re.S | re.M).group(0)
        self.assertNotIn("Mox::notify", setter)  # plain objects notify nobody

    def test_attribute_names_skip_metadata(self):
        m = re.search(r"Mox::String8 Derived::attributeString.*?^}", self.source, re.S | re.M).group(0)
        self.assertIn('case 387: return "q";', m)
        self.assertIn('case 388: return "handleInitialized";', m)
        self.assertNotIn("386", m)
        self.assertIn("return Ns::Base::attributeString(id);", m)

    def test_destructor_order(self):
        m = re.search(r"VI::~VI\(\) \{.*?^}", self.source, re.S | re.M).group(0)
        self.assertLess(m.index("childDelAll();"), m.index("moxReactors_.clear();"))
        self.assertLess(m.index("moxReactors_.clear();"), m.index("names_.discardAll();"))

    def test_notifications_name_their_ids(self):
        self.assertIsNone(re.search(r"Mox::notify<NotifieeConst>\(moxReactors_, \d", self.header))
        self.assertIn("Mox::notify<NotifieeConst>(moxReactors_, kConnected, [&](NotifieeConst& r) { r.onConnected(); });",
                      self.header)
        # Collections bind the id and key callback once, where the callbacks are declared.
        self.assertIn("using MoxChildTell = Mox::KeyReactors<NotifieeConst, const Mox::Name&, kChild, "
                      "&NotifieeConst::onChild>;", body_of(self.header, "VI::NotifieeConst"))

    def test_descriptor_tables_name_their_fields(self):
        self.assertIn('{.name = "child", .id = 259, .kind = Mox::AttrKind::entityCollection,\n'
                      '     .flags = Mox::kAttrRegistered | Mox::kAttrNamed | Mox::kAttrDefaultCollection,\n'
                      '     .typeName = "Ns::Child", .keyTypeName = "Mox::Name", .defaultText = "",\n'
                      '     .params = moxParams_VI_child_', self.source)
        self.assertIn('{.name = "on", .value = 4u}', self.source)
        self.assertIn('    .kind = Mox::TypeKind::entity,\n    .baseName = "Mox::Entity",', self.source)

    def test_nested_enumeration_and_imports(self):
        other = "unit Other\nnamespace Ns\nentity Resp\nend\n"
        header, _ = generate('import "o/Other.mox"\nvalue Err\n  enum Id\n    a\n  end\n  id : Id\n  what : String\nend\n'
                             "entity R\n  responses : map U32 -> Ptr Resp\nend\n", files={"o/Other.mox": other})
        self.assertIn("namespace Ns { class Resp; }", header)
        self.assertIn("static Id IdInstance(Mox::U32 n);", header)
        self.assertIn("Mox::Ptr<Ns::Resp>", header)


class ImportedHeaders(unittest.TestCase):
    """A type of another unit held or passed only by pointer is declared, not included, where
    no generated member needs it complete; the source file includes its unit's header."""

    OTHER = {"o/Other.mox": "unit Other\nnamespace Ns\nentity Resp\nend\nenum Mode\n  m0\nend\n"}

    CASES = [
        # (attribute lines of R, the header includes o/Other.h)
        ("  responses : map U32 -> Ptr Resp\n  fn take(r: PtrConst Resp) -> Ptr Resp\n", False),
        ("  responses : map U32 -> Ptr Resp\n  mode : Mode\n", True),     # an enumeration by value
        ("  responses : map U32 -> Ptr Resp\n  last : Ptr Resp\n", True),  # its accessor copies the reference
        ("  all : refset PtrConst Resp\n", True),
    ]

    def test_include_or_declare(self):
        for attrs, included in self.CASES:
            with self.subTest(attrs=attrs):
                header, source = generate('import "o/Other.mox"\nentity R\n' + attrs + "end\n", files=self.OTHER)
                self.assertEqual('#include "o/Other.h"' in header, included)
                self.assertEqual("namespace Ns { class Resp; }" in header, not included)
                self.assertEqual('#include "o/Other.h"' in source, not included)
                # the map's members that copy or release a reference go where the type is complete
                self.assertEqual("inline void R::responsesIs(" in header, included and "responses" in attrs)
                if "responses" in attrs and not included:
                    self.assertIn("\nvoid R::responsesIs(Mox::U32 key, const Mox::Ptr<Ns::Resp>& value) {", source)

    def test_a_forward_class_is_declared_in_the_header_and_included_by_the_source(self):
        header, source = generate('forward class pugi::xml_document "pugixml.hpp"\nobject W\n'
                                  '  fn parse(doc: cpp "const pugi::xml_document&") [unregistered]\nend\n')
        self.assertIn("namespace pugi { class xml_document; }", header)
        self.assertNotIn("pugixml.hpp", header)
        self.assertIn('#include "pugixml.hpp"', source)


class SchemaTextInHeaders(unittest.TestCase):
    def test_members_follow_their_schema_line_and_its_comments(self):
        header, _ = generate("entity A\n  # The link's speed\n  # in Mb/s.\n  speed : U32 = 10   # 0: unknown\n"
                             "\n  # a note of its own\n\n  label : String  # ends in a backslash \\\nend\n"
                             "value V\n  v : U8  # the only one\nend\n")
        a = body_of(header, "A")
        self.assertIn("  // The link's speed\n  // in Mb/s.\n  // speed : U32 = 10\n  // 0: unknown\n"
                      "  Mox::U32 speed() const noexcept", a)
        # A comment apart from the line is not its comment; a trailing backslash would swallow
        # the next line.
        self.assertIn("\n\n  // label : String\n  // ends in a backslash\n  Mox::String8 label()", a)
        self.assertIn("  // v : U8\n  // the only one\n  Mox::U8 v() const noexcept", body_of(header, "V"))


class CheckedMutators(unittest.TestCase):
    def test_check_runs_after_the_null_and_equality_tests_and_before_storing(self):
        header, _ = generate("entity M\nend\nentity A\n  x : U32 [check okX]\n"
                             "  m : refset PtrConst M [check okMember]\n  q : queue U32 [check okX]\nend\n")
        a = body_of(header, "A")
        self.assertIn("void okX(Mox::U32 value) const;", a)
        self.assertEqual(a.count("void okX("), 1)  # one declaration serves both attributes
        self.assertIn("void okMember(const Mox::Ptr<const Ns::M>& value) const;", a)
        setter = re.search(r"^inline void A::xIs.*?^}", header, re.S | re.M).group(0)
        self.assertLess(setter.index("valueEquals"), setter.index("okX(v);"))
        self.assertLess(setter.index("okX(v);"), setter.index("x_ = v;"))
        # The collection templates run the check in their place (C++ tests hold their order).
        new = re.search(r"^inline Mox::Ptr<A::MoxM> A::newM.*?^}", header, re.S | re.M).group(0)
        self.assertIn("Mox::refNew(m_, [this](const auto&... v) { okMember(v...); }, ", new)
        enq = re.search(r"^inline void A::qEnq.*?^}", header, re.S | re.M).group(0)
        self.assertIn("Mox::queueEnq(q_, NotifieeConst::MoxQTell{moxReactors_}, "
                      "[this](const auto&... v) { okX(v...); }, value);", enq)
class SecretsStaticsAndFreeFunctions(unittest.TestCase):
    SCHEMA = """
enum State
  idle
  busy
end
entity Config
  user : String
  password : String [secret]
  fn display(s: State) -> String [static]
  fn check() -> bool [const]
end
value Login
  user : String
  password : String [secret]
end
# the unit's free functions come after its types
fn stateIs(config: Ptr Config, s: State)
"""

    @classmethod
    def setUpClass(cls):
        cls.header, cls.source = generate(cls.SCHEMA)

    def test_secret_is_never_written_by_a_text_form(self):
        strep = re.search(r"Mox::String8 valueToStrep\(const Login& v\) \{.*?^}", self.source, re.S | re.M).group(0)
        self.assertIn('w.attr("password", Mox::kSecretStrep);', strep)
        self.assertNotIn("v.password()", strep)
        self.assertIn('w.attr("user", valueToStrep(v.user()));', strep)

    def test_static_function_takes_no_id(self):
        config = body_of(self.header, "Config")
        self.assertIn("static Mox::String8 display(Ns::State s);", config)
        self.assertNotIn("kDisplay", config)
        self.assertIn("kCheck = 260;", config)

    def test_free_functions_are_declared_after_the_types(self):
        decl = "void stateIs(const Mox::Ptr<Ns::Config>& config, Ns::State s);"
        self.assertIn(decl, self.header)
        self.assertGreater(self.header.index(decl), self.header.index("class Config : public Mox::Entity"))


class ReadmeExample(unittest.TestCase):
    def test_the_documented_example_compiles(self):
        readme = os.path.join(os.path.dirname(__file__), "..", "README.md")
        with open(readme, encoding="utf-8") as f:
            text = f.read()
        example = text.split("## A complete example")[1].split("```")[1]
        unit = parse_text(example.lstrip("\n"), relpath="inventory/Inventory.mox")
        header, source = cpp.generate(unit)
        self.assertIn("Mox::Ptr<Ombrix::Pnic> pnicIs(const Mox::Name& name, Mox::U8 pnicId);", header)
        self.assertIn('{.name = "processWebServiceRequest", .id = 134, .kind = Mox::AttrKind::function', source)
        self.assertNotIn("IntfStatistics::IntfStatistics", source)  # extern types are not generated


class IndexedAttributes(unittest.TestCase):
    """An indexed attribute: every write goes through the index, and the destructor takes the
    instance out (the schema errors are in SchemaErrors.CASES)."""

    def test_the_setter_stores_through_the_index_and_the_destructor_leaves_it(self):
        header, source = generate("entity A\n  key : String [indexed, check okKey]\n  other : String\nend\n")
        setter = re.search(r"^inline void A::keyIs.*?^}", header, re.S | re.M).group(0)
        self.assertLess(setter.index("valueEquals"), setter.index("okKey(v);"))
        self.assertLess(setter.index("okKey(v);"), setter.index("moxKeyIndex().store(this, key_, std::move(v));"))
        self.assertLess(setter.index("store("), setter.index("Mox::notify"))
        self.assertNotIn("key_ = ", setter)
        self.assertNotIn("Index", re.search(r"^inline void A::otherIs.*?^}", header, re.S | re.M).group(0))
        a = body_of(header, "A")
        self.assertIn("static void moxForEachWithKey(std::string_view value, F&& visit) {", a)
        self.assertIn("if (e.key_.view() == value) visit(e);", a)
        # The index itself is private: nothing but the setter and the destructor changes it.
        self.assertGreater(a.index("static Mox::ValueIndex& moxKeyIndex()"), a.index(" private:"))
        destructor = re.search(r"^A::~A\(\) \{.*?^}", source, re.S | re.M).group(0)
        self.assertIn("moxKeyIndex().remove(this, key_);", destructor)


class CommandLine(unittest.TestCase):
    def test_writes_header_and_source_and_reports_errors(self):
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, "u"))
            with open(os.path.join(root, "u", "Good.mox"), "w") as f:
                f.write("unit Good\nnamespace G\nentity A\n  x : U32\nend\n")
            with open(os.path.join(root, "u", "Bad.mox"), "w") as f:
                f.write("unit Other\n")
            out = os.path.join(root, "out")
            self.assertEqual(cli.main(["--source-root", root, "--out-dir", out, "u/Good.mox"]), 0)
            self.assertTrue(os.path.exists(os.path.join(out, "u", "Good.h")))
            self.assertTrue(os.path.exists(os.path.join(out, "u", "Good.mox.cpp")))
            err = io.StringIO()
            with redirect_stderr(err):
                self.assertEqual(cli.main(["--source-root", root, "--out-dir", out, "u/Bad.mox"]), 1)
            self.assertIn("u/Bad.mox:1: error: unit 'Other' must be declared in Other.mox", err.getvalue())


if __name__ == "__main__":
    unittest.main()
