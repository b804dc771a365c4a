"""Type registration: the flag words derived from the schema's facts, and the routine and start-up
a registered unit gets."""

import re
import unittest

from moxgen import cpp, registration as reg
from moxgen.registry import Facts, facts_of, flag_words
from moxgen.schema import parse_text

SCHEMA = """unit Svc [registered]
namespace Ns
enum Kind
  k0 = 0
  k1 = 1
end
entity Root
  socket : U32 [virtual]
  kind : Kind [ctor]
  arg : map String -> String [virtual]
  stat : map String -> String
  portMetadata : metadata port
  port : queue U32
  member : refset PtrConst Root
  fn toText() -> String [const, virtual]
  fn handle()
end
entity Leaf : Root
  done : bool
end
value Msg
  enum Id
    none = 0
  end
  id : Id
  text : String
end
object Worker
  root : Ptr Root [ctor]
  wakeUp : double [virtual]
  request : queue PtrConst Root [virtual]
  fn process(root: PtrConst Root) [virtual]
end
"""


def words_of(unit):
    """(type, attribute) -> the flag words its registration passes."""
    out = {}
    for t in unit.types:
        for a in t.attrs:
            if a.registered:
                out[(t.name, a.name)] = flag_words(facts_of(a))
    return out


class FlagWords(unittest.TestCase):
    def test_facts_give_the_words_of_the_registered_schema(self):
        # Each row is one of the tables' attributes, as facts and as the words tabled for it.
        rows = [
            (Facts(entity=True, changeable=True, virtual=True), (0x222143, 0x400)),            # socket
            (Facts(entity=True, changeable=True), (0x220143, 0x400)),                          # port
            (Facts(entity=True, ctor=True), (0x220109, 0x40000400)),                           # vsDataType
            (Facts(ctor=True), (0x220109, 0x40000400)),                                        # LogMsg.msg
            (Facts(entity=True, changeable=True, virtual=True, collection=True), (0x1a22143, 0x400)),  # arg
            (Facts(entity=True, changeable=True, collection=True), (0x1a20143, 0x400)),        # dvPortStat
            (Facts(entity=True, changeable=True, collection=True, queue=True), (0x5a20143, 0x400)),    # dvPort
            (Facts(entity=True, changeable=True, collection=True, reference=True), (0x9a20143, 0x400)),  # restRequest
            (Facts(function=True, virtual=True), (0x22001, 0x400)),                            # toEndPoint
            (Facts(function=True), (0x20001, 0x400)),                                          # handleInitialized
            (Facts(enumerator=True), (0x20001, 0x40200400)),                                   # an enumerator
            (reg.NONDESTRUCTING, (0x2043, 0)),                                                 # isNondestructing
            (Facts(ctor=True, reference=True), (0x8220109, 0x40000400)),                       # soapStatus
            (Facts(changeable=True, virtual=True), (0x222103, 0x400)),                         # lastWakeUpTime
            (Facts(changeable=True, virtual=True, collection=True, queue=True, reference=True),
             (0xda22103, 0x400)),                                                              # request
            (Facts(own=False, reference=True), (0x8000001, 0x400)),                            # moxFwkActivity
            (Facts(own=False, function=True), (0x1, 0x400)),                                   # moxDoZombieReactors
            (Facts(entity=True, changeable=True, collection=True, reference=True, instantiating=True),
             (0x9a20143, 0x10000400)),                                                         # vnic of Vm
            (Facts(entity=True, changeable=True, reference=True), (0x8220143, 0x400)),        # vm of EsxHost
            (reg.KEY, (0x200001, 0x400)),                                                      # fwkKey
        ]
        for facts, expected in rows:
            with self.subTest(facts=facts):
                self.assertEqual(flag_words(facts), expected)

    def test_schema_attributes_carry_their_facts(self):
        words = words_of(parse_text(SCHEMA))
        expected = {
            ("Root", "socket"): (0x222143, 0x400),
            ("Root", "kind"): (0x220109, 0x40000400),
            ("Root", "arg"): (0x1a22143, 0x400),
            ("Root", "stat"): (0x1a20143, 0x400),
            ("Root", "port"): (0x5a20143, 0x400),
            ("Root", "member"): (0x9a20143, 0x400),
            ("Root", "toText"): (0x22001, 0x400),
            ("Root", "handle"): (0x20001, 0x400),
            ("Leaf", "done"): (0x220143, 0x400),
            ("Msg", "id"): (0x220109, 0x40000400),
            ("Msg", "text"): (0x220109, 0x40000400),
            ("Worker", "moxFwkActivity"): (0x8000001, 0x400),
            ("Worker", "root"): (0x8220109, 0x40000400),
            ("Worker", "wakeUp"): (0x222103, 0x400),
            ("Worker", "request"): (0xda22103, 0x400),
            ("Worker", "process"): (0x22001, 0x400),
            ("Worker", "hasNotificationActiveIs"): (0x1, 0x400),
            ("Worker", "moxDoZombieReactors"): (0x1, 0x400),
        }
        self.assertEqual(words, expected)  # the queue's metadata is not registered

    def test_an_override_is_registered_again_without_the_virtual_bit(self):
        # The derived type's own entry follows the copies of its base's queue and keeps the base's
        # id; only the base declares the operation for its derived types to supply.
        unit = parse_text(SCHEMA + "object Special : Worker\n"
                                   "  fn process(root: PtrConst Root) [override]\nend\n")
        words = words_of(unit)
        self.assertEqual(words[("Worker", "process")], (0x22001, 0x400))
        self.assertEqual(words[("Special", "process")], (0x20001, 0x400))
        body = routine_of(cpp.generate(unit)[1])
        special = body[body.index("Ns::Special::_fwkType();\n    Mox::registerTypeOpen"):]
        worker_id = next(a.id for t in unit.types if t.name == "Worker" for a in t.attrs if a.name == "process")
        self.assertRegex(special, r'Mox::registerFunction\(\*r, type, "process", [^;]*, ' + str(worker_id) + ",")

    def test_entity_collections_and_the_key_of_their_members(self):
        # The entity types a collection makes get the framework's key, last; the default
        # collection is also the anonymous one.
        unit = parse_text("unit Svc [registered]\nnamespace Ns\nentity Leaf\n  n : U8 [ctor]\nend\n"
                          "entity Tree\n  leaf : collection Leaf [default]\n  other : collection Leaf\nend\n")
        self.assertEqual(words_of(unit)[("Tree", "leaf")], (0x9a20143, 0x10000400))
        self.assertEqual(flag_words(reg.KEY), (0x200001, 0x400))
        source = cpp.generate(unit)[1]
        body = routine_of(source)
        leaf, tree = body.split("Ns::Tree::_fwkType();\n    Mox::registerTypeOpen")
        self.assertEqual(leaf.count('"fwkKey"'), 1)
        self.assertLess(leaf.index('"n"'), leaf.index('"fwkKey"'))
        self.assertNotIn('"fwkKey"', tree)
        self.assertRegex(tree, r'"leaf"[^;]*anonymous_\(\)[^;]*\{\{"name", "Mox::Name"\}, \{"n", "U8"\}\}')
        self.assertNotRegex(tree, r'"other"[^;]*anonymous_')
        # Names' type object by the getter of Mox::Name: the key's, the key types' and the one a
        # generic construction reads the name with.
        self.assertIn('"fwkKey", Mox::Ptr<Mox::MoxType>(Mox::Name::_fwkType())', leaf)
        self.assertIn('"leaf", Ns::Leaf::_fwkType(), Mox::Name::_fwkType(),', tree)
        self.assertIn('r.value<Mox::Name>("name", Mox::Name::_fwkType());', source)
        self.assertNotIn("Builtin<Mox::Name>", source)

    def test_a_value_type_over_a_builtin_registers_no_attribute_of_its_own(self):
        unit = parse_text("unit Svc [registered]\nnamespace Ns\nvalue Short : String\n  value: String\nend\n")
        _, source = cpp.generate(unit)
        body = routine_of(source)
        self.assertEqual(re.findall(r"^  ([\w:<>]+)\(\);$", body, re.M),
                         ["Mox::Builtin<Mox::String8>::_fwkType", "Ns::Short::_fwkType"])
        self.assertNotIn('"value"', body)
        self.assertIn(".base = &Mox::Builtin<Mox::String8>::_fwkType,", source)


def routine_of(source):
    m = re.search(r"void _fwkTypeRegister_Svc\(\) \{\n(.*?)\n\}\n", source, re.S)
    return m.group(1) if m else None


class Routine(unittest.TestCase):
    def setUp(self):
        self.header, self.source = cpp.generate(parse_text(SCHEMA))

    def test_type_objects_first_outside_bases_then_by_name(self):
        body = routine_of(self.source)
        fetched = re.findall(r"^  ([\w:]+)\(\);$", body, re.M)
        self.assertEqual(fetched, ["Mox::Entity::_fwkType", "Ns::_fwkType_Kind", "Ns::Leaf::_fwkType",
                                   "Ns::Msg::_fwkType", "Ns::Msg::_fwkType_Id", "Ns::Root::_fwkType",
                                   "Ns::Worker::_fwkType"])
        self.assertLess(body.index("Ns::_fwkType_Kind();"), body.index('r->handleNameSpace("Ns");'))

    def test_types_in_declaration_order_nested_enumeration_inside_its_owner(self):
        body = routine_of(self.source)
        opened = re.findall(r"registerTypeOpen\(\*r, (\w+)\)", body)
        self.assertEqual(opened, ["type"] * 4 + ["nestedId", "type"])
        types = re.findall(r"Mox::MoxType\* const \w+ = ([\w:]+)\(\);", body)
        self.assertEqual(types, ["Ns::_fwkType_Kind", "Ns::Root::_fwkType", "Ns::Leaf::_fwkType",
                                 "Ns::Msg::_fwkType", "Ns::Msg::_fwkType_Id", "Ns::Worker::_fwkType"])
        # Only the first level below Mox::Entity announces isNondestructing; the nested
        # enumeration closes before its owner's attributes.
        self.assertEqual(body.count('"isNondestructing"'), 1)
        self.assertLess(body.index("registerTypeClose(*r, nestedId)"), body.index('"text"'))
        self.assertNotIn('"portMetadata"', body)
        self.assertIn('Mox::registerMemberCollection(*r, type, "member"', body)
        self.assertIn('Mox::registerFunction(*r, type, "process"', body)
        self.assertEqual(body.count("registerTypeClose"), 6)
        self.assertTrue(body.rstrip().endswith("r->handleScopeExit();"))

    def test_getters_and_start_up_run_the_registration(self):
        self.assertIn("void _fwkTypeRegister_Svc();", self.header)
        self.assertEqual(self.source.count("Mox::TypeObjectCache type("),
                         self.source.count(", &_fwkTypeRegister_Svc);"))
        start = self.source[self.source.index("struct MoxUnitStart"):]
        steps = re.findall(r'(Mox::TraceHandle trace\{"RootPathBase::Mox", false\}|typeNodeIs\([^;]*"([\w:]+)"\)'
                           r'|_fwkTypeRegister_Svc\(\);)', start)
        self.assertTrue(steps[0][0].startswith("Mox::TraceHandle"))
        self.assertEqual([name for _, name in steps[1:-1]],
                         ["Ns::Msg::Id", "Ns::Kind", "Ns::Root", "Ns::Leaf", "Ns::Msg", "Ns::Worker"])
        self.assertEqual(steps[-1][0], "_fwkTypeRegister_Svc();")

    def test_namespaces_of_declared_classes_open_empty_before_the_units_own(self):
        schema = SCHEMA.replace("namespace Ns\n", "namespace Ns\nforward class pugi::xml_document \"pugixml.hpp\"\n"
                                "forward class Ns::Local \"ns/Local.h\"\nforward struct pugi::xml_node \"pugixml.hpp\"\n")
        body = routine_of(cpp.generate(parse_text(schema))[1])
        scopes = re.findall(r"r->(handleNameSpace\(\"\w+\"\)|handleScopeExit\(\));", body)
        self.assertEqual(scopes, ['handleNameSpace("pugi")', "handleScopeExit()", 'handleNameSpace("Ns")',
                                  "handleScopeExit()"])
        self.assertLess(body.index("Ns::Worker::_fwkType();"), body.index('handleNameSpace("pugi")'))

    def test_marked_unit_forces_the_pointer_accessors_of_its_entities(self):
        # After Mox::Entity and after each entity type of the unit, operator* then operator->;
        # nothing for the other types, nothing without the marker.
        body = routine_of(cpp.generate(parse_text(SCHEMA.replace("[registered]", "[registered, forcepointers]")))[1])
        steps = re.findall(r"^  (?:([\w:]+)\(\)|Mox::forcePointerAccess\(&Mox::Ptr<([\w:]+)>::(operator\S+)\));$",
                           body, re.M)
        self.assertEqual(steps, [
            ("Mox::Entity::_fwkType", "", ""), ("", "Mox::Entity", "operator*"), ("", "Mox::Entity", "operator->"),
            ("Ns::_fwkType_Kind", "", ""),
            ("Ns::Leaf::_fwkType", "", ""), ("", "Ns::Leaf", "operator*"), ("", "Ns::Leaf", "operator->"),
            ("Ns::Msg::_fwkType", "", ""), ("Ns::Msg::_fwkType_Id", "", ""),
            ("Ns::Root::_fwkType", "", ""), ("", "Ns::Root", "operator*"), ("", "Ns::Root", "operator->"),
            ("Ns::Worker::_fwkType", "", "")])
        self.assertNotIn("forcePointerAccess", self.source)

    def test_an_outside_unit_registers_nothing(self):
        _, source = cpp.generate(parse_text(SCHEMA.replace(" [registered]", "")))
        self.assertNotIn("_fwkTypeRegister_", source)
        self.assertNotIn("typeNodeIs", source)


if __name__ == "__main__":
    unittest.main()
