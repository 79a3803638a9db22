#!/usr/bin/env bash
# The documentation's links lead somewhere: every relative link in README.md,
# docs/*.md, bench/README.md and fuzz/README.md names a file of the tree, and
# every #anchor names a heading of the page it points to (as GitHub makes
# anchors from headings). Links to other sites are not followed.
#
# Usage: doc_links.sh SOURCE_DIR
set -euo pipefail
root=$(cd "${1:?source directory}" && pwd)
python3 - "$root" <<'PY'
import os, re, sys

root = sys.argv[1]
pages = ["README.md", "bench/README.md", "fuzz/README.md"]
pages += sorted("docs/" + f for f in os.listdir(os.path.join(root, "docs")) if f.endswith(".md"))

def anchors(path):
    """The anchors GitHub gives the headings of a Markdown file."""
    found, seen, fenced = set(), {}, False
    for line in open(path, encoding="utf-8"):
        if line.startswith("```"):
            fenced = not fenced
        m = None if fenced else re.match(r"#{1,6} +(.*?) *#* *$", line)
        if not m:
            continue
        text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", m.group(1)).lower()
        slug = re.sub(r"[^\w\- ]", "", text).replace(" ", "-")
        n = seen.get(slug, 0)
        seen[slug] = n + 1
        found.add(slug if n == 0 else f"{slug}-{n}")
    return found

failed, checked = 0, 0
link = re.compile(r"\[[^\]]*\]\(([^)\s]+)\)")
for page in pages:
    path = os.path.join(root, page)
    text = re.sub(r"```.*?```", "", open(path, encoding="utf-8").read(), flags=re.S)
    for target in link.findall(text):
        if re.match(r"[a-z]+:", target):
            continue
        checked += 1
        file, _, anchor = target.partition("#")
        dest = os.path.normpath(os.path.join(os.path.dirname(path), file)) if file else path
        if not os.path.exists(dest):
            print(f"FAIL: {page}: {target}: no file {os.path.relpath(dest, root)}")
            failed += 1
        elif anchor and anchor not in anchors(dest):
            print(f"FAIL: {page}: {target}: no heading with anchor #{anchor}")
            failed += 1
if checked == 0:
    print("FAIL: no relative link found")
    failed += 1
print(f"{checked} links in {len(pages)} pages, {failed} broken")
sys.exit(1 if failed else 0)
PY
