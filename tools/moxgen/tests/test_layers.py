"""The generator's layers: the kinds sit below the writers and build only on the shared helpers."""

import ast
import importlib
import os
import unittest

PACKAGE = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "moxgen")

# What a kind may build on, besides the other kinds; these build only on each other.
SHARED = {"names", "helpers", "registry", "schema"}


def modules():
    """(dotted name within the package, path) of every module of the generator."""
    for top, _, files in os.walk(PACKAGE):
        for f in sorted(files):
            if f.endswith(".py"):
                rel = os.path.relpath(os.path.join(top, f), PACKAGE)[:-3].replace(os.sep, ".")
                yield rel.removesuffix(".__init__").removesuffix("__init__"), os.path.join(top, f)


def imports(name, path):
    """(module of the package it names, whether at module level) per import of the module."""
    package = name.split(".")[:-1] if not path.endswith("__init__.py") else name.split(".") if name else []
    tree = ast.parse(open(path, encoding="utf-8").read())
    top = {id(n) for n in tree.body}
    for node in ast.walk(tree):
        if not isinstance(node, ast.ImportFrom) or node.level == 0:
            continue
        base = package[:len(package) - (node.level - 1)]
        if node.module:
            targets = [base + node.module.split(".")]
        else:
            targets = [base + [a.name] for a in node.names]
        for t in targets:
            yield ".".join(t), id(node) in top


class LayerTest(unittest.TestCase):
    def test_every_module_imports(self):
        for name, _ in modules():
            with self.subTest(module=name):
                importlib.import_module("moxgen" + (f".{name}" if name else ""))

    def test_no_import_inside_a_function(self):
        # An import in a function body is how a cycle between modules hides.
        for name, path in modules():
            for target, top_level in imports(name, path):
                with self.subTest(module=name, imports=target):
                    self.assertTrue(top_level)

    def test_kinds_and_helpers_import_no_writer(self):
        for name, path in modules():
            kind = name.startswith("kinds")
            if not kind and name not in SHARED:
                continue
            for target, _ in imports(name, path):
                with self.subTest(module=name, imports=target):
                    allowed = target in SHARED or (kind and target.startswith("kinds"))
                    self.assertTrue(allowed, f"{name} builds on {target}")


if __name__ == "__main__":
    unittest.main()
