"""tandrel-app over its bundled demo, under scripts/with-xvfb, driven by real X
input: Explore Demo opens a map of at least twelve screens; a click on a
comment's pin opens its thread with its replies; a double click on the lamp's
screen shows the inspector's facts, and a Ctrl+click on its picture the
element tree of that screen with the page's components; a click on each
screen, in the main map and in each journey's own pane, titles the inspector
with the place its step chip gives and the count its row's line gives; the sidebar's
Boards tab lists the demo's board, whose click opens it with its screens and
note; at actual size the map shows its minimap, on for the demo. The Tasks, Plan and Components panes are not offered in the demo, so
they are not looked for here. In the Screens tab, the tip of a comment mark
opens above the mark, lined up on its end edge, and a screen row's card
beside the row with its screenshot; in the Journeys tab a section head's tip
above the head, lined up on its start edge, and a journey's comment mark
reached straight from it shows its own tip above the mark (tips).

Usage: demo_panes_test.py PATH/TO/tandrel-app [panes | tips | map | map-K/N | journeys-K/N ...]"""
import json
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ui"))
import desktop  # noqa: E402
from drive import Drive, center, click_at, find, focused_window, frames, root, settle, stop, xdo  # noqa: E402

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


def rows_of(pane):
    """The row lines a canvas reads out: each journey's title to the count
    its line gives and the step chip its row carries ("" when none)."""
    out = {}
    for n in nodes(find(pane or {}, "tandrel-rows") or {}):
        m = re.match(r"^(.*) (\d+) steps?(?: \u00b7 |$)", n.get("label", ""))
        if m:
            out[m.group(1)] = (int(m.group(2)), n.get("value", ""))
    return out


def still_in(d, pane):
    """The frames of the canvas in pane() by key, once their places held for
    half a second."""
    def once():
        first = frames(pane() or {})
        time.sleep(0.5)
        d.idle()
        again = frames(pane() or {})
        same = first and [f["bounds"] for f in first] == [f["bounds"] for f in again]
        return {f["key"]: f for f in again} if same else None
    return desktop.wait_for("the canvas holding still", once, 30)


def steady(d, read):
    """Whether read() gives the same twice, 0.6 s apart."""
    first = read()
    time.sleep(0.6)
    d.idle()
    return first == read()


def numbered(d, win, pane, where, share=(1, 1)):
    """Every screen of the canvas in pane(), clicked (the first twice, which
    shows the inspector; Zoom to Fit first when the canvas followed the one
    before and left it out of view): the inspector's title numbers it as
    the step chip and its journey's row line do; a screen that stands in two
    rows reads the row its chip stands in. With share (K, N), every N-th
    screen from the K-th in that order."""
    header = lambda: texts(find(root(d), "inspector-header") or {})  # noqa: E731
    detail = lambda: next((m for m in (re.match(r"^(.*) \u00b7 (\d+) of (\d+)$", w) for w in header()) if m),  # noqa: E731
                          None)
    def in_order():
        shown = still_in(d, pane)
        return [f["key"] for f in sorted(shown.values(), key=lambda f: (f["bounds"][1], f["bounds"][0]))]
    # The inspector shown first: the canvas fits itself again as it comes.
    click_at(d, win, still_in(d, pane)[in_order()[0]], count=2)
    check(settle(d, lambda: find(root(d), "inspector-header") is not None, 15), "%s: a double click shows the inspector" % where)
    chips = 0
    order = in_order()
    def shown_whole(key):
        # A click lands on a frame the canvas shows whole: one the canvas
        # followed a step out of, even in part, lies elsewhere.
        canvas = find(pane() or {}, "tandrel-canvas")
        at = still_in(d, pane).get(key)
        if canvas is None or at is None:
            return False
        c, b = canvas["bounds"], at["bounds"]
        return c[0] <= b[0] and c[1] <= b[1] and b[0] + b[2] <= c[0] + c[2] and b[1] + b[3] <= c[1] + c[3]
    for key in order[share[0] - 1::share[1]]:
        was = header()
        if not shown_whole(key):
            # The canvas followed the step before out of view: Zoom to Fit,
            # with the keys given to this pane by a click on its title (the
            # inspector may hold them).
            title = find(pane() or {}, "pane-name")
            if title is not None:
                click_at(d, win, title)
            xdo("key", "shift+1")
        at = still_in(d, pane).get(key)
        if at is None:
            check(False, "%s: the screen %s shows on the canvas fitted" % (where, key))
            continue
        name = at.get("label", "")
        click_at(d, win, at)
        named = settle(d, lambda: name in header() and detail() is not None and (header() != was or name in was), 10)
        # What is read below must be the screen clicked, not the one before.
        if not named:
            check(False, "%s: a click on %r names it in the inspector (%r)" % (where, name, header()))
            continue
        # The inspector holds the screen before for a moment while the step's code comes in.
        desktop.wait_for("the inspector holding still", lambda: steady(d, header), 10)
        got = detail()
        if got is None or name not in header():
            check(False, "%s: %r's inspector numbers it (%r)" % (where, name, header()))
            continue
        journey, k, n = got.group(1), int(got.group(2)), int(got.group(3))
        rows = rows_of(pane())
        count, _ = rows.get(journey, (None, ""))
        check(count == n, "%s: %r reads %r, its row line counts %r steps" % (where, name, got.group(0), count))
        # A screen standing in two rows reads the row its chip stands in.
        current = [(t, chip) for t, (c, chip) in rows.items() if chip]
        check(current[:1] == [(journey, "%d of %d" % (k, n))],
              "%s: %r reads %r beside its chip %r" % (where, name, got.group(0), current))
        chips += 1 if current else 0
    check(chips > 0, "%s: the chip is read beside the inspector" % where)
    # The inspector closed again.
    inspector = find(root(d), "inspector-close")
    if inspector is not None:
        click_at(d, win, inspector)
    settle(d, lambda: find(root(d), "inspector-header") is None, 10)


def in_journey_panes(d, win, k=1, n=1):
    """Each journey of the sidebar (every n-th from the k-th), Alt+clicked,
    in a pane of its own, whose map holds that journey alone: its screens
    are numbered as its chip and row line there number them."""
    rows = [m for m in nodes(root(d)) if m.get("role") == "button" and
            any(m.get("key") == "journey-" + r.get("key", "")[len("journey-row-"):]
                for r in nodes(root(d)) if r.get("key", "").startswith("journey-row-"))]
    check(len(rows) >= 4, "the sidebar lists the demo's journeys: %r" % [m.get("label") for m in rows])
    pane = lambda: next((m for m in nodes(root(d)) if m.get("label") == "Journey pane"), None)  # noqa: E731
    for row in rows[k - 1::n]:
        title = row.get("label", "")
        xdo("keydown", "alt")
        click_at(d, win, find(root(d), row["key"]) or row)
        xdo("keyup", "alt")
        check(settle(d, lambda: title in rows_of(pane()), 20), "Alt+click on %r opens its journey pane" % title)
        numbered(d, win, pane, "the journey pane of %r" % title)
        close = find(pane() or {}, "pane-close")
        if close is not None:
            click_at(d, win, close)
        check(settle(d, lambda: pane() is None, 10), "the journey pane of %r closes" % title)


def main():
    app = sys.argv[1]
    # The parts run side by side, each in a program of its own; none named runs them all.
    parts = sys.argv[2:] or ["panes", "tips", "map", "journeys-1/1"]
    if desktop.skipped(("xdotool", "convert") if "tips" in parts else ("xdotool",)):
        return 77
    if not os.path.exists(os.path.join(os.path.dirname(app), "resources", "demo", "demo.json")):
        print("skip: no bundled demo (build tandrel-app first)")
        return 77
    for part in parts:
        if part == "panes":
            panes(app)
        elif part == "tips":
            tips(app)
        else:
            steps(app, part)
    return 1 if failures else 0


def steps(app, part):
    """On the demo afresh: every screen, clicked in turn, is numbered as its
    chip and row line number it, in the main map ("map", or "map-K/N":
    every N-th screen from the K-th) or in the journey panes
    ("journeys-K/N": every N-th journey from the K-th)."""
    try:
        with desktop.scratch("tandrel-demo-steps-") as fresh:
            with desktop.running(app, dict(desktop.environment(fresh), SDL_RENDER_DRIVER="software")) as (_, d, win):
                desktop.open_demo(d, win)
                if part == "map" or part.startswith("map-"):
                    share = tuple(int(x) for x in part[len("map-"):].split("/")) if part != "map" else (1, 1)
                    numbered(d, win, lambda: find(root(d), "pane-map"), "the map", share)
                else:
                    k, n = (int(x) for x in part[len("journeys-"):].split("/"))
                    in_journey_panes(d, win, k, n)
    except desktop.NotInTime as e:
        check(False, str(e))


def tips(app):
    """On the demo afresh, in the Screens tab: the /checkout comment mark's
    tip stands above the mark, lined up on its end edge, where the tree
    places the card and the screenshot draws it, and the /cart row's picture
    card stands beside the row with the screen's picture decoded. In the
    Journeys tab the "Buy a lamp" row's tip and the "Shop" head's stand above
    them, lined up on their start edge, and the pointer moved from it straight onto the comment mark
    of "Buy a lamp" shows the mark's tip above the mark, on its end edge.
    Each hovered twice."""
    try:
        with desktop.scratch("tandrel-demo-tips-") as fresh:
            with desktop.running(app, dict(desktop.environment(fresh), SDL_RENDER_DRIVER="software")) as (_, d, win):
                desktop.open_demo(d, win)
                tab = find(root(d), "sidebar-tabs-1")
                check(tab is not None and tab.get("label") == "Screens", "the sidebar offers its Screens tab")
                if tab is None:
                    return
                click_at(d, win, tab)
                check(settle(d, lambda: find(root(d), "screen-mark-/checkout") is not None, 10),
                      "the Screens tab marks the comment on /checkout")
                for _ in range(2):
                    tip_above(d, win, fresh, "screen-mark-/checkout", "screen-mark-/checkout", True,
                              "the /checkout comment mark")
                    picture_card(d, win, "/cart")
                tab = find(root(d), "sidebar-tabs-0")
                check(tab is not None and tab.get("label") == "Journeys", "the sidebar offers its Journeys tab")
                if tab is None:
                    return
                click_at(d, win, tab)
                shop = desktop.wait_for("the Shop head", lambda: next(
                    (n["key"] for n in nodes(root(d)) if re.match(r"^section-\d+$", n.get("key", "")) and
                     "Shop" in texts(n)), None), 10)
                lamp = desktop.wait_for("Buy a lamp's comment mark", lambda: next(
                    ("journey-mark-" + n["key"][len("journey-"):] for n in nodes(root(d))
                     if n.get("label") == "Buy a lamp" and n.get("key", "").startswith("journey-") and
                     find(root(d), "journey-mark-" + n["key"][len("journey-"):])), None), 10)
                row = "journey-" + lamp[len("journey-mark-"):]
                for _ in range(2):
                    tip_above(d, win, fresh, row, "journey-row-" + lamp[len("journey-mark-"):], False,
                              "the Buy a lamp row")
                    was = tip_above(d, win, fresh, shop, shop, False, "the Shop head")
                    tip_above(d, win, fresh, lamp, lamp, True, "Buy a lamp's comment mark, reached straight from "
                              "the Shop head's tip", straight=was)
    except desktop.NotInTime as e:
        check(False, str(e))


def picture_card(d, win, route):
    """Rests the real pointer on the screen row of route: its picture card
    shows beside the row, level with its top, 14 to the side, with the
    screen's picture decoded in it."""
    size = d.tree()[0]["bounds"]
    xdo("mousemove", "--window", win, int(size[2]) - 2, int(size[3]) - 2)
    settle(d, lambda: find(root(d), "fw-tooltip") is None, 5)
    target, anchor = find(root(d), "screen-" + route), find(root(d), "screen-row-" + route)
    if target is None or anchor is None:
        check(False, "the %s row is shown" % route)
        return
    a = anchor["bounds"]
    x, y = center(target)
    xdo("mousemove", "--window", win, x + 1, y)
    d.idle()
    xdo("mousemove", "--window", win, x, y)
    card = lambda: find(root(d), "screen-card-" + route)  # noqa: E731
    check(settle(d, lambda: card() is not None, 5), "resting on the %s row shows its picture card" % route)
    picture = lambda: next((n for n in nodes(card() or {}) if n.get("kind") == "image"), None)  # noqa: E731
    check(settle(d, lambda: picture() is not None and picture()["bounds"][2] > 0, 10),
          "the card of %s shows the screen's picture, decoded" % route)
    outer = lambda: (find(root(d), "card-tip") or {}).get("bounds")  # noqa: E731
    check(settle(d, lambda: outer() and abs(outer()[1] - a[1]) <= 1 and abs(outer()[0] - (a[0] + a[2] + 14)) <= 1, 5),
          "the card of %s stands beside its row, level with its top: card %r, row %r" % (route, outer(), a))


def tip_above(d, win, tmp, key, anchor_key, end, what, straight=None):
    """Rests the real pointer on the element of key and checks that its tip
    card's bottom stands 6 above the anchor's top, its end (or start) edge on
    the anchor's, and that it is drawn there and not below the anchor; the
    words of its card. With straight (the words of the tip shown), the
    pointer comes straight from that tip's element and the card of these
    words is the one looked at."""
    target, anchor = find(root(d), key), find(root(d), anchor_key)
    if straight is None:
        size = d.tree()[0]["bounds"]
        xdo("mousemove", "--window", win, int(size[2]) - 2, int(size[3]) - 2)
        settle(d, lambda: find(root(d), "fw-tooltip") is None, 5)
    if target is None or anchor is None:
        check(False, "%s is shown" % what)
        return None
    before = os.path.join(tmp, "before.png")
    d.shot(before)
    a = anchor["bounds"]
    edge = a[0] + a[2] if end else a[0]
    words = lambda c: texts(c or {})  # noqa: E731
    card = lambda: next((c for c in [find(root(d), "tip-card")]  # noqa: E731
                         if c is not None and (straight is None or words(c) != straight)), None)

    def placed():
        c = card()
        if c is None:
            return False
        b = c["bounds"]
        return abs(b[1] + b[3] - (a[1] - 6)) <= 1 and abs((b[0] + b[2] if end else b[0]) - edge) <= 1

    x, y = center(target)
    if straight is None:
        xdo("mousemove", "--window", win, x + 1, y)
        d.idle()
    xdo("mousemove", "--window", win, x, y)
    check(settle(d, lambda: card() is not None, 5), "resting on %s shows its tip" % what)
    check(settle(d, placed, 5), "the tip of %s stands above it, lined up on its %s edge: card %r, anchor %r" %
          (what, "end" if end else "start", (card() or {}).get("bounds"), a))
    shown = words(card())
    b = (card() or {}).get("bounds")
    if not b or straight is not None:
        # Where the tip before stood, the screenshot before holds it: the
        # tree's place is what is read.
        return shown
    after = os.path.join(tmp, "after.png")
    d.shot(after)
    # Inside the card's padding where it should stand: 2 above its bottom, 10 in from the edge it lines up on.
    inside = (edge - 10 if end else edge + 10, a[1] - 8)
    fill = desktop.pixel(after, b[0] + 4, b[1] + b[3] / 2)
    check(desktop.pixel(after, *inside) == fill and desktop.pixel(before, *inside) != fill,
          "the tip of %s is drawn above it (%s at %r)" % (what, desktop.pixel(after, *inside), inside))
    below = (inside[0], a[1] + a[3] + 9)
    check(desktop.pixel(after, *below) == desktop.pixel(before, *below),
          "nothing of the tip of %s is drawn below it" % what)
    return shown


def panes(app):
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
              "the thread shows the comment and its replies (%r)" % words())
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
        # The tree stands as a pane foot: a hairline along its top over the
        # pane's own ground, not a darker slab.
        foot = find(root(d), "inspector-tree")
        check(foot is not None, "the inspector shows its element tree as a foot")
        if foot is not None:
            shot = os.path.join(tmp, "foot.png")
            d.shot(shot)
            b = foot["bounds"]
            x = b[0] + 3
            ground, line, within = (desktop.pixel(shot, x, y) for y in (b[1] - 6, b[1], b[1] + b[3] / 2))
            check(line != ground and within == ground,
                  "the element tree's foot is a hairline on the pane's ground (above %s, line %s, within %s)" %
                  (ground, line, within))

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


if __name__ == "__main__":
    sys.exit(main())
