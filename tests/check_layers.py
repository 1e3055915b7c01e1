#!/usr/bin/env python3
"""Checks the include arrows of the program's sources: between folders they only run downward
(main.cpp -> cmd/ -> shell/ -> vault/ -> cli/ -> platform/), and no unit includes itself through others. A unit is a
header with its sources: x.h, x.cpp, and the platform sides x_posix.cpp, x_windows.cpp and the
private x_parts.h that they share. Tests, fuzz targets and test support are left out.
Prints each fault and exits 1 when there is one."""
import os
import re
import sys

LAYERS = ["main.cpp", "cmd", "shell", "vault", "cli", "platform"]  # top first
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SIDES = ("_posix", "_windows", "_parts")


def layer(path):
    top = path.split("/", 1)[0]
    return LAYERS.index(top) if top in LAYERS else None


def unit(path):
    stem = os.path.splitext(path)[0]
    for side in SIDES:
        if stem.endswith(side):
            return stem[: -len(side)]
    return stem


def sources(root):
    for top in LAYERS:
        full = os.path.join(root, top)
        if os.path.isfile(full):
            yield top
            continue
        for folder, _, names in os.walk(full):
            for name in names:
                if name.endswith((".h", ".cpp")) and not name.endswith(("_test.cpp", "_fuzz.cpp")):
                    yield os.path.relpath(os.path.join(folder, name), root)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    faults = []
    arrows = {}
    for path in sorted(sources(root)):
        with open(os.path.join(root, path), encoding="utf-8") as f:
            text = f.read()
        for target in INCLUDE.findall(text):
            if layer(target) is None or not os.path.exists(os.path.join(root, target)):
                continue
            if layer(target) < layer(path):
                faults.append(f"{path} includes {target}, a layer above it")
            if unit(target) != unit(path):
                arrows.setdefault(unit(path), set()).add(unit(target))
    # Cycles between units: a depth-first walk that meets a unit still on its path.
    state, stack = {}, []

    def walk(node):
        state[node] = "open"
        stack.append(node)
        for nxt in sorted(arrows.get(node, ())):
            if state.get(nxt) == "open":
                cycle = stack[stack.index(nxt):] + [nxt]
                faults.append("include cycle: " + " -> ".join(cycle))
            elif nxt not in state:
                walk(nxt)
        stack.pop()
        state[node] = "done"

    for node in sorted(arrows):
        if node not in state:
            walk(node)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
