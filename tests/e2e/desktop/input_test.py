#!/usr/bin/env python3
"""tandrel-app under Xvfb keeps what a person does with the real pointer and
keyboard (xdotool without --window, so the X server routes every event):
a frame's Details in the inspector open on a click and show the step's
details grid; the Plan pane's Plan/Inbox switch turns; "Checkout" typed
right after the click that opens the Plan's aspiration field is saved
whole; a pane dragged by the name in its header moves; a quick click (press
and release between two frames) on the set-up page's buttons turns its page
every time.

Usage: input_test.py PATH/TO/tandrel-app   (run by ctest under scripts/with-xvfb)"""
import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "ui"))
sys.path.insert(0, os.path.dirname(__file__))
from drive import Checks, center, find, node, settle, settled, stop, xdo  # noqa: E402
import desktop  # noqa: E402
from desktop import start  # noqa: E402

check = Checks()


def origin(win):
    """The window's top left on the screen."""
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", win], capture_output=True, text=True,
                         timeout=10).stdout
    vals = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return int(vals.get("X", 0)), int(vals.get("Y", 0))


def on_screen(win, point):
    ox, oy = origin(win)
    return ox + point[0], oy + point[1]


def quick_click(d, win, n):
    """One xdotool call that moves the pointer and clicks: the press and the
    release reach the program together, between two of its frames."""
    x, y = on_screen(win, center(n))
    xdo("mousemove", x, y, "click", 1)
    d.idle()


def press_drag(d, win, start, end, steps=10):
    """A press at start, moves to end in steps and a release, through the X
    server with the real pointer, waiting for the program after each."""
    (x, y), (tx, ty) = on_screen(win, start), on_screen(win, end)
    xdo("mousemove", x, y)
    d.idle()
    xdo("mousedown", 1)
    d.idle()
    for i in range(1, steps + 1):
        xdo("mousemove", x + (tx - x) * i // steps, y + (ty - y) * i // steps)
        d.idle()
    xdo("mouseup", 1)
    d.idle()


def tree(d):
    return d.tree()[0]["tree"]


def nodes(n):
    yield n
    for c in n.get("children", []):
        yield from nodes(c)


def texts(n):
    return [m["text"] for m in nodes(n) if m.get("text")]


def click(d, win, n):
    """The pointer moved onto the middle of n, then a click, through the X server."""
    x, y = on_screen(win, center(n))
    xdo("mousemove", x, y)
    d.idle()
    xdo("click", 1)
    d.idle()


def git_project(tmp, env):
    """A project folder with one commit, listed in the recent projects."""
    folder = os.path.join(tmp, "shop")
    os.makedirs(folder)
    genv = dict(env, GIT_AUTHOR_NAME="Test", GIT_AUTHOR_EMAIL="test@example.com", GIT_COMMITTER_NAME="Test",
                GIT_COMMITTER_EMAIL="test@example.com", HOME=tmp)
    with open(os.path.join(folder, "README.md"), "w") as f:
        f.write("# Shop\n")
    for args in (["init", "-q"], ["add", "."], ["commit", "-qm", "First"]):
        subprocess.run(["git", "-C", folder] + args, env=genv, check=True, timeout=30)
    os.makedirs(env["TANDREL_DATA_DIR"], exist_ok=True)
    with open(os.path.join(env["TANDREL_DATA_DIR"], "recents.json"), "w") as f:
        json.dump([{"Path": folder, "Name": "shop", "RootCommit": "", "OpenedAt": "2026-12-01T10:00:00Z"}], f)
    return folder


def palette(d, command):
    xdo("key", "ctrl+shift+p")
    d.idle()
    xdo("type", "--delay", "20", command)
    d.idle()
    xdo("key", "Return")
    d.idle()


def segment(track, index):
    """The segment element of a choice track's option."""
    for c in (track or {}).get("children", []):
        if c.get("key") == str(index):
            return find(c, "segment")
    return None


def drag_pane(d, win, dragged, onto):
    """Drags pane `dragged` by the name in its header onto the far side of
    pane `onto` from where it is now; whether the two panes' arrangement
    changed (side by side to stacked, or back)."""
    a, b = node(d, dragged), node(d, onto)
    name = find(a, "pane-name") if a else None
    if not (a and b and name):
        print("no pane %s with a name, or no pane %s" % (dragged, onto))
        return False
    beside = abs(a["bounds"][1] - b["bounds"][1]) < 2
    bb = b["bounds"]
    target = (int(bb[0] + bb[2] * 0.5), int(bb[1] + bb[3] * 0.92)) if beside else \
        (int(bb[0] + bb[2] * 0.92), int(bb[1] + bb[3] * 0.5))
    press_drag(d, win, center(name), target)

    def moved():
        x, y = node(d, dragged), node(d, onto)
        return x and y and (abs(x["bounds"][1] - y["bounds"][1]) < 2) != beside
    return settle(d, moved, 10)


def project_checks(app, env, tmp):
    """A project of one commit: the Plan pane (opened from the window bar, as
    the project opens on its set-up page) with its Plan/Inbox switch, its
    aspiration typed at once after the click that opens it, a pane moved by
    its header, and the set-up page's buttons under quick clicks."""
    folder = git_project(tmp, env)
    proc, d, win = start(app, env)
    try:
        card = desktop.poll(lambda: settled(d, "recent-" + folder), 30)
        check(card is not None, "the start page lists the project")
        if not card:
            return
        click(d, win, card)
        # A new project opens on its set-up page; the window bar's Plan button
        # shows the Plan pane beside it.
        toggle = desktop.poll(lambda: settled(d, "toggle-plan"), 60)
        check(toggle is not None, "the opened project's window bar has its Plan button")
        if not toggle:
            return
        if node(d, "plan-aspiration-words") is None:
            click(d, win, toggle)
        words = desktop.poll(lambda: settled(d, "plan-aspiration-words"), 30)
        check(words is not None, "the Plan button shows the Plan pane with its aspiration")
        if not words:
            return

        # The Plan/Inbox switch in the pane's header turns to the inbox and back.
        inbox = segment(node(d, "plan-track"), 1)
        check(inbox is not None, "the Plan pane's header has its Plan/Inbox switch")
        if inbox:
            click(d, win, inbox)
            check(settle(d, lambda: node(d, "plan-inbox") is not None, 10), "a click on Inbox shows the inbox")
            plan = segment(node(d, "plan-track"), 0)
            if plan:
                click(d, win, plan)
            check(settle(d, lambda: node(d, "plan-aspiration-words") is not None, 10),
                  "a click on Plan shows the plan again")

        # A click on the aspiration opens its field; "Checkout" typed at once
        # (in the same xdotool call as the click) is saved whole.
        words = desktop.poll(lambda: settled(d, "plan-aspiration-words"), 10)
        if words:
            x, y = on_screen(win, center(words))
            xdo("mousemove", x, y, "click", 1, "type", "--delay", "0", "Checkout")
            d.idle()
            value = lambda: (node(d, "plan-aspiration-field") or {}).get("value", "")  # noqa: E731
            # The keys may still be on their way through the X server: wait for all of them.
            desktop.poll(lambda: len(value()) >= len("Checkout") - 1 and value().endswith("heckout"), 10)
            check(value() == "Checkout", "the field a click opened holds every key typed right after it (%r)" % value())
            xdo("key", "Return")
            saved = lambda: "".join(texts(node(d, "plan-aspiration-words") or {}))  # noqa: E731
            check(settle(d, lambda: saved() == "Checkout", 10), "Enter saves the aspiration (%r)" % saved())

        # The Tasks board beside the plan, moved by the name in its header.
        toggle = node(d, "toggle-tasks")
        if toggle:
            click(d, win, toggle)
        check(settle(d, lambda: node(d, "pane-tasks") is not None, 10), "the sidebar's Tasks button opens the board")
        check(drag_pane(d, win, "pane-tasks", "pane-plan"),
              "a pane dragged by the name in its header moves: %r, %r" % (
                  (node(d, "pane-tasks") or {}).get("bounds"), (node(d, "pane-plan") or {}).get("bounds")))
        # The drop itself draws the window again: no landing tint stays
        # while the pointer rests where it let go.
        time.sleep(0.5)
        d.idle()
        check(node(d, "pane-landing") is None, "the landing tint goes with the drop, the pointer at rest")

        # The set-up page: each of four quick clicks (press and release in
        # one xdotool call) turns the page. Set Up Capture… brings it back
        # when it is not on show; on show, the command waits.
        if node(d, "setup-write-brief") is None:
            palette(d, "Set Up Capture")
        check(settle(d, lambda: node(d, "setup-write-brief") is not None, 20), "Set Up Capture shows the set-up page")
        turned = 0
        for i in range(4):
            want_brief = i % 2 == 0
            key, after = ("setup-write-brief", "setup-to-found") if want_brief else ("setup-to-found",
                                                                                      "setup-write-brief")
            button = desktop.poll(lambda: settled(d, key), 10)
            if not button:
                break
            quick_click(d, win, button)
            if settle(d, lambda: node(d, after) is not None, 5):
                turned += 1
        check(turned == 4, "four quick clicks on the set-up page's buttons turn its page four times (%d)" % turned)
        d.close()
    finally:
        stop(proc)


def demo_checks(app, env):
    """The demo: a frame's inspector and its Details."""
    proc, d, win = start(app, env)
    try:
        try:
            shown = desktop.open_demo(d, win)
        except desktop.NotInTime as e:
            print(e)
            shown = []
        check(len(shown) > 0, "the demo's map shows its frames")
        if not shown:
            return
        # A frame's double click shows the inspector's facts; a click on
        # Details opens the step's details grid, and it stays open.
        x, y = on_screen(win, center(shown[0]))
        xdo("mousemove", x, y)
        d.idle()
        xdo("click", "--repeat", 2, "--delay", 80, 1)
        details = desktop.poll(lambda: settled(d, "inspector-details"), 20)
        check(details is not None, "a frame's double click shows the inspector with its Details")
        if details:
            quick_click(d, win, details)
            check(settle(d, lambda: node(d, "inspector-details-panel") is not None, 10),
                  "a click on Details shows the step's details grid")
            time.sleep(0.5)  # a few frames more: open is kept, not a frame's flash
            d.idle()
            check(node(d, "inspector-details-panel") is not None, "the Details stay open")

        d.close()
    finally:
        stop(proc)


def main():
    app = sys.argv[1]
    if desktop.skipped(("xdotool",)):
        return 77
    with desktop.scratch("tandrel-input-") as tmp:
        for name, run in (("demo", lambda e, t: demo_checks(app, e)), ("project", lambda e, t: project_checks(app, e, t))):
            folder = os.path.join(tmp, name)
            env = desktop.environment(folder)
            env["SDL_RENDER_DRIVER"] = "software"
            run(env, folder)
    return check.end()


if __name__ == "__main__":
    sys.exit(main())
