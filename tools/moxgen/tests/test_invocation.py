"""Generic invocation: what a generated wrapper does when a function attribute is called, and
the schema flags that hand a call or a queue operation to hand-written code first."""

import unittest

from moxgen import cpp
from moxgen.schema import SchemaError, parse_text

HEAD = "unit T [registered]\nnamespace Ns\n"

SCHEMA = """
entity M
end
object O [nofactory]
  q : queue PtrConst M [guard holdQ]
  fn go(m: PtrConst M) [guard holdO]
  fn ask(n: U32) -> bool
end
object K : O [handfactory]
  h : Ptr O [ctor, required]
end
"""


def case(source, ident, name):
    start = source.index(f"case {ident}: {{  // {name}")
    return source[start:source.index("\n    }\n", start)]


class FunctionCalls(unittest.TestCase):
    def setUp(self):
        _, self.source = cpp.generate(parse_text(HEAD + SCHEMA))

    def test_every_check_comes_before_the_guard_and_the_guard_before_the_call(self):
        go = case(self.source, 131, "go")
        steps = ["throwOpNotSupportedException(\"go\", op.opId, false)", "moxTarget_()",
                 "Mox::GenericIf::List::Reader args(key);",
                 "args.reference<const Ns::M>(\"m\", Ns::M::_fwkType());", "if (!a0) throwTypeException(\"m\");",
                 "args.done(\"go\");", "auto const moxHold = holdO(e, \"go\");", "e.go(a0);", "return nullptr;"]
        at = [go.index(s) for s in steps]
        self.assertEqual(at, sorted(at))

    def test_a_result_is_wrapped_by_its_type_object_with_the_wrappers_flag(self):
        ask = case(self.source, 132, "ask")
        self.assertIn("Mox::U32 const a0 = args.value<Mox::U32>(\"n\", Mox::Builtin<Mox::U32>::_fwkType());", ask)
        self.assertIn("bool const moxResult = e.ask(a0);", ask)
        self.assertIn("Mox::Builtin<bool>::_fwkType()->genericIf(static_cast<void const*>(&moxResult), isConst());", ask)
        self.assertNotIn("moxHold", ask)

    def test_a_guarded_queue_holds_its_guard_through_every_operation(self):
        q = case(self.source, 130, "q")
        self.assertLess(q.index("auto const moxHold = holdQ(e, \"q\");"), q.index("Mox::gen::queueOp("))

    def test_a_required_reference_parameter_refuses_an_empty_element(self):
        ctor = self.source[self.source.index("K::_Type::genericIf(Mox::GenericIf const* args"):]
        self.assertIn("if (!a0) Mox::GenericIf::throwTypeException(\"h\");", ctor[:ctor.index("r.done(")])


class FlagErrors(unittest.TestCase):
    CASES = [
        ("object O\n  fn f() [guard]\nend\n", "'guard' needs the name of a function"),
        ("object O\n  x : U32 [guard g]\nend\n", "'guard' needs the name of a function, and applies to a queue"),
        ("object O\n  x : U32 [ctor, required]\nend\n", "'required' applies to a reference constructor parameter"),
    ]

    def test_misplaced_flags(self):
        for text, message in self.CASES:
            with self.subTest(text=text):
                with self.assertRaises(SchemaError) as e:
                    parse_text(HEAD + text)
                self.assertIn(message, str(e.exception))


if __name__ == "__main__":
    unittest.main()
