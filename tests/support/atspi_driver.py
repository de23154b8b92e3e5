#!/usr/bin/python3
# Drives the applications on one accessibility bus the way assistive technology does, for the
# end-to-end tests' AccessibilityDriver (accessibility_driver.h). It runs inside the instance's
# network namespace with its DISPLAY and session bus, reads one JSON request a line on standard
# input and answers each with one JSON line on standard output:
#   {"op": "find", "query": Q, "timeoutMs": N}  -> {"ok": true, "node": NODE}
#   {"op": "gone", "query": Q, "timeoutMs": N}  -> {"ok": true}
#   {"op": "act", "query": Q, "action": "Press"} (the first action when empty)
#   {"op": "click", "query": Q}                 xdotool's click at the centre of its rectangle
#   {"op": "type", "query": Q, "text": T}       focuses it, then types with xdotool
#   {"op": "keys", "keys": ["Escape"]}          xdotool's key names
#   {"op": "move", "x": X, "y": Y}              moves the pointer to a place on the screen
#   {"op": "tree"}                              -> {"ok": true, "tree": "..."}
# Q is {"name": exact name, "contains": part of the name, "role": role name, e.g. "push button"}
# (any of them); a query matches only controls that are showing on the screen. NODE holds name,
# role, text, states, rect [x, y, width, height] and actions. A failure answers
# {"ok": false, "error": why, "tree": what the screen showed instead}.
import json
import subprocess
import sys
import time
import warnings

# This library's bindings call their own deprecated names.
warnings.filterwarnings("ignore", category=DeprecationWarning)
import pyatspi  # noqa: E402

POLL_SECONDS = 0.05
# A call into an application that hangs must not hang the test: it fails after this long.
CALL_TIMEOUT_MS = 5000
STATES = {
    "enabled": pyatspi.STATE_ENABLED,
    "sensitive": pyatspi.STATE_SENSITIVE,
    "visible": pyatspi.STATE_VISIBLE,
    "showing": pyatspi.STATE_SHOWING,
    "checked": pyatspi.STATE_CHECKED,
    "pressed": pyatspi.STATE_PRESSED,
    "focused": pyatspi.STATE_FOCUSED,
    "focusable": pyatspi.STATE_FOCUSABLE,
    "editable": pyatspi.STATE_EDITABLE,
    "selected": pyatspi.STATE_SELECTED,
    "active": pyatspi.STATE_ACTIVE,
    "modal": pyatspi.STATE_MODAL,
}


class Failure(Exception):
    pass


def applications():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is None:
            continue
        # What the application said before is not trusted: this process runs no event loop
        # that would keep a cache up to date.
        app.set_cache_mask(pyatspi.Atspi.Cache.NONE)
        app.clear_cache()
        yield app


def walk(node, depth=0):
    yield node, depth
    try:
        count = node.childCount
    except Exception:
        return
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        if child is not None:
            yield from walk(child, depth + 1)


def states_of(node):
    state = node.getState()
    return sorted(name for name, value in STATES.items() if state.contains(value))


def text_of(node):
    # A field's text is its content, even when empty; a label's text interface may answer
    # nothing, and then what it shows is its name.
    try:
        text = node.queryText().getText(0, -1) or ""
    except NotImplementedError:
        text = ""
    if text or node.getState().contains(pyatspi.STATE_EDITABLE):
        return text
    return node.name or ""


def rect_of(node):
    try:
        extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    except NotImplementedError:
        return [0, 0, 0, 0]
    return [extents.x, extents.y, extents.width, extents.height]


def actions_of(node):
    try:
        action = node.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(i) for i in range(action.nActions)]


def describe(node):
    return {
        "name": node.name or "",
        "role": node.getRoleName(),
        "text": text_of(node),
        "states": states_of(node),
        "rect": rect_of(node),
        "actions": actions_of(node),
    }


def matches(node, query):
    try:
        name = node.name or ""
        if "name" in query and name != query["name"]:
            return False
        if "contains" in query and query["contains"] not in name:
            return False
        if "role" in query and node.getRoleName() != query["role"]:
            return False
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False  # gone while it was looked at


def find_now(query):
    for app in applications():
        for node, _ in walk(app):
            if matches(node, query):
                return node
    return None


def tree():
    lines = []
    for app in applications():
        for node, depth in walk(app):
            try:
                line = "%s[%s] %s" % ("  " * depth, node.getRoleName(), json.dumps(node.name or ""))
                text = text_of(node)
                if text and text != (node.name or ""):
                    line += " text=" + json.dumps(text)
                line += " {%s}" % ",".join(states_of(node))
                line += " at %d,%d %dx%d" % tuple(rect_of(node))
            except Exception as error:
                line = "%s(gone: %s)" % ("  " * depth, error)
            lines.append(line)
    return "\n".join(lines) if lines else "(no application on the accessibility bus)"


def wait_for(query, timeout_ms):
    deadline = time.monotonic() + timeout_ms / 1000.0
    while True:
        node = find_now(query)
        if node is not None:
            return node
        if time.monotonic() >= deadline:
            raise Failure("no showing control matches %s within %d ms" % (json.dumps(query), timeout_ms))
        time.sleep(POLL_SECONDS)


def xdotool(*arguments):
    done = subprocess.run(["xdotool", *arguments], capture_output=True, text=True, timeout=20)
    if done.returncode != 0:
        raise Failure("xdotool %s: %s" % (" ".join(arguments), done.stderr.strip()))


def on_fresh_node(query, timeout_ms, use):
    # A control found can be gone by the time it is read (a popup that rebuilds its items while
    # it opens): that counts as not found yet, and the look-up starts again within the bound.
    deadline = time.monotonic() + timeout_ms / 1000.0
    while True:
        node = wait_for(query, max(0, int((deadline - time.monotonic()) * 1000)))
        try:
            return use(node)
        except Failure:
            raise
        except Exception:
            if time.monotonic() >= deadline:
                raise
            time.sleep(POLL_SECONDS)


def run(request):
    op = request.get("op")
    query = request.get("query", {})
    timeout_ms = int(request.get("timeoutMs", 0))
    if op == "find":
        return {"node": on_fresh_node(query, timeout_ms, describe)}
    if op == "gone":
        deadline = time.monotonic() + timeout_ms / 1000.0
        while find_now(query) is not None:
            if time.monotonic() >= deadline:
                raise Failure("%s still shows after %d ms" % (json.dumps(query), timeout_ms))
            time.sleep(POLL_SECONDS)
        return {}
    if op == "tree":
        return {"tree": tree()}
    if op == "keys":
        xdotool("key", "--clearmodifiers", *request["keys"])
        return {}
    if op == "move":
        xdotool("mousemove", "--sync", str(int(request["x"])), str(int(request["y"])))
        return {}
    if op == "act":
        def action_of(node):
            names = actions_of(node)
            wanted = request.get("action") or (names[0] if names else "")
            if wanted not in names:
                raise Failure("%s has no action %s, only %s" % (json.dumps(query), json.dumps(wanted), names))
            return node.queryAction(), names.index(wanted), wanted
        action, index, wanted = on_fresh_node(query, timeout_ms, action_of)
        if not action.doAction(index):
            raise Failure("the action %s of %s failed" % (wanted, json.dumps(query)))
        return {}
    if op == "click":
        x, y, width, height = on_fresh_node(query, timeout_ms, rect_of)
        if width <= 0 or height <= 0:
            raise Failure("%s has no area on the screen" % json.dumps(query))
        xdotool("mousemove", "--sync", str(x + width // 2), str(y + height // 2), "click", "1")
        return {}
    if op == "type":
        def focus(node):
            try:
                return node.queryComponent().grabFocus()
            except NotImplementedError:
                return False
        if not on_fresh_node(query, timeout_ms, focus):
            raise Failure("%s cannot take the focus" % json.dumps(query))
        xdotool("type", "--delay", "20", "--clearmodifiers", request["text"])
        return {}
    raise Failure("unknown request %s" % json.dumps(op))


def main():
    pyatspi.Atspi.set_timeout(CALL_TIMEOUT_MS, CALL_TIMEOUT_MS)
    print(json.dumps({"ok": True, "ready": True}), flush=True)
    for line in sys.stdin:
        if not line.strip():
            continue
        try:
            answer = run(json.loads(line))
            answer["ok"] = True
        except Exception as error:
            answer = {"ok": False, "error": str(error)}
            try:
                answer["tree"] = tree()
            except Exception as broken:
                answer["tree"] = "(the tree could not be read: %s)" % broken
        print(json.dumps(answer), flush=True)


if __name__ == "__main__":
    main()
