#!/usr/bin/env python3
"""Checks the type-name section of a library file: readelf must list exactly the full names of the
given units' types, unit after unit in the order given and each unit's in the order its initialiser
names them, and
the section must hold nothing else (no padding between the blocks).

    check_type_section.py --readelf readelf --source-root . libombrix.so vshield/DraskelSm.mox ...
"""

import argparse
import os
import re
import subprocess
import sys

SECTION = ".mox.type"


def expected_names(source_root, schemas):
    sys.path.insert(0, os.path.join(source_root, "tools", "moxgen"))
    from moxgen.schema import load_schema  # noqa: E402
    from moxgen.startup import type_names  # noqa: E402

    names = []
    for rel in schemas:
        names += type_names(load_schema(source_root, rel))
    return names


def listed_names(readelf, library):
    out = subprocess.run([readelf, "-p", SECTION, library], check=True, capture_output=True, text=True).stdout
    return re.findall(r"^\s*\[\s*[0-9a-f]+\]\s+(\S.*)$", out, re.M)


def section_size(readelf, library):
    out = subprocess.run([readelf, "-S", "-W", library], check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        fields = line.replace("[", " ").replace("]", " ").split()
        if SECTION in fields:
            # name, type, address, offset, size, ...
            return int(fields[fields.index(SECTION) + 4], 16)
    return None


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--readelf", default="readelf")
    ap.add_argument("--source-root", required=True)
    ap.add_argument("library")
    ap.add_argument("schemas", nargs="+")
    args = ap.parse_args()

    want = expected_names(args.source_root, args.schemas)
    got = listed_names(args.readelf, args.library)
    failed = False
    if got != want:
        failed = True
        print(f"{SECTION} of {args.library} lists {len(got)} names, expected {len(want)}:", file=sys.stderr)
        for i in range(max(len(got), len(want))):
            g = got[i] if i < len(got) else "-"
            w = want[i] if i < len(want) else "-"
            print(f"  {'  ' if g == w else '!='} {g:40} {w}", file=sys.stderr)
    size = section_size(args.readelf, args.library)
    if size != sum(len(n) + 1 for n in want):
        failed = True
        print(f"{SECTION} holds {size} bytes, the names {sum(len(n) + 1 for n in want)}", file=sys.stderr)
    if not failed:
        print(f"{SECTION}: {len(want)} names of {len(args.schemas)} units in order")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
