#!/usr/bin/env python3
"""Prints the accessibility tree of one running application, read over
AT-SPI as a screen reader reads it, as JSON: one record per object, in tree
order, with its depth, role, name, states, object attributes and text.

    python3 tests/e2e/lib/atspi-tree.py PID [MAX_NODES]

The application is found among the desktop's applications by its process id;
objects of other processes embedded in it (the web view's page) are followed.
Exits with status 3 while the application is not (yet) on the desktop.
"""
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

TEXT_LIMIT = 400


def safe(call, default=None):
    try:
        return call()
    except Exception:  # a node that went away while being read
        return default


def states_of(node):
    state_set = safe(node.get_state_set)
    if state_set is None:
        return []
    return sorted(
        Atspi.StateType(s).value_nick for s in safe(state_set.get_states, []) or []
    )


def text_of(node):
    text = safe(node.get_text_iface)
    if text is None:
        return None
    count = safe(lambda: Atspi.Text.get_character_count(text), 0) or 0
    return safe(lambda: Atspi.Text.get_text(text, 0, min(count, TEXT_LIMIT)), "")


def main():
    pid = int(sys.argv[1])
    limit = int(sys.argv[2]) if len(sys.argv) > 2 else 20000
    Atspi.set_timeout(2000, 10000)
    desktop = Atspi.get_desktop(0)
    app = None
    for i in range(safe(desktop.get_child_count, 0) or 0):
        candidate = safe(lambda: desktop.get_child_at_index(i))
        if candidate is not None and safe(candidate.get_process_id) == pid:
            app = candidate
            break
    if app is None:
        sys.exit(3)
    out = []
    stack = [(app, 0)]
    while stack and len(out) < limit:
        node, depth = stack.pop()
        role = safe(node.get_role_name, "")
        out.append(
            {
                "depth": depth,
                "role": role,
                "name": safe(node.get_name, ""),
                "states": states_of(node),
                "attributes": safe(node.get_attributes, {}) or {},
                "text": text_of(node),
            }
        )
        count = safe(node.get_child_count, 0) or 0
        children = [safe(lambda i=i: node.get_child_at_index(i)) for i in range(count)]
        for child in reversed([c for c in children if c is not None]):
            stack.append((child, depth + 1))
    json.dump(out, sys.stdout)


if __name__ == "__main__":
    main()
