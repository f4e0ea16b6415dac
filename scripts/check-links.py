#!/usr/bin/env python3
"""Checks every relative link of README.md and docs/*.md under ROOT (default:
the source tree): the file it names exists, and a #section in it names a
heading of that Markdown file, as GitHub makes a heading's anchor.

    scripts/check-links.py [ROOT]

Prints FILE:LINE: what is wrong, for each broken link, and exits with 1 when
there is one; links to web addresses are left alone."""

import pathlib
import re
import sys

LINK = re.compile(r"!?\[(?:[^\]\\]|\\.)*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")
CODE_SPAN = re.compile(r"`+[^`]*`+")
FENCE = re.compile(r"^\s*(```|~~~)")
HEADING = re.compile(r"^#{1,6}\s+(.*?)\s*#*\s*$")


def prose_lines(path):
    """(number, line) of each line outside fenced code, code spans blanked."""
    fenced = False
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        if FENCE.match(line):
            fenced = not fenced
            continue
        if not fenced:
            yield number, CODE_SPAN.sub("", line)


def anchor(heading):
    """GitHub's anchor of a heading: lower case, punctuation dropped, spaces to hyphens."""
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", heading)
    text = re.sub(r"[^\w\- ]", "", text.lower())
    return text.replace(" ", "-")


def anchors(path, cache={}):
    if path not in cache:
        seen = {}
        names = set()
        fenced = False
        for line in path.read_text(encoding="utf-8").splitlines():
            if FENCE.match(line):
                fenced = not fenced
                continue
            match = None if fenced else HEADING.match(line)
            if match:
                name = anchor(match.group(1))
                count = seen.get(name, 0)
                seen[name] = count + 1
                names.add(name if count == 0 else f"{name}-{count}")
        cache[path] = names
    return cache[path]


def problems(root):
    files = [root / "README.md"] + sorted((root / "docs").glob("*.md"))
    for source in files:
        if not source.is_file():
            yield f"{source.relative_to(root)}: missing"
            continue
        for number, line in prose_lines(source):
            for match in LINK.finditer(line):
                target = match.group(1)
                if re.match(r"^[a-z][a-z0-9+.-]*:", target):
                    continue
                where = f"{source.relative_to(root)}:{number}: link {target}"
                path, _, section = target.partition("#")
                destination = (source.parent / path).resolve() if path else source
                if not destination.exists():
                    yield f"{where}: there is no {path}"
                elif section:
                    if destination.suffix != ".md":
                        yield f"{where}: {path} is no Markdown file with sections"
                    elif section not in anchors(destination):
                        yield f"{where}: {destination.name} has no heading whose anchor is #{section}"


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent).resolve()
    found = list(problems(root))
    for problem in found:
        print(problem)
    if found:
        print(f"check-links.py: {len(found)} broken links; fix the target or the link", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
