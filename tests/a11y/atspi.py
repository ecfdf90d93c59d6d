#!/usr/bin/python3
"""What a screen reader sees of one program, through AT-SPI (pyatspi), printed as JSON for the suite.

  atspi.py tree PID              the program's accessible tree: role, name, states and children of each node
  atspi.py events PID SECONDS    listens as a screen reader does and prints every event of the program, one a line

Needs the accessibility bus of the session (org.a11y.Bus) with org.a11y.Status IsEnabled set.
"""
import json
import sys

import pyatspi
from gi.repository import GLib


def node(accessible, depth=0):
    states = accessible.getState()
    return {
        "role": accessible.getRoleName(),
        "name": accessible.name,
        "states": sorted(pyatspi.stateToString(state) for state in states.getStates()),
        "children": [node(child, depth + 1) for child in accessible if child is not None] if depth < 8 else [],
    }


def application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def tree(pid):
    app = application(pid)
    print(json.dumps(node(app) if app else None, ensure_ascii=False))


def events(pid, seconds):
    def listener(event):
        try:
            if event.source.get_process_id() != pid:
                return
            # Asked afresh: a state cached from an earlier event (a check mark since set) would be stale.
            event.source.clear_cache()
            states = event.source.getState().getStates()
            print(json.dumps({"type": event.type, "role": event.source.getRoleName(), "name": event.source.name,
                              "detail": event.detail1, "data": str(event.any_data),
                              "states": sorted(pyatspi.stateToString(state) for state in states)},
                             ensure_ascii=False), flush=True)
        except Exception as error:  # a source gone while it is asked about is still an event
            print(json.dumps({"type": event.type, "error": str(error)}), flush=True)

    pyatspi.Registry.registerEventListener(listener, "object", "window", "focus")
    # The program learns of a new listener from the registry, asynchronously: say when the count may begin.
    GLib.timeout_add(1000, lambda: print(json.dumps({"type": "listening"}), flush=True) and False)
    GLib.timeout_add(int((1 + seconds) * 1000), lambda: pyatspi.Registry.stop() and False)
    pyatspi.Registry.start()


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "tree":
        tree(int(sys.argv[2]))
    elif len(sys.argv) == 4 and sys.argv[1] == "events":
        events(int(sys.argv[2]), float(sys.argv[3]))
    else:
        sys.exit(__doc__)
