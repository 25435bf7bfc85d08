"""tandrel-app over its bundled demo, under scripts/with-xvfb, driven by real X
input: Explore Demo opens a map of at least twelve screens; a click on a
comment's pin opens its thread with its replies; a double click on the lamp's
screen shows the inspector's facts, and a Ctrl+click on its picture the
element tree of that screen with the page's components; a click on each
screen of "Browse the shop" titles the inspector with its step's place in
the journey's walk, out of all its steps; the sidebar's
Boards tab lists the demo's board, whose click opens it with its screens and
note; at actual size the map shows its minimap, on for the demo. The Tasks, Plan and Components panes are not offered in the demo, so
they are not looked for here.

Usage: demo_panes_test.py PATH/TO/tandrel-app"""
import json
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ui"))
import desktop  # noqa: E402
from drive import Drive, click_at, find, focused_window, root, settle, stop, xdo  # noqa: E402

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)


def nodes(n):
    yield n
    for c in n.get("children", []):
        yield from nodes(c)


def keys(n):
    return [m["key"] for m in nodes(n) if m.get("key")]


def texts(n):
    out = [n["text"]] if n.get("text") else []
    for c in n.get("children", []):
        out += texts(c)
    return out


def pinned(app, words):
    """The frame and the pin's spot (shares of the picture) of the bundled
    demo's comment that starts with words, read from the bundle's store."""
    db = os.path.join(os.path.dirname(app), "resources", "demo", "data", "project.db")
    con = sqlite3.connect("file:%s?mode=ro" % db, uri=True)
    try:
        for frame, doc in con.execute("SELECT frame_id, doc FROM comments"):
            c = json.loads(doc)
            if c["text"].startswith(words):
                return frame, c["pin"]["x"], c["pin"]["y"]
    finally:
        con.close()
    return None, 0, 0


def walks_of(app, name):
    """The walks of the bundled demo's journey of that name, as its store
    holds them: each run's frames after its steps of the journey, in step order."""
    db = os.path.join(os.path.dirname(app), "resources", "demo", "data", "project.db")
    con = sqlite3.connect("file:%s?mode=ro" % db, uri=True)
    try:
        walks = {}
        for run, frame in con.execute(
                "SELECT s.run_id, s.frame_after_id FROM steps s JOIN journeys j ON j.id = s.journey_id "
                "WHERE json_extract(j.doc, '$.name') = ? ORDER BY s.run_id, s.seq", (name,)):
            walks.setdefault(run, []).append(frame)
        return list(walks.values())
    finally:
        con.close()


def numbered(d, win, app, name):
    """Each screen of the journey's walk that the map draws (a step whose
    screen was seen before draws none of its own), selected with a real click
    (the first a double click, which shows the inspector): the inspector's
    title numbers it by its step's place in the walk, out of all its steps."""
    header = lambda: texts(find(root(d), "inspector-header") or {})  # noqa: E731
    still = lambda: {f["key"]: f for f in desktop.wait_for(  # noqa: E731
        "the map holding still", lambda: desktop.settled_frames(d), 30)}
    walks = walks_of(app, name)
    on = still()
    walk = max(walks, key=lambda w: len([f for f in w if f in on]), default=[])
    check(len([f for f in walk if f in on]) >= 2, "the map draws the screens of a walk of %r (%r)" % (name, walks))
    clicked = 0
    for i, frame in enumerate(walk):
        want = "%s \u00b7 %d of %d" % (name, i + 1, len(walk))
        at = still().get(frame)
        if at is None:
            print("     step %d of %r draws no screen of its own" % (i + 1, name))
            continue
        click_at(d, win, at, count=1 if clicked else 2)
        clicked += 1
        check(settle(d, lambda: want in header(), 10), "step %d's title reads %r: %r" % (i + 1, want, header()))
    # The inspector closed again, and the map back where it was.
    inspector = find(root(d), "inspector-close")
    if inspector is not None:
        click_at(d, win, inspector)
    settle(d, lambda: find(root(d), "inspector-header") is None, 10)
    still()


def main():
    app = sys.argv[1]
    if desktop.skipped(("xdotool",)):
        return 77
    if not os.path.exists(os.path.join(os.path.dirname(app), "resources", "demo", "demo.json")):
        print("skip: no bundled demo (build tandrel-app first)")
        return 77
    tmp = tempfile.mkdtemp(prefix="tandrel-demo-panes-")
    proc = None
    try:
        env = desktop.environment(tmp)
        proc = subprocess.Popen([app], env=env)
        d = Drive(env["TANDREL_UI_DRIVE"], wait=60)
        d.idle()
        win = focused_window("^Tandrel$")
        check(win != "", "the window is found and focused")
        shown = desktop.open_demo(d, win)
        screens = {f.get("label") for f in shown}
        check(len(screens) >= 12, "the demo's map shows at least 12 screens: %s" % sorted(screens))
        subtitle = texts(find(root(d), "canvas-header") or {})
        check(any(w.endswith(" screens") for w in subtitle), "the map's header counts its screens: %r" % subtitle)

        # Every step of "Browse the shop", clicked in turn, is numbered in its walk.
        numbered(d, win, app, "Browse the shop")

        # The comment on the lamp's Add to cart: its pin opens the thread. The
        # disc sits on the spot, or off it by its reach up and right.
        settle(d, lambda: False, 0.8)  # the first fit settles
        frame, px, py = pinned(app, "Add to cart should say")
        on = find(root(d), frame) if frame else None
        check(on is not None, "the commented screen is on the map (%s)" % frame)
        more = lambda: find(root(d), "thread-more")  # noqa: E731
        if on is not None:
            desktop.click_pin(d, win, frame, px, py, lambda: more() is not None)
        check(more() is not None, "a click on the pin opens the comment's thread")
        words = lambda: " ".join(texts(root(d)))  # noqa: E731
        check(settle(d, lambda: "Add lamp to cart" in words() and "Agreed." in words() and
                     "keep the price beside it" in words(), 10),
              "the thread shows the comment and its replies")
        xdo("key", "Escape")
        d.idle()

        lamp = next((f for f in shown if f.get("label") == "Brass desk lamp"), None)
        check(lamp is not None, "the map shows the lamp's product page")
        if lamp is None:
            return 1
        settle(d, lambda: False, 0.8)
        lamp = find(root(d), lamp["key"]) or lamp
        click_at(d, win, lamp, count=2)
        check(settle(d, lambda: find(root(d), "inspector-facts") is not None, 15),
              "a double click shows the inspector's facts")
        header = lambda: texts(find(root(d), "inspector-header") or {})  # noqa: E731
        check(settle(d, lambda: "Brass desk lamp" in header() and any(" of " in w for w in header()), 10),
              "the inspector names the screen and its step: %r" % header())
        step = lambda: texts(find(root(d), "inspector-step") or {})  # noqa: E731
        check(settle(d, lambda: any("/product/lamp" in w for w in step()), 10),
              "the facts show the step's action and address: %r" % step())
        ran = lambda: texts(find(root(d), "inspector-ran") or {})  # noqa: E731
        check(settle(d, lambda: any("ran" in w and not w.startswith("0 ") for w in ran()), 10),
              "the facts count the code that ran: %r" % ran())

        # A Ctrl+click on the picture picks the element under it and opens the tree.
        settle(d, lambda: False, 0.8)  # the map makes room for the inspector
        b = (find(root(d), lamp["key"]) or lamp)["bounds"]
        xdo("mousemove", "--window", win, int(b[0] + b[2] * 0.3), int(b[1] + b[3] * 0.4))
        d.idle()
        xdo("keydown", "Control_L")
        d.idle()
        xdo("click", "1")
        d.idle()
        xdo("keyup", "Control_L")
        tree = lambda: texts(find(root(d), "inspector-tree") or {})  # noqa: E731
        check(settle(d, lambda: len(tree()) >= 3, 15), "Ctrl+click opens the screen's element tree: %r" % tree()[:12])
        check("Button" in tree() and "\u201cAdd to cart\u201d" in tree(),
              "the element tree holds the page's components and labels: %r" % tree()[:20])

        # The board, from the sidebar's Boards tab.
        tab = find(root(d), "sidebar-tabs-2")
        check(tab is not None, "the sidebar offers its Boards tab")
        if tab is not None:
            click_at(d, win, tab)
        row = lambda: next((k for k in keys(root(d)) if k.startswith("board-b_")), None)  # noqa: E731
        check(settle(d, lambda: row() is not None, 10), "the Boards tab lists the demo's board")
        if row():
            click_at(d, win, find(root(d), row()))
        board = lambda: next((n for n in nodes(root(d)) if n.get("label") == "Board pane"), None)  # noqa: E731
        check(settle(d, lambda: board() is not None, 10), "a click on the board opens its pane")
        items = lambda: [n.get("label") for n in nodes(board() or {}) if n.get("role") == "image"]  # noqa: E731
        check(settle(d, lambda: {"Cart", "Checkout", "Thank you"} <= set(items()) and len(items()) >= 5, 10),
              "the board shows its screens and its note: %r" % items())
        check("4 screens, 1 note" in texts(board() or {}), "the board's header counts them: %r" % texts(board() or {}))

        # The demo's map keeps its minimap on: at actual size, more than the
        # view, it shows (the automatic choice would keep it off for a map this small).
        zoom = find(find(root(d), "pane-map") or {}, "tandrel-zoom")
        check(zoom is not None, "the map offers its zoom control")
        if zoom is not None:
            click_at(d, win, zoom)
        mini = lambda: find(find(root(d), "pane-map") or {}, "tandrel-minimap")  # noqa: E731
        check(settle(d, lambda: mini() is not None, 10), "at actual size the demo's map shows its minimap")

        xdo("key", "ctrl+q")
        code = proc.wait(timeout=30)
        check(code == 0, "Ctrl+Q quits with status 0 (%r)" % code)
        d.close()
    except desktop.NotInTime as e:
        check(False, str(e))
    finally:
        if proc is not None and proc.poll() is None:
            stop(proc)
        shutil.rmtree(tmp, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
