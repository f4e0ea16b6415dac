#!/usr/bin/env python3
"""Lists the back-arrows in the include graph of core/ and admin/.

A node is a unit: a header and the source of the same name (name.h,
name.cpp; name_win32.h, name_win32.cpp; name.h.in). An OS's source for a
shared header (system_posix.cpp for system.h) is a unit of its own: it
stands above what it uses. A back-arrow is an
include from a lower folder into a higher one (core/trusted/ < core/ <
admin/ and the programs' folders), or an include that closes a cycle of
units. Prints each one, then the figures; exits with 1 when there is any.

    python3 scripts/include-graph.py [--all]   # --all: every edge too
"""

import os
import re
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
FOLDERS = ["core", "admin"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def unit_of(path):
    """The unit a file of the checkout belongs to: its path without the
    extension."""
    stem = path
    for ending in (".h.in", ".cpp", ".h"):
        if stem.endswith(ending):
            stem = stem[: -len(ending)]
            break
    return stem


def level(unit):
    if unit.startswith("core/trusted/"):
        return 0
    if unit.startswith("core/"):
        return 1
    return 2


def files():
    for folder in FOLDERS:
        for dirpath, _, names in os.walk(os.path.join(ROOT, folder)):
            for name in sorted(names):
                if name.endswith((".h", ".cpp", ".h.in")):
                    yield os.path.relpath(os.path.join(dirpath, name), ROOT)


def edges():
    found = {}
    for path in files():
        source = unit_of(path)
        with open(os.path.join(ROOT, path), encoding="utf-8", errors="replace") as text:
            for line in text:
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = unit_of(match.group(1))
                if target != source and target.split("/")[0] in ("core", "admin", "launcher", "runner",
                                                                    "connect-helper", "settings-helper",
                                                                    "settings-service"):
                    found.setdefault((source, target), path)
    return found


def cycles(graph):
    """Strongly connected components of more than one unit (Tarjan)."""
    index, low, stack, on_stack, result = {}, {}, [], set(), []
    counter = [0]

    def visit(node):
        index[node] = low[node] = counter[0]
        counter[0] += 1
        stack.append(node)
        on_stack.add(node)
        for target in graph.get(node, ()):
            if target not in index:
                visit(target)
                low[node] = min(low[node], low[target])
            elif target in on_stack:
                low[node] = min(low[node], index[target])
        if low[node] == index[node]:
            component = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                component.append(member)
                if member == node:
                    break
            if len(component) > 1:
                result.append(sorted(component))

    for node in sorted(graph):
        if node not in index:
            visit(node)
    return result


def main():
    found = edges()
    graph = {}
    for source, target in found:
        graph.setdefault(source, set()).add(target)
    if "--all" in sys.argv:
        for (source, target), path in sorted(found.items()):
            print(f"{source} -> {target}")
    upward = sorted((s, t) for s, t in found if level(t) > level(s))
    for source, target in upward:
        print(f"upward: {found[(source, target)]} includes {target} (a higher folder)")
    loops = cycles(graph)
    for component in loops:
        members = set(component)
        inner = sorted((s, t) for s, t in found if s in members and t in members)
        print("cycle: " + ", ".join(f"{found[e]} -> {e[1]}" for e in inner))
    units = {u for e in found for u in e} | set(graph)
    print(f"{len(units)} units, {len(found)} include edges; {len(upward)} upward, {len(loops)} cycles")
    return 1 if upward or loops else 0


if __name__ == "__main__":
    sys.exit(main())
