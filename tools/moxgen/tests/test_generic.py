"""Generic access: what the kinds write into the wrapper levels and type objects."""

import re
import unittest

from moxgen import cpp, generic
from moxgen.schema import SchemaError, parse_text

SCHEMA = """unit Svc
namespace Ns
import "Other.mox"
enum Kind
  k0 = 0
  k1 = 1
end
value Bounded : String [compare order]
  value : String [maxbytes 8, writable]
end
value Msg [compare eq]
  enum Id
    none = 0
  end
  id : Id
  text : String
  key : String [secret]
end
entity Root [newentity]
  socket : U32 [virtual]
  password : String [secret]
  arg : map String -> String [virtual]
  byNumber : map U32 -> Ptr Root [search]
  portMetadata : metadata port
  port : queue U32
  member : refset PtrConst Root
  child : collection Leaf [search]
  fn toText() -> String [const, virtual]
end
entity Leaf : Root
  code : U8 [ctor]
  done : bool
end
object Worker : Base
  root : Ptr Root [ctor]
  wakeUp : double [virtual]
  scratch : cpp "int" [unregistered]
end
"""

OTHER = """unit Other
namespace Ns
object Base
  level : U32
end
"""


def unit(text=SCHEMA):
    return parse_text(text, "Svc.mox", files={"Other.mox": OTHER})


def source(text=SCHEMA):
    return cpp.generate(unit(text))[1]


def block(src, start):
    """The text from start up to the next blank line."""
    i = src.index(start)
    return src[i:src.index("\n\n", i)]


def cases(src, level):
    """The attribute ids the switch of a level's attributeOp answers."""
    body = src[src.index(f"{level}::attributeOp("):]
    body = body[:body.index("\n}\n")]
    return [int(n) for n in re.findall(r"    case (\d+): \{", body)]


class Levels(unittest.TestCase):
    def test_each_level_answers_its_own_registered_ids_and_hands_on_the_rest(self):
        src = source()
        # no metadata, no function override, no unregistered member
        self.assertEqual(cases(src, "Root::GenericIf_"), [258, 259, 260, 261, 263, 264, 265, 266])
        self.assertEqual(cases(src, "Leaf::GenericIf_"), [386, 387])
        self.assertIn("class Leaf::GenericIf_ : public Root::GenericIf_ {", src)
        self.assertIn("class Root::GenericIf_ : public Mox::GenericIfEntity {", src)
        self.assertIn("  return Root::GenericIf_::attributeOp(op, key, value);", block(src, "Mox::Ptr<Mox::GenericIf> Leaf::GenericIf_::attributeOp("))

    def test_an_object_whose_base_is_in_another_unit_hands_on_to_the_bases_wrapper(self):
        src = source()
        self.assertIn("class Worker::GenericIf_ : public Mox::GenericIfPtrInterface {", src)
        op = src[src.index("Worker::GenericIf_::attributeOp("):]
        op = op[:op.index("\n}\n")]
        self.assertIn("baseGenericIf()) return base->attributeOp(op, key, value);", op)
        self.assertIn("baseGenericIf()) return base->attributeId(std::move(name));", src)

    def test_the_header_declares_the_nested_classes(self):
        header = cpp.generate(unit())[0]
        for name in ("class GenericIf_;", "class _Type;", "class Id_GenericIf_;"):
            self.assertIn(name, header)


class Kinds(unittest.TestCase):
    def test_each_kind_writes_its_operation(self):
        src = source()
        rows = {
            "socket": "Mox::gen::plainOp<Mox::U32>(\"socket\", Mox::Builtin<Mox::U32>::_fwkType()",
            "arg": "Mox::gen::keyedOp(c, op, key, value, isConst(), e.arg_,",
            "port": "Mox::gen::queueOp(c, op, key, value, isConst(), e.port_,",
            "member": "Mox::gen::referenceSetOp<Ns::Root>(\"member\"",
            "child": "Mox::gen::childOp<Ns::Leaf>(\"child\"",
            "code": "Mox::gen::plainOp<Mox::U8>(\"code\"",
            "root": "Mox::gen::referenceOp<Ns::Root>(\"root\"",
        }
        for attr, call in rows.items():
            self.assertIn(call, src, attr)
        # read only: a constructor parameter has no setter
        code = block(src, "    case 386: {  // code")
        self.assertNotIn("codeIs", code)
        # the function's operation is a call
        self.assertIn("e.toText()", block(src, "    case 266: {  // toText"))

    def test_a_child_collection_reads_its_members_constructor_arguments_in_order(self):
        child = block(source(), "    case 265: {  // child")
        self.assertLess(child.index("r.value<Mox::Name>(\"name\""), child.index("r.value<Mox::U8>(\"code\""))
        self.assertIn("r.done(\"child\");", child)
        self.assertIn("return e.childIs(a0, a1);", child)

    def test_search_reads_the_storage_itself(self):
        src = source()
        self.assertIn("Mox::gen::searched(e.byNumber_, k)", src)
        self.assertIn("Mox::Ptr<Ns::Leaf>(e.child_.find(k))", src)
        self.assertIn("return e.arg(k);", src)

    def test_secrets_read_as_stars_in_entities_and_values(self):
        src = source()
        self.assertIn("[&] { return Mox::gen::secretText(); }", block(src, "    case 259: {  // password"))
        msg = src[src.index("Msg::GenericIf_::attributeOp("):]
        self.assertIn("[&] { return Mox::gen::secretText(); });", msg[:msg.index("\n}\n")])


class Values(unittest.TestCase):
    def test_compare_markers_choose_the_operators(self):
        src = source()
        bounded = src[src.index("Bounded::GenericIf_::attributeOp("):]
        bounded = bounded[:bounded.index("\n}\n")]
        msg = src[src.index("Msg::GenericIf_::attributeOp("):]
        msg = msg[:msg.index("\n}\n")]
        for op in ("opEq", "opNe", "opNot", "opLt", "opGe"):
            self.assertIn(f"case AttributeOp::{op}", bounded)
        self.assertIn("case AttributeOp::opEq", msg)
        self.assertNotIn("case AttributeOp::opLt", msg)
        # the value over a builtin answers the builtin's value id, and writes its own copy
        self.assertIn("case Mox::kStringValueAttrId: {  // value", bounded)
        self.assertIn("copy.valueIs(std::move(v));", bounded)
        self.assertNotIn("Is(", msg.replace("valueIs", ""))

    def test_an_unknown_compare_marker_is_refused(self):
        with self.assertRaises(ValueError):
            source(SCHEMA.replace("[compare eq]", "[compare sometimes]"))


class TypeObjects(unittest.TestCase):
    def test_operations_by_kind(self):
        src = source()
        root = block(src, "class Root::_Type final")
        self.assertIn("genericIf_(Mox::PtrInterface* object, bool isConst)", root)
        self.assertIn("Mox::gen::objectAs<Root>(object)", root)
        self.assertIn("newEntity(Mox::Name const& name, Mox::Dir*)", root)
        self.assertIn("genericIf(Mox::GenericIf const* args, bool) const override;", root)
        self.assertNotIn("newEntity", block(src, "class Leaf::_Type final"))
        kind = block(src, "class Kind__Type final")
        self.assertIn("genericIf(void const* v, bool isConst)", kind)
        self.assertIn("genericIf(Mox::String8 const& text, bool isConst)", kind)
        self.assertIn("class Msg_Id__Type final", src)
        self.assertIn("return type.get<Msg_Id__Type>();", src)
        self.assertIn("return type.get<Root::_Type>();", src)

    def test_generic_constructors_check_every_argument_before_the_factory(self):
        src = source()
        ctor = block(src, "Mox::Ptr<Mox::GenericIf> Leaf::_Type::genericIf(Mox::GenericIf const* args, bool) const {")
        order = [ctor.index(x) for x in ('r.value<Mox::Name>("name"', 'r.value<Mox::U8>("code"', 'r.done("Leaf")',
                                         "leafFactory(a0, a1)")]
        self.assertEqual(order, sorted(order))
        worker = block(src, "Mox::Ptr<Mox::GenericIf> Worker::_Type::genericIf(Mox::GenericIf const* args, bool) const {")
        self.assertIn('r.reference<Ns::Root>("root"', worker)
        value = block(src, "Mox::Ptr<Mox::GenericIf> Msg::_Type::genericIf(Mox::GenericIf const* args, bool) const {")
        self.assertIn("if (r.empty()) return", value)

    def test_markers_are_checked_by_the_schema(self):
        with self.assertRaises(SchemaError):
            unit(SCHEMA.replace("entity Root [newentity]", "entity Root [compare eq]"))


LEVELS = """unit Lv
namespace Ns
import "Handlers.mox"
object Top
  fn run(n: U32) [virtual, guard holdTop]
end
object Sub : Top
  fn run(n: U32) [override]
end
object Far : Handler
  fn serve(n: U32) [override]
end
entity E
  x : U32
end
entity F : E
  y : U32
end
"""

HANDLERS = """unit Handlers
namespace Ns
object Handler
  fn serve(n: U32) [virtual, guard holdHandler]
end
"""


def levels():
    return cpp.generate(parse_text(LEVELS, "Lv.mox", files={"Handlers.mox": HANDLERS}))[1]


def wrapper_class(src, name):
    start = src.index(f"class {name}::GenericIf_ : ")
    return src[start:src.index("\n};\n", start)]


class WrapperLevels(unittest.TestCase):
    def test_each_object_level_holds_the_object_typed_as_its_own_type_with_its_setter_next(self):
        src = levels()
        top, sub = wrapper_class(src, "Top"), wrapper_class(src, "Sub")
        self.assertIn(": Mox::GenericIfPtrInterface(isConst), moxTop_(instance) {}", top)
        self.assertIn(": Top::GenericIf_(instance, isConst), moxSub_(instance) {}", sub)
        for body, name in ((top, "Top"), (sub, "Sub")):
            setter = f"  virtual void {name[0].lower() + name[1:]}Is(Mox::Ptr<{name}> const& object) {{\n" \
                     f"    if (object == mox{name}_) return;\n    mox{name}_ = object;\n  }}"
            # The level's first virtual operation of its own, after the two that give the object.
            order = [body.index(f"{name}* wrapped() override {{ return mox{name}_.ptr(); }}"), body.index(setter),
                     body.index(f"  Mox::Ptr<{name}> mox{name}_;")]
            self.assertEqual(order, sorted(order), name)
            self.assertEqual(body.count("virtual "), 1, name)
        # An entity's levels hold no reference of their own: the entity is the notifier.
        self.assertNotIn("moxF_", wrapper_class(src, "F"))

    def test_an_override_is_answered_where_its_function_is_unless_that_is_another_units(self):
        src = levels()
        self.assertEqual(cases(src, "Sub::GenericIf_"), [])
        self.assertEqual(cases(src, "Top::GenericIf_"), [130])
        self.assertEqual(cases(src, "Far::GenericIf_"), [130])
        far = src[src.index("Far::GenericIf_::attributeOp("):]
        far = far[:far.index("\n}\n")]
        # The operation comes before the instance, and the call holds the overridden function's guard.
        order = [far.index(x) for x in ('throwOpNotSupportedException("serve", op.opId, false)', "Far& e = moxTarget_();",
                                        'auto const moxHold = holdHandler(e, "serve");', "e.serve(a0);",
                                        "baseGenericIf()) return base->attributeOp(op, key, value);")]
        self.assertEqual(order, sorted(order))

    def test_only_the_most_derived_levels_adapter_hears_of_the_zombie_mark_and_only_of_a_change(self):
        src = levels()
        for name in ("E", "F"):
            body = wrapper_class(src, name)
            zombie = body[body.index("  void moxDoZombieReactors(bool zombie) override {"):]
            zombie = zombie[:zombie.index("\n  }\n")]
            self.assertEqual(zombie.splitlines()[1:], [
                "    if (zombie == moxMarkedForDeletion()) return;",
                "    moxAdapter_->moxDoZombieReactors(zombie);",
                "    Mox::GenericIf::moxDoZombieReactors(zombie);"], name)


if __name__ == "__main__":
    unittest.main()
