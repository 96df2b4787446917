#!/usr/bin/env python3
"""The documents' link check (tools/check_links.py) over a small tree of its own: what it must
report, exactly, and what it must let pass (external links, links in code, headings by GitHub's
anchors, a document reached through another)."""

import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "check_links.py")

TREE = {
    "README.md": """# The front page

[a page](docs/page.md), [its heading](docs/page.md#a-heading-of-its-own), [here](#the-front-page),
[the second one](docs/page.md#twice-1), [a folder](docs), ![a picture](docs/shot.png),
[out](https://example.invalid/x.md), `[in code](docs/gone.md)`, the ZIP dump-kwz-1.2.3-win64.zip.
[gone](docs/gone.md) and [no such heading](docs/page.md#no-such-heading), [up](../outside.md).

    [indented code](docs/gone.md)

```
[fenced code](docs/gone.md)
```

[ref]: docs/also-gone.md
""",
    "docs/page.md": """# A page

## A heading (of `its` own)

## Twice

## Twice

[on](next.md)
""",
    "docs/next.md": "# Reached through the page\n",
    "docs/lonely.md": "# Linked from nowhere\n",
    "docs/shot.png": "",
}

EXPECTED = [
    "README.md:6: 'docs/gone.md': no such file",
    "README.md:6: 'docs/page.md#no-such-heading': no heading '#no-such-heading' in docs/page.md",
    "README.md:6: '../outside.md' leaves the tree",
    "README.md:14: 'docs/also-gone.md': no such file",
    "docs/lonely.md: no link leads to it from README.md",
]


def run(root, *options):
    return subprocess.run([sys.executable, CHECK, *options, root, "README.md", "docs/*.md"],
                          capture_output=True, text=True)


def main():
    with tempfile.TemporaryDirectory() as root:
        for name, text in TREE.items():
            os.makedirs(os.path.join(root, os.path.dirname(name)), exist_ok=True)
            with open(os.path.join(root, name), "w", encoding="utf-8") as f:
                f.write(text)
        failures = []
        result = run(root, "--zip-version", "1.2.3")
        if result.returncode != 1 or result.stdout.splitlines() != EXPECTED:
            failures.append(f"broken links: status {result.returncode}, output\n{result.stdout}{result.stderr}")
        result = run(root, "--zip-version", "1.2.4")
        if "README.md: does not name the Windows ZIP dump-kwz-1.2.4-win64.zip" not in result.stdout.splitlines():
            failures.append(f"the ZIP's version: output\n{result.stdout}{result.stderr}")
        # Mended, the tree passes.
        with open(os.path.join(root, "README.md"), "w", encoding="utf-8") as f:
            f.write(TREE["README.md"].split("[gone]")[0] + "[the lonely one](docs/lonely.md)\n")
        result = run(root, "--zip-version", "1.2.3")
        if result.returncode != 0:
            failures.append(f"the mended tree: status {result.returncode}, output\n{result.stdout}{result.stderr}")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
