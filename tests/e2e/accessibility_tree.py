#!/usr/bin/python3
"""The app's window as a screen reader sees it, through AT-SPI.

  accessibility_tree.py controls   prints one JSON line: the controls shown in the app's window,
                                    each as {"role", "name"}
  accessibility_tree.py live       prints {"ready": true, "regions": N} once it listens (N: the
                                    page's live regions), then one JSON line per text added to one
                                    of them: {"live", "text"}
"""
import json
import sys
import time

import pyatspi

APP_NAME = "quenbly"
CONTROL_ROLES = {
    "push button", "toggle button", "radio button", "check box", "combo box", "link", "list item",
    "progress bar", "entry", "slider", "menu item", "switch",
}


def application():
    for _ in range(100):
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == APP_NAME:
                return app
        time.sleep(0.1)
    sys.exit(f"no accessible application named {APP_NAME}")


def walk(node, depth=0):
    if node is None or depth > 60:
        return
    yield node
    try:
        children = list(node)
    except Exception:  # the page replaced the node while it was read
        return
    for child in children:
        yield from walk(child, depth + 1)


def attributes(node):
    try:
        return dict(a.split(":", 1) for a in node.getAttributes() if ":" in a)
    except Exception:  # a node may go away while it is read
        return {}


def text_of(node):
    try:
        return node.queryText().getText(0, -1).replace("\ufffc", "").strip()
    except NotImplementedError:
        return node.name or ""
    except Exception:  # gone already: the page replaced it
        return ""


def shown_control(node):
    """{"role", "name"} of a control on screen, or None; None too for a node whose process has
    gone (the web process a page started in is replaced once the app's own page loads)."""
    try:
        role = node.getRoleName()
        if role in CONTROL_ROLES and node.getState().contains(pyatspi.STATE_SHOWING):
            return {"role": role, "name": node.name or ""}
    except Exception:
        pass
    return None


def controls():
    # The page's tree is filled in as it is first asked for: read it until it stops growing.
    found, last = [], -1
    for _ in range(50):
        found = [control for control in map(shown_control, walk(application())) if control]
        if len(found) == last and found:
            break
        last = len(found)
        time.sleep(0.2)
    print(json.dumps(found), flush=True)


def live():
    """Listens as Orca does: a child added to a live region is said with its text."""
    regions = [node for node in walk(application()) if (attributes(node).get("live") or "off") != "off"]

    def on_added(event):
        politeness = attributes(event.source).get("live") or "off"
        if politeness != "off":
            text = text_of(event.any_data) if event.any_data is not None else ""
            print(json.dumps({"live": politeness, "text": text or text_of(event.source)}), flush=True)

    pyatspi.Registry.registerEventListener(on_added, "object:children-changed:add")
    print(json.dumps({"ready": True, "regions": len(regions)}), flush=True)
    pyatspi.Registry.start()


{"controls": controls, "live": live}[sys.argv[1]]()
