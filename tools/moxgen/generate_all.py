#!/usr/bin/env python3
"""Generates every schema of the source tree into one directory.

Reshaping the generator should leave its output alone: generate into one directory before a
change and into another after it, then compare them with `diff -r`.

    tools/moxgen/generate_all.py --source-root . --out-dir /tmp/gen-before
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from moxgen import cli  # noqa: E402

SKIP = {".git", "build", "node_modules"}


def schemas(root):
    for top, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d not in SKIP and not d.startswith("build"))
        for f in sorted(files):
            if f.endswith(".mox"):
                yield os.path.relpath(os.path.join(top, f), root).replace(os.sep, "/")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--source-root", default=".")
    ap.add_argument("--out-dir", required=True)
    args = ap.parse_args()
    failed = 0
    for rel in schemas(args.source_root):
        if "/tests/" in f"/{rel}" and rel.startswith("tools/"):
            continue
        failed |= cli.main(["--source-root", args.source_root, "--out-dir", args.out_dir, rel])
    return failed


if __name__ == "__main__":
    sys.exit(main())
