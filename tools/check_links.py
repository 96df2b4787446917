#!/usr/bin/env python3
"""Checks the relative links of the project's documents: each must name a file or folder of the
tree and, where it names a heading (#anchor) of a Markdown file, a heading that file has, by the
anchors GitHub makes. Every document checked must be reachable from the first one (the README) by
its links. With --zip-version, the first document must name the Windows ZIP of that version.

    check_links.py [--zip-version V] ROOT README.md ARCHITECTURE.md 'docs/*.md' bench/README.md

Patterns are expanded under ROOT. Prints each broken link as FILE:LINE and exits 1 when any is."""

import argparse
import glob
import os
import re
import sys

FENCE = re.compile(r"^ {0,3}(```|~~~)")
HEADING = re.compile(r"^ {0,3}(#{1,6})[ \t]+(.*?)[ \t#]*$")
# [text](target "title") and ![alt](target): the target up to a space or the closing parenthesis.
INLINE = re.compile(r"!?\[(?:[^\[\]]|\[[^\[\]]*\])*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
REFERENCE = re.compile(r"^ {0,3}\[[^\]]+\]:\s*<?(\S+?)>?(?:\s+.*)?$")
CODE_SPAN = re.compile(r"(`+)(?:.|\n)*?(?<!`)\1(?!`)")
EXTERNAL = re.compile(r"^[a-zA-Z][a-zA-Z0-9+.-]*:")


def text_lines(path):
    """The lines of a Markdown file outside code blocks, numbered from 1, code spans blanked."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    fenced = False
    previous_blank = True
    for number, line in enumerate(lines, 1):
        if FENCE.match(line):
            fenced = not fenced
            previous_blank = False
            continue
        if fenced:
            continue
        # An indented code block starts after a blank line; an indented line after text continues
        # a paragraph or a list item.
        if line.startswith("    ") and previous_blank:
            continue
        previous_blank = line.strip() == ""
        yield number, CODE_SPAN.sub(lambda m: " " * len(m.group(0)), line)


def anchor_of(heading):
    """GitHub's anchor of a heading's text: inline marks and punctuation dropped, lower case,
    spaces as hyphens."""
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", heading)  # a link's text
    text = text.replace("`", "").replace("*", "")
    text = text.strip().lower()
    text = "".join(c for c in text if c.isalnum() or c in " -_")
    return text.replace(" ", "-")


def anchors(path, cache={}):
    if path not in cache:
        found = set()
        counts = {}
        fenced = False
        with open(path, encoding="utf-8") as f:
            for line in f.read().split("\n"):
                if FENCE.match(line):
                    fenced = not fenced
                    continue
                m = None if fenced else HEADING.match(line)
                if m:
                    base = anchor_of(m.group(2))
                    n = counts.get(base, 0)
                    counts[base] = n + 1
                    found.add(base if n == 0 else f"{base}-{n}")
        cache[path] = found
    return cache[path]


def links(path):
    for number, line in text_lines(path):
        for m in INLINE.finditer(line):
            yield number, m.group(1)
        m = REFERENCE.match(line)
        if m:
            yield number, m.group(1)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--zip-version", help="the version the README's Windows ZIP must carry")
    parser.add_argument("root")
    parser.add_argument("documents", nargs="+")
    args = parser.parse_args()
    root = os.path.realpath(args.root)

    documents = []
    for pattern in args.documents:
        matches = sorted(glob.glob(os.path.join(root, pattern)))
        if not matches:
            print(f"{pattern}: no such document", file=sys.stderr)
            return 1
        documents += [os.path.realpath(m) for m in matches if os.path.realpath(m) not in documents]

    broken = []
    reached = {documents[0]}
    for document in documents:
        shown = os.path.relpath(document, root)
        for number, target in links(document):
            if EXTERNAL.match(target):
                continue
            file_part, _, anchor = target.partition("#")
            where = os.path.realpath(os.path.join(os.path.dirname(document), file_part)) if file_part else document
            if not (where == root or where.startswith(root + os.sep)):
                broken.append(f"{shown}:{number}: '{target}' leaves the tree")
            elif not os.path.exists(where):
                broken.append(f"{shown}:{number}: '{target}': no such file")
            elif anchor and where.endswith(".md") and anchor not in anchors(where):
                broken.append(f"{shown}:{number}: '{target}': no heading '#{anchor}' in {os.path.relpath(where, root)}")

    # Reachability: the links of every reached document lead on.
    changed = True
    while changed:
        changed = False
        for document in documents:
            if document not in reached:
                continue
            for _, target in links(document):
                file_part = target.partition("#")[0]
                if file_part and not EXTERNAL.match(target):
                    where = os.path.realpath(os.path.join(os.path.dirname(document), file_part))
                    if where in documents and where not in reached:
                        reached.add(where)
                        changed = True
    for document in documents:
        if document not in reached:
            broken.append(f"{os.path.relpath(document, root)}: no link leads to it from {os.path.relpath(documents[0], root)}")

    if args.zip_version:
        name = f"dump-kwz-{args.zip_version}-win64.zip"
        with open(documents[0], encoding="utf-8") as f:
            if name not in f.read():
                broken.append(f"{os.path.relpath(documents[0], root)}: does not name the Windows ZIP {name}")

    for line in broken:
        print(line)
    if broken:
        return 1
    print(f"{len(documents)} documents, every relative link found")
    return 0


if __name__ == "__main__":
    sys.exit(main())
