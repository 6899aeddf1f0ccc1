#!/usr/bin/env python3
"""Checks the relative links of README.md, docs/*.md and examples/README.md:
every linked file exists and every #anchor names a heading of its file
(anchors as the usual Markdown renderers make them: lower case, punctuation
dropped, blanks as hyphens), and that README.md, the entry, stays within
README_LINES lines (the reference is in docs/). Prints each fault; exit 1 if
there is one."""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LINK = re.compile(r"\[[^\]]*\]\(([^)\s]+)\)")
README_LINES = 300


def anchors(path):
    out = set()
    in_code = False
    for line in open(path, encoding="utf-8"):
        if line.startswith("```"):
            in_code = not in_code
        if in_code or not line.startswith("#"):
            continue
        text = line.lstrip("#").strip().lower()
        text = re.sub(r"[^\w\- ]", "", text)
        out.add(text.replace(" ", "-"))
    return out


def main():
    files = [os.path.join(ROOT, "README.md"), os.path.join(ROOT, "examples", "README.md")]
    docs = os.path.join(ROOT, "docs")
    files += sorted(os.path.join(docs, f) for f in os.listdir(docs) if f.endswith(".md"))
    bad = 0
    n = sum(1 for _ in open(files[0], encoding="utf-8"))
    if n > README_LINES:
        print("README.md: %d lines, more than %d: move the text to docs/" % (n, README_LINES))
        bad += 1
    for f in files:
        for n, line in enumerate(open(f, encoding="utf-8"), 1):
            for target in LINK.findall(line):
                if re.match(r"^[a-z]+:", target):
                    continue
                name, _, anchor = target.partition("#")
                dest = os.path.normpath(os.path.join(os.path.dirname(f), name)) if name else f
                where = "%s:%d" % (os.path.relpath(f, ROOT), n)
                if not os.path.exists(dest):
                    print("%s: no file %s" % (where, target))
                    bad += 1
                elif anchor and dest.endswith(".md") and anchor not in anchors(dest):
                    print("%s: no heading for #%s in %s" % (where, anchor, os.path.relpath(dest, ROOT)))
                    bad += 1
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
