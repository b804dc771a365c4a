"""Unit start-up in the generated source: the static initialiser and the unit's block of the
type-name section."""

import re
import unittest

from moxgen import cpp
from moxgen.schema import parse_text


def source_of(text):
    return cpp.generate(parse_text(text))[1]


def block_bytes(source):
    """The bytes the C++ array of the unit's block holds, its implicit final NUL included."""
    m = re.search(r"MOX_TYPE_NAME_SECTION constexpr char moxTypeNames\[\] =\n(.*?);\n", source, re.S)
    if m is None:
        return None
    literals = re.findall(r'"((?:[^"\\]|\\.)*)"', m.group(1))
    return "".join(literals).replace("\\0", "\0").encode() + b"\0"


class UnitStartup(unittest.TestCase):
    def test_block_names_nested_enumerations_first_then_declaration_order(self):
        source = source_of(
            "unit Svc\nnamespace Ns\n"
            "entity Base\nend\n"
            "value Err\n  enum Id\n    none\n  end\n  id : Id\nend\n"
            "enum Kind\n  k0\nend\n"
            "object Worker\nend\n"
            "entity Derived : Base\nend\n")
        # Full names, the nested enumeration first, each NUL-terminated and nothing after the
        # last: the blocks of a library's units then read as one list of names.
        self.assertEqual(block_bytes(source),
                         b"Ns::Err::Id\0Ns::Base\0Ns::Err\0Ns::Kind\0Ns::Worker\0Ns::Derived\0")

    def test_initialiser_notes_the_unit_once_blocks_or_not(self):
        for schema, has_block in [("unit Svc\nnamespace Ns\nenum Kind\n  k0\nend\n", True),
                                  ("unit Svc\nnamespace Ns\nfn helper()\n", False)]:
            with self.subTest(schema=schema):
                source = source_of(schema)
                self.assertIn('#include "mox/UnitStartup.h"', source)
                self.assertEqual(source.count('Mox::unitStartIs("Svc");'), 1)
                # A unit without types adds no empty name to the section.
                self.assertEqual(block_bytes(source) is not None, has_block)
                self.assertEqual("MOX_TYPE_NAME_SECTION" in source, has_block)

    def test_a_start_rank_sets_the_initialisers_priority_and_is_known_to_the_header(self):
        for marker, rank in [("", None), (" [start 7]", 7), (" [registered, start 1000]", 1000)]:
            with self.subTest(marker=marker):
                header, source = cpp.generate(parse_text(f"unit Svc{marker}\nnamespace Ns\nenum Kind\n  k0\nend\n"))
                start = re.search(r"^\} moxUnitStart(.*);$", source, re.M).group(1)
                if rank is None:
                    # Unranked: it starts in link order, after the library's ranked units.
                    self.assertEqual(start, "")
                    self.assertNotIn("moxStartRank_", header)
                else:
                    self.assertEqual(start, " MOX_UNIT_START(moxStartRank_Svc)")
                    self.assertIn(f"inline constexpr int moxStartRank_Svc = {rank};", header)

    def test_a_start_rank_must_be_a_number_within_range(self):
        for marker in ["[start]", "[start 0]", "[start 1001]", "[start x]"]:
            with self.subTest(marker=marker), self.assertRaisesRegex(ValueError, "'start' needs a rank from 1 to 1000"):
                cpp.generate(parse_text(f"unit Svc {marker}\nnamespace Ns\nenum Kind\n  k0\nend\n"))


HANDLES = """unit Svc [registered, handles]
namespace Ns
enum Kind
  k0
end
entity Leaf
  n : U8 [ctor]
  label : String
  scratch : cpp "long" [unregistered]
end
entity Tree
  size : U32
  leaf : collection Leaf
end
value Note
  text : String
end
"""


class AttributeHandles(unittest.TestCase):
    def test_entity_types_look_up_their_registered_names_after_being_named(self):
        header, source = cpp.generate(parse_text(HANDLES))
        start = source[source.index("struct MoxUnitStart"):]
        # isNondestructing, the own registered attributes, the key of a member that a collection
        # makes; the root has none, enumerations and values get no handles.
        steps = [(m.group(1), m.group(2)) for m in
                 re.finditer(r'(?:typeNodeIs\([^;]*"([\w:]+)"\)|attrHandlesIs\([\w:]+\(\), \{([^}]*)\}\))', start)]
        self.assertEqual(steps, [
            ("Ns::Kind", None),
            ("Ns::Leaf", None), (None, '"isNondestructing", "n", "label", "fwkKey"'),
            ("Ns::Tree", None), (None, '"isNondestructing", "size", "leaf"'),
            ("Ns::Note", None)])
        self.assertIn("Mox::Ptr<Mox::MoxAttr> attrHandles[7];", start)
        self.assertIn("const Mox::Ptr<Mox::MoxAttr>* moxAttrHandles_Svc(Mox::U32& count);", header)
        self.assertIn("const Mox::Ptr<Mox::MoxAttr>* moxAttrHandles_Svc(Mox::U32& count) {", source)

    def test_no_handles_without_the_marker_and_none_without_registration(self):
        header, source = cpp.generate(parse_text(HANDLES.replace(", handles", "")))
        self.assertNotIn("attrHandles", source)
        self.assertNotIn("moxAttrHandles_", header)
        with self.assertRaisesRegex(ValueError, "'handles' needs 'registered'"):
            cpp.generate(parse_text(HANDLES.replace("[registered, handles]", "[handles]")))


if __name__ == "__main__":
    unittest.main()
