#!/usr/bin/env python3
"""Checks the type-name section of a library file: readelf must list exactly the names of the
expected file (one a line, '#' starts a comment), in its order, and the section must hold nothing
else (no padding between the units' blocks).

    check_type_section.py --readelf readelf libombrix.so tests/fixtures/library/type-section.txt
"""

import argparse
import re
import subprocess
import sys

SECTION = ".mox.type"


def expected_names(path):
    with open(path, encoding="utf-8") as f:
        return [ln.strip() for ln in f if ln.strip() and not ln.lstrip().startswith("#")]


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
    ap.add_argument("library")
    ap.add_argument("expected")
    args = ap.parse_args()

    want = expected_names(args.expected)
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
        print(f"{SECTION}: {len(want)} names in order")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
