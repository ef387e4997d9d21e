#!/usr/bin/env python3
"""Checks that includes between the code's folders go one way.

The layers go src -> context -> platform/shell -> platform/acl -> platform/url ->
platform/common, never back up; inside platform/shell the rooms (its sub-folders) include
each other without a cycle. Prints each arrow that breaks this and exits with 1.
"""
import re
import sys
from pathlib import Path

LAYERS = ["src", "context", "platform/shell", "platform/acl", "platform/url", "platform/common"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def layer_of(path):
    for index, layer in enumerate(LAYERS):
        if path == layer or path.startswith(layer + "/"):
            return index
    return None


def room_of(path):
    """The room of platform/shell a file belongs to: its first sub-folder."""
    parts = path.split("/")
    return parts[2] if len(parts) > 3 and parts[:2] == ["platform", "shell"] else None


def arrows(root):
    for source in sorted(root.glob("**/*.[ch]pp")):
        relative = source.relative_to(root).as_posix()
        if layer_of(relative) is None:
            continue
        for target in INCLUDE.findall(source.read_text(encoding="utf-8")):
            yield relative, target


def find_cycle(graph):
    """A list of rooms forming a cycle, or None."""
    state = {}

    def visit(node, trail):
        state[node] = "open"
        for nxt in sorted(graph.get(node, ())):
            if state.get(nxt) == "open":
                return trail[trail.index(nxt):] + [nxt] if nxt in trail else [node, nxt]
            if nxt not in state:
                found = visit(nxt, trail + [nxt])
                if found:
                    return found
        state[node] = "done"
        return None

    for node in sorted(graph):
        if node not in state:
            found = visit(node, [node])
            if found:
                return found
    return None


def main():
    root = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parents[2]
    faults = []
    rooms = {}
    examples = {}
    for source, target in arrows(root):
        source_layer, target_layer = layer_of(source), layer_of(target)
        if target_layer is not None and target_layer < source_layer:
            faults.append(f"{source} includes {target}: a lower layer includes a higher one")
        source_room, target_room = room_of(source), room_of(target)
        if source_room and target_room and source_room != target_room:
            rooms.setdefault(source_room, set()).add(target_room)
            examples.setdefault((source_room, target_room), f"{source} -> {target}")
        elif source_room and target_layer == LAYERS.index("platform/shell") and not target_room:
            faults.append(f"{source} includes {target}: every file of the shell sits in a room")
    cycle = find_cycle(rooms)
    if cycle:
        steps = [examples[(a, b)] for a, b in zip(cycle, cycle[1:])]
        faults.append("the rooms of platform/shell include each other in a circle: "
                      + " -> ".join(cycle) + " (" + "; ".join(steps) + ")")
    for fault in faults:
        print(fault)
    if not faults:
        print("includes go one way:", ", ".join(
            f"{room} -> {', '.join(sorted(targets))}" for room, targets in sorted(rooms.items())))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
