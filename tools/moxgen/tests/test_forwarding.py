"""Generic iteration and change forwarding in the generated wrappers: what each kind adds to a
wrapper level."""

import re
import unittest

from moxgen import cpp
from moxgen.schema import parse_text

SCHEMA = (
    "unit Svc\nnamespace Ns\n"
    "entity Leaf\n  label : String\nend\n"
    "entity Base\n  socket : U32\n  tag : cpp \"std::string\" [noid]\nend\n"
    "entity Derived : Base\n"
    "  leaf : collection Leaf\n"
    "  alias : map String -> U32\n"
    "  byId : map U32 -> Ptr Leaf\n"
    "  member : refset PtrConst Leaf\n"
    "  sorted : ordered String -> String\n"
    "  jobMetadata : metadata job\n"
    "  job : queue U32\n"
    "  id : U32 [ctor]\n"
    "end\n"
    "object Worker\n  request : queue PtrConst Leaf\nend\n"
    "value Note\n  text : String\nend\n")


def level_of(source, cls):
    """The body of one wrapper level's class."""
    m = re.search(r"class " + re.escape(cls) + r"::GenericIf_ : public [^{]*\{\n(.*?)\n\};\n", source, re.S)
    return m.group(1) if m else None


class Generated(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.source = cpp.generate(parse_text(SCHEMA))[1]

    def test_the_root_level_delivers_isnondestructing_first_and_hands_the_rest_to_the_framework(self):
        base = level_of(self.source, "Base")
        self.assertIn("kOrder[] = {Mox::kIsNondestructingAttrId, Ns::Base::kSocket};", base)
        self.assertIn("Mox::GenericIfEntity::handleNotification(config)", base)
        # A noid member is state of hand-written code: no callback, nothing forwarded.
        self.assertNotIn("Tag", base)

    def test_a_derived_level_forwards_its_own_attributes_and_adapts_every_callback(self):
        derived = level_of(self.source, "Derived")
        order = re.search(r"kOrder\[\] = \{(.*?)\};", derived).group(1).split(", ")
        self.assertEqual(order, [f"Ns::Derived::k{n}" for n in
                                 ("Leaf", "Alias", "ById", "Member", "Sorted", "JobMetadata", "Job")])
        self.assertIn("Base::GenericIf_::moxDeliverLevel(config)", derived)
        # Its adapter is the registered one: it overrides the base's callbacks too, and replaces
        # the base level's adapter in the entity's reactor list.
        self.assertIn("void onSocket() override", derived)
        self.assertIn("void onIsNondestructing() override", derived)
        self.assertIn("moxAdapter_{this, Base::GenericIf_::moxAdapter_.ptr()}", derived)
        # Keyed and keyless callbacks of a collection; the immediate one keeps its empty body.
        self.assertIn("void onLeaf(const Mox::Name& key) override", derived)
        self.assertIn("void onLeaf() override", derived)
        self.assertNotIn("moxImmediate", derived)
        # The queue's metadata reaches the hook only; the constructor parameter has no callback.
        self.assertIn("Mox::fwd::forwardQuiet(*this, Ns::Derived::kJobMetadata)", derived)
        self.assertNotIn("kId", derived)

    def test_each_collection_kind_names_its_key_and_element(self):
        derived = level_of(self.source, "Derived")
        bindings = dict(re.findall(r"using MoxIter(\w+) = Mox::iter::Collection<[^,]+, ([^>]+)>;", derived))
        self.assertEqual(bindings["Leaf"], "Mox::iter::NameKey, Mox::iter::MemberElement")
        self.assertEqual(bindings["Alias"], "Mox::iter::EntryKey, Mox::iter::ValueElement")
        self.assertEqual(bindings["ById"], "Mox::iter::EntryKey, Mox::iter::ReferenceElement")
        self.assertEqual(bindings["Member"], "Mox::iter::EntryKey, Mox::iter::ReferenceElement")
        self.assertEqual(bindings["Sorted"], "Mox::iter::EntryKey, Mox::iter::ValueElement")
        self.assertEqual(bindings["Job"], "Mox::iter::IndexKey, Mox::iter::ValueElement")
        # Other ids go to the level below.
        self.assertIn("return Base::GenericIf_::attributeIteratorConst(id);", derived)

    def test_plain_objects_iterate_but_forward_nothing_and_values_do_neither(self):
        worker = level_of(self.source, "Worker")
        self.assertIn("Mox::iter::IndexKey, Mox::iter::ReferenceElement", worker)
        self.assertNotIn("GenericIf_Adapter_", worker)
        self.assertNotIn("attributeIteratorConst", level_of(self.source, "Base"))
        self.assertNotIn("GenericIf_Adapter_", self.source.split("Note::GenericIf_")[1].split("};")[0])


if __name__ == "__main__":
    unittest.main()
