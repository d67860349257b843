"""Prints, as JSON, the accessibility tree of the program with the given process id as a screen reader
sees it over AT-SPI. Run with the system's Python, which has pyatspi. With a name after the id, first does
the first action of the object of that name (a switch pressed as a screen reader's user presses it), and
prints the tree once it is done."""

import json
import sys
import time

import pyatspi

STATES = {
    "focusable": pyatspi.STATE_FOCUSABLE,
    "focused": pyatspi.STATE_FOCUSED,
    "showing": pyatspi.STATE_SHOWING,
    "selectable": pyatspi.STATE_SELECTABLE,
    "editable": pyatspi.STATE_EDITABLE,
}


def describe(node, depth):
    states = node.getState()
    try:
        actions = [node.queryAction().getName(i) for i in range(node.queryAction().nActions)]
    except NotImplementedError:
        actions = []
    entry = {
        "role": node.getRoleName(),
        "name": node.name or "",
        "description": node.description or "",
        "states": [name for name, state in STATES.items() if states.contains(state)],
        "actions": actions,
        "children": [],
    }
    if depth < 40:
        for i in range(node.childCount):
            child = node.getChildAtIndex(i)
            if child is not None:
                entry["children"].append(describe(child, depth + 1))
    return entry


def find(node, name, depth=0):
    if node.name == name:
        return node
    if depth < 40:
        for i in range(node.childCount):
            child = node.getChildAtIndex(i)
            found = find(child, name, depth + 1) if child is not None else None
            if found is not None:
                return found
    return None


def main():
    pid = int(sys.argv[1])
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.get_process_id() == pid:
            if len(sys.argv) > 2:
                target = find(app, sys.argv[2])
                if target is None:
                    return 4
                target.queryAction().doAction(0)
                # The window redraws at its next event; the tree is read after it.
                time.sleep(0.5)
            json.dump(describe(app, 0), sys.stdout, ensure_ascii=False)
            return 0
    return 3


if __name__ == "__main__":
    sys.exit(main())
