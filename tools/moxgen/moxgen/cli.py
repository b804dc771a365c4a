"""Command line: moxgen.py --source-root DIR --out-dir DIR path/Unit.mox"""

import argparse
import os
import sys

from . import cpp
from .schema import SchemaError, load_schema


def write(path, text):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


def main(argv=None):
    ap = argparse.ArgumentParser(prog="moxgen", description="Compile a .mox schema into C++.")
    ap.add_argument("--source-root", required=True, help="directory the schema and import paths are relative to")
    ap.add_argument("--out-dir", required=True, help="root of the generated tree")
    ap.add_argument("schema", help="schema path relative to the source root")
    args = ap.parse_args(argv)

    rel = os.path.relpath(os.path.join(args.source_root, args.schema), args.source_root).replace(os.sep, "/")
    try:
        unit = load_schema(args.source_root, rel)
        expected = os.path.splitext(os.path.basename(rel))[0]
        if unit.name != expected:
            raise SchemaError(rel, 1, f"unit '{unit.name}' must be declared in {unit.name}.mox, not {os.path.basename(rel)}")
        header, source = cpp.generate(unit)
    except SchemaError as e:
        print(e, file=sys.stderr)
        return 1
    base = os.path.join(args.out_dir, os.path.dirname(rel), unit.name)
    write(base + ".h", header)
    write(base + ".mox.cpp", source)
    return 0
