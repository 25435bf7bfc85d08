#!/usr/bin/env python3
"""tandrel-app under Xvfb on scripts/make-demo's shop, driven with real X
input, its window read back as real screenshots: what each view holds is
drawn in every layout. A board's cards show their own screens' pictures
(compared with make-demo's PNGs) with two and three canvases on screen, a
board below the map beside the inspector and a board alone on the right
beside the map above the Plan; then the window is sized across the panes'
breakpoints (1440, 1172, 1100, 900) with the Plan pane, the Tasks board and
a board pane each tiled and each zoomed, and after every resize the Plan's
rows, the Tasks board's cards and the board's pictures are in the picture;
last a comment's thread opens beside them all.

Usage: drawn_test.py PATH/TO/tandrel-app PATH/TO/tandrel PATH/TO/make_map_runs.py"""
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ui"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drive import Checks, click_at, find, settle, settled, stop, uniform, xdo  # noqa: E402
import desktop  # noqa: E402
from desktop import at, keys, labelled, main_tree, typed, under  # noqa: E402
from commands_test import palette_run  # noqa: E402

check = Checks()

MAKE_DEMO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "make-demo")
WIDTHS = (1440, 1172, 1100, 900)
AREAS = ("Checkout", "Search", "Account")
# Places on make-demo's screens (fractions of 390 x 844) inside one colour:
# the title bar, the page, and where each screen's buttons are.
SPOTS = ((0.5, 0.057), (0.5, 0.27), (0.5, 0.388), (0.5, 0.6), (0.3, 0.89))


def picture(png):
    """A PNG's pixels as (width, height, RGB bytes), read through ImageMagick."""
    out = subprocess.run(["convert", png, "-depth", "8", "ppm:-"], capture_output=True, timeout=60,
                         check=True).stdout
    _, size, _, data = out.split(b"\n", 3)
    w, h = (int(v) for v in size.split())
    return w, h, data


def at_pixel(pic, x, y):
    w, h, data = pic
    x, y = min(max(int(x), 0), w - 1), min(max(int(y), 0), h - 1)
    i = (y * w + x) * 3
    return tuple(data[i:i + 3])


def near(a, b, by=30):
    return all(abs(u - v) <= by for u, v in zip(a, b))


def inside(box, x, y):
    return box[0] + 1 < x < box[0] + box[2] - 1 and box[1] + 1 < y < box[1] + box[3] - 1


def make_shop(tandrel, tmp):
    """make-demo's shop, its store and its run kept under tmp/demo."""
    demo = os.path.join(tmp, "demo")
    os.makedirs(demo)
    env = dict(os.environ, TANDREL_DEMO_KEEP=demo)
    subprocess.run([MAKE_DEMO, tandrel], env=env, check=True, stdout=subprocess.DEVNULL, timeout=300)
    return demo


def open_shop(app, demo, tmp, name):
    """The program over a fresh copy of the shop's store, its map open at
    1440 x 900; the process, the driver and the window."""
    env = desktop.environment(os.path.join(tmp, name))
    env.update(SDL_RENDER_DRIVER="software", HOME=os.path.join(tmp, name), GIT_CONFIG_GLOBAL="/dev/null",
               GIT_CONFIG_NOSYSTEM="1")
    env["TANDREL_DATA_DIR"] = os.path.join(tmp, name, "store")
    shutil.copytree(os.path.join(demo, "data"), env["TANDREL_DATA_DIR"])
    shop = os.path.join(demo, "shop")
    head = subprocess.run(["git", "-C", shop, "rev-parse", "HEAD"], capture_output=True, text=True,
                          check=True).stdout.strip()
    desktop.remember(env, [(shop, "shop", head)])
    proc, d, win = desktop.start(app, env)
    xdo("windowsize", win, 1440, 900)
    d.idle()
    card = desktop.wait_for("the shop's card", lambda: settled(d, "recent-" + shop), 30)
    click_at(d, win, card)
    desktop.wait_for("the shop's map", lambda: desktop.settled_frames(d), 60)
    return proc, d, win


def screens(d):
    """Each map screen's label and the make-demo step whose picture it shows."""
    return {f.get("label"): f["key"].split("/")[1] for f in desktop.map_frames(d) if f.get("key", "").count("/") == 2}


def board_panes(d):
    return [n for n in under(main_tree(d), "pane-") if n.get("label") == "Board pane"]


def board_cards(pane):
    """A board pane's canvas and the cards it shows."""
    canvas = find(pane, "tandrel-canvas") or pane
    return canvas, [n for n in under(pane, "") if n.get("role") == "image" and n.get("label") != "Minimap"]


def wrong_cards(d, tmp, shots, steps, name, count):
    """The board cards on screen whose pictures are not their screens' (the
    colour at each spot in view against make-demo's PNG), {} when every
    board's cards are right and there are at least `count` of them."""
    path = os.path.join(tmp, name + ".png")
    d.shot(path)
    shot = picture(path)
    covers = [n["bounds"] for n in under(main_tree(d), "board-bar")]
    wrong, seen = {}, 0
    for pane in board_panes(d):
        canvas, cards = board_cards(pane)
        for c in cards:
            src = steps.get(c.get("label"))
            if not src:
                wrong[c.get("label")] = "no screen of that name on the map"
                continue
            x, y, w, h = c["bounds"]
            off = []
            looked = 0
            for fx, fy in SPOTS:
                px, py = x + fx * w, y + fy * h
                if not inside(canvas["bounds"], px, py) or any(inside(b, px, py) for b in covers):
                    continue
                looked += 1
                got, want = at_pixel(shot, px, py), at_pixel(shots[src], fx * 390, fy * 844)
                if not near(got, want):
                    off.append(((int(px), int(py)), got, want))
            seen += looked > 0
            if off:
                wrong["%s on %s" % (c.get("label"), pane.get("key"))] = off
    if seen < count and not wrong:
        wrong["cards"] = "%d cards in view, wanted %d" % (seen, count)
    return wrong


def pictures_right(d, tmp, shots, steps, name, count):
    """Whether the boards' cards show their pictures, looked at for a few
    seconds (pictures come in as they are decoded); with what was wrong."""
    got = {}
    for i in range(16):
        got = wrong_cards(d, tmp, shots, steps, "%s-%d" % (name, i), count)
        if not got:
            return True, got
        time.sleep(0.5)
        d.idle()
    return False, got


def new_board(d, name):
    """New Board… from the palette, answered with the name; whether a board opened."""
    before = len(board_panes(d))
    if not palette_run(d, "New Board…"):
        return False
    if not settle(d, lambda: at(d, "board-prompt-field") is not None, 10):
        return False
    typed(name)
    keys("Return")
    return settle(d, lambda: len(board_panes(d)) > before, 15)


def choose(d, win, labels):
    """Selects the map's screens of those labels, the first by a click, the rest by Shift+click."""
    shown = {f.get("label"): f for f in desktop.wait_for("the map's screens", lambda: desktop.settled_frames(d), 30)}
    canvas = find(at(d, "pane-map"), "tandrel-canvas")["bounds"]
    for i, label in enumerate(labels):
        # The middle of the part in view (a zoomed map shows some in part).
        b = clipped(shown[label]["bounds"], canvas)
        xdo("mousemove", "--window", win, int(b[0] + b[2] / 2), int(b[1] + b[3] / 2))
        d.idle()
        if i:
            xdo("keydown", "shift")
        xdo("click", 1)
        if i:
            xdo("keyup", "shift")
        d.idle()


def bounds(d, key):
    return (at(d, key) or {}).get("bounds")


def meets(a, b):
    return a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and b[1] < a[1] + a[3]


def below(upper, lower):
    return bool(upper and lower) and lower[1] >= upper[1] + upper[3] - 1


def beside(left, right):
    return bool(left and right) and right[0] >= left[0] + left[2] - 1


def outer_edges(d, tmp, pane, name):
    """For the board's leftmost and lowest cards, the grey just past each
    card's left or bottom edge at its middle and the ground 30 points
    further out: the edge of what the board draws lies there, and a frame's
    outline and shadow are drawn past it."""
    canvas, cards = board_cards(pane)
    if not cards:
        return []
    left = min(c["bounds"][0] for c in cards)
    bottom = max(c["bounds"][1] + c["bounds"][3] for c in cards)
    path = os.path.join(tmp, name + ".png")
    d.shot(path)
    shot = picture(path)
    out = []
    for c in cards:
        x, y, w, h = c["bounds"]
        if x - left < 1 and inside(canvas["bounds"], x - 30, y + h / 2):
            out.append((at_pixel(shot, int(x) - 1, y + h / 2), at_pixel(shot, x - 30, y + h / 2)))
        if bottom - (y + h) < 1 and inside(canvas["bounds"], x + w / 2, y + h + 30):
            out.append((at_pixel(shot, x + w / 2, int(y + h) + 1), at_pixel(shot, x + w / 2, y + h + 30)))
    return [(sum(e) // 3, sum(g) // 3) for e, g in out]


def click_map_ground(d, win):
    """A click on the map's ground near its bottom-left corner: no screen chosen."""
    m = bounds(d, "pane-map")
    xdo("mousemove", "--window", win, int(m[0] + 40), int(m[1] + m[3] - 60))
    d.idle()
    xdo("click", 1)
    d.idle()


def board_below_map(app, demo, tmp, shots):
    """The inspector open at the right, a board of "Your cart" opens below
    the map; then a second board, a third canvas."""
    proc, d, win = open_shop(app, demo, tmp, "below")
    try:
        steps = screens(d)
        keys("ctrl+k")
        settle(d, lambda: at(d, "palette-query") is not None, 10)
        typed("cart")
        settle(d, lambda: at(d, "palette-list") is not None, 10)
        keys("Return")
        check(settle(d, lambda: at(d, "pane-inspector") is not None, 15), "Ctrl+K \"cart\" opens the inspector")
        check(new_board(d, "B"), "New Board… opens a board of the chosen screen")
        boards = board_panes(d)
        check(boards and below(bounds(d, "pane-map"), boards[0]["bounds"]),
              "the board opens below the map (%r, %r)" % (bounds(d, "pane-map"), [b["bounds"] for b in boards]))
        ok, seen = pictures_right(d, tmp, shots, steps, "below", 1)
        check(ok, "below the map, beside the inspector, the board's card shows its picture (%r)" % (seen,))
        choose(d, win, ["Shop"])
        check(new_board(d, "C"), "a second board opens")
        ok, seen = pictures_right(d, tmp, shots, steps, "below-three", 2)
        check(ok, "with three canvases on screen, every board's cards show their pictures (%r)" % (seen,))
        # Nothing chosen (Escape on the map): an empty board, whose words
        # stand clear of its tools.
        choose(d, win, ["Shop"])
        keys("Escape")
        settle(d, lambda: not [f for f in desktop.map_frames(d) if f.get("value") == "Selected"], 5)
        check(new_board(d, "D"), "New Board… with nothing chosen opens an empty board")
        empty = [p for p in board_panes(d) if find(p, "tandrel-empty-title") or find(p, "tandrel-empty-text")]
        covered = [(find(p, k)["bounds"], bar["bounds"]) for p in empty for bar in under(p, "board-bar")
                   for k in ("tandrel-empty-title", "tandrel-empty-text")
                   if bar["key"] == "board-bar" and find(p, k) and meets(find(p, k)["bounds"], bar["bounds"])]
        check(empty and not covered, "the Board tools cover no word of \"Empty board\" (%r)"
              % (covered or [p["bounds"] for p in board_panes(d)],))
    finally:
        d.close()
        stop(proc)


def comment(d, win, frame, words):
    """Add Comment, a click on the screen, the words and Ctrl+Return; whether the composer closed."""
    if not palette_run(d, "Add Comment"):
        return False
    b = frame["bounds"]
    # Away from the spots the pictures are looked at, where its pin stays.
    if not desktop.comment_at(d, win, b[0] + b[2] * 0.85, b[1] + b[3] * 0.75, words):
        return False
    ok = settle(d, lambda: at(d, "tandrel-composer-text") is None, 10)
    keys("Escape")
    return ok


def add_areas(d, win):
    """The Plan's first area from its first row, the others through Add area."""
    first = desktop.wait_for("the Plan's first row", lambda: settled(d, "plan-area-first"), 20)
    click_at(d, win, first)
    for i, name in enumerate(AREAS):
        if i:
            click_at(d, win, desktop.wait_for("Add area", lambda: settled(d, "plan-area-add"), 20))
        settle(d, lambda: at(d, "plan-area-name") is not None, 10)
        typed(name)
        keys("Return")
        settle(d, lambda: at(d, "plan-row-" + name) is not None, 10)


def drawn_boxes(d, tmp, name, boxes):
    """The boxes (label → bounds) that are one colour in a screenshot: a row
    or card the tree holds that was not painted."""
    path = os.path.join(tmp, name + ".png")
    d.shot(path)
    return [k for k, b in boxes.items() if not b or b[2] < 4 or b[3] < 4 or uniform(path, b)]


def clipped(box, to):
    """box cut to the rectangle `to`, or None when nothing is left."""
    x0, y0 = max(box[0], to[0]), max(box[1], to[1])
    x1, y1 = min(box[0] + box[2], to[0] + to[2]), min(box[1] + box[3], to[1] + to[3])
    return [x0, y0, x1 - x0, y1 - y0] if x1 - x0 >= 4 and y1 - y0 >= 4 else None


def views_drawn(d, tmp, shots, steps, name, views):
    """What is wrong with the views named (plan, tasks, board) in the
    window's picture now: a Plan row, a Tasks card or a board card missing
    from the tree, or there and not drawn."""
    wrong = []
    if "plan" in views:
        pane = bounds(d, "pane-plan")
        rows = {a: bounds(d, "plan-row-" + a) for a in AREAS}
        missing = [a for a, b in rows.items() if not b]
        boxes = {a: clipped(b, pane) for a, b in rows.items() if b}
        wrong += ["Plan row %s not in the tree" % a for a in missing]
        wrong += ["Plan row %s not drawn" % a for a in drawn_boxes(d, tmp, name + "-plan", boxes)]
    if "tasks" in views:
        pane = bounds(d, "pane-tasks")
        cards = [n for n in under(at(d, "pane-tasks") or {}, "task-card-") if n["key"].count("-") == 2]
        if not cards:
            wrong.append("no Tasks card in the tree")
        boxes = {n["key"]: clipped(n["bounds"], pane) for n in cards}
        wrong += ["Tasks card %s not drawn" % k for k in drawn_boxes(d, tmp, name + "-tasks", boxes)]
    if "board" in views:
        bad = wrong_cards(d, tmp, shots, steps, name + "-board", 1)
        if bad:
            wrong.append("board cards: %r" % (bad,))
    return wrong


def across_breakpoints(d, win, tmp, shots, steps, say, views):
    """The window sized to each width: after each, the views hold and draw their rows and cards."""
    for w in WIDTHS:
        xdo("windowsize", win, w, 900)
        # The resize reaches the program; then rows and cards are looked at
        # once: a view that shows them only when something else asks for a
        # frame (the driver's own questions do) fails here.
        time.sleep(1)
        d.idle()
        name = "%s-%d" % (say.replace(" ", "-"), w)
        got = views_drawn(d, tmp, shots, steps, name, [v for v in views if v != "board"])
        if "board" in views:
            # Pictures come in as they are decoded.
            for i in range(12):
                bad = views_drawn(d, tmp, shots, steps, "%s-%d" % (name, i), ["board"])
                if not bad:
                    break
                time.sleep(0.5)
                d.idle()
            got += bad
        check(not got, "%s at %d wide: %s" % (say, w, "; ".join(got) or "every row and card is drawn"))
    xdo("windowsize", win, 1440, 900)
    d.idle()


def zoomed(d, win, key, then):
    """The pane zoomed from its Pane menu's Zoom Pane, `then` run, and the
    zoom left by its header's button."""
    more = find(at(d, key) or {}, "pane-more")
    item = None
    if more:
        click_at(d, win, more)
        item = desktop.poll(lambda: labelled(at(d, "fw-overlays") or {}, "Zoom Pane"), 10)
    if item:
        click_at(d, win, item)
    ok = item is not None and settle(d, lambda: at(d, "pane-zoom") is not None, 10)
    check(ok, "the Pane menu's Zoom Pane zooms %s" % key)
    if not ok:
        return
    then()
    click_at(d, win, at(d, "pane-zoom"))
    settle(d, lambda: at(d, "pane-zoom") is None, 10)


def board_beside_map(app, demo, tmp, shots):
    """A board of all three screens alone at the right, the Plan below the
    map, a second board between them; then the walk across the breakpoints."""
    proc, d, win = open_shop(app, demo, tmp, "beside")
    try:
        steps = screens(d)
        choose(d, win, ["Shop", "Your cart", "Thank you"])
        check(new_board(d, "B"), "New Board… opens a board of three screens")
        # The map keeps the focus, so the Plan opens below it.
        click_map_ground(d, win)
        click_at(d, win, desktop.wait_for("the Plan button", lambda: settled(d, "toggle-plan"), 20))
        check(settle(d, lambda: at(d, "pane-plan") is not None, 10), "the Plan button opens the Plan pane")
        boards = board_panes(d)
        check(boards and beside(bounds(d, "pane-map"), boards[0]["bounds"]) and
              below(bounds(d, "pane-map"), bounds(d, "pane-plan")),
              "the board stands right of the map, the Plan below the map (%r, %r, %r)"
              % (bounds(d, "pane-map"), [b["bounds"] for b in boards], bounds(d, "pane-plan")))
        ok, seen = pictures_right(d, tmp, shots, steps, "beside", 3)
        check(ok, "the board alone at the right shows its cards' pictures beside the map above the Plan (%r)"
              % (seen,))
        edges = outer_edges(d, tmp, board_panes(d)[0], "beside-edges")
        check(edges and all(g - e >= 4 for e, g in edges),
              "the board's outermost cards keep their outline and shadow beside the Plan (%r)" % (edges,))
        choose(d, win, ["Your cart"])
        check(new_board(d, "C"), "a second board opens")
        ok, seen = pictures_right(d, tmp, shots, steps, "beside-three", 4)
        check(ok, "with three canvases on screen, every board's cards show their pictures (%r)" % (seen,))
        short = [p for p in board_panes(d) if p["bounds"][3] < 300]
        covered = [(c.get("label"), c["bounds"], bar["bounds"]) for p in short for c in board_cards(p)[1]
                   for bar in under(p, "board-bar") if bar["key"] == "board-bar" and meets(c["bounds"], bar["bounds"])]
        check(short and not covered, "in a short board pane the Board tools cover no card (%r)"
              % (covered or [p["bounds"] for p in board_panes(d)],))

        # The walk: a Plan of three areas, zoomed while nothing else asks
        # for frames (a table turned sideways by a resize and built no more
        # showed no rows); then a comment for the Tasks board.
        add_areas(d, win)
        check(all(at(d, "plan-row-" + a) for a in AREAS), "the Plan holds its three areas")
        zoomed(d, win, "pane-plan", lambda: across_breakpoints(d, win, tmp, shots, steps, "zoomed plan", ("plan",)))
        frame = desktop.wait_for("the map's screens", lambda: desktop.settled_frames(d), 30)[0]
        check(comment(d, win, frame, "Checkout button is slow"), "a comment is written on a screen")
        click_at(d, win, desktop.wait_for("the Tasks button", lambda: settled(d, "toggle-tasks"), 20))
        check(settle(d, lambda: at(d, "pane-tasks") is not None, 10), "the Tasks button opens the Tasks board")
        across_breakpoints(d, win, tmp, shots, steps, "tiled", ("plan", "tasks", "board"))
        board = board_panes(d)[0]["key"]
        for key, view in (("pane-tasks", "tasks"), (board, "board")):
            zoomed(d, win, key, lambda: across_breakpoints(d, win, tmp, shots, steps, "zoomed " + view, (view,)))
        # The comment's thread opened from its card: one pane more beside the boards.
        cards = [n for n in under(at(d, "pane-tasks") or {}, "task-card-") if n["key"].count("-") == 2]
        if cards:
            click_at(d, win, cards[0])
        check(settle(d, lambda: at(d, "pane-ticket") is not None, 10), "a click on the Tasks card opens its thread")
        ok, seen = pictures_right(d, tmp, shots, steps, "thread", 4)
        check(ok, "with the thread open too, every board's cards show their pictures (%r)" % (seen,))
    finally:
        d.close()
        stop(proc)


def main():
    app, tandrel = sys.argv[1], sys.argv[2]
    if desktop.skipped(("xdotool", "convert", "git", "sqlite3")):
        return 77
    with desktop.scratch("tandrel-drawn-") as tmp:
        demo = make_shop(tandrel, tmp)
        shots = {s: picture(os.path.join(demo, "runs", "demo-checkout", "shots", s + ".png"))
                 for s in ("open", "add", "cart", "pay")}
        for run in (lambda: board_below_map(app, demo, tmp, shots), lambda: board_beside_map(app, demo, tmp, shots)):
            try:
                run()
            except desktop.NotInTime as e:
                check(False, str(e))
    return check.end()


if __name__ == "__main__":
    sys.exit(main())
