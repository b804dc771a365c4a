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


if __name__ == "__main__":
    unittest.main()
