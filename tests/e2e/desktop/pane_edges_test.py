#!/usr/bin/env python3
"""tandrel-app under Xvfb on a captured shop, driven with real X input: what
a pane's header and its board's tools bar offer stays inside the pane's card,
drawn, at 1440 and 1000 px wide, with Map, Tasks, a board, Plan and a Capture
Log tiled, with the five side by side (a board's bar, and its rename field,
inside a card of 150 px) and with Map, Plan and Map 2; a tool the header or
the board's bar has no room for is in the pane's menu; a board's rename field
holding a name of six lines keeps the header's height, and below 1000 px
each card keeps its controls inside it (tilings). A board beside the Plan
fits its pane after File › Open Recent away and back (reopen). A Capture
Log kept from an earlier start
offers Copy for Agent off with its reason, and the Plan's epic given to an
agent whose command is gone says that its command was not found (words).
The Map header's words stand whole while its spacer has room, at 900 × 700
and beside the inspector at 1440 × 900; after File › Open Recent into Map,
Capture Log, Tasks, a board and Plan side by side the Map card is named,
twice; and at 960 px each of the five headers still shows its pane's icon
(header).

Usage: pane_edges_test.py PATH/TO/tandrel-app PATH/TO/tandrel PATH/TO/make_map_runs.py
       PATH/TO/tandrel-appdrive tilings|reopen|words|header"""
import contextlib
import json
import os
import stat
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ui"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drive import Checks, click_at, find, node, root, settle, settled, uniform, xdo  # noqa: E402
import desktop  # noqa: E402
from desktop import keys, texts, typed, under  # noqa: E402

check = Checks()

SIX_LINES = "Checkout\nsecond\nthird\nfourth\nfifth\nsixth"
HEADERS = ("pane-header", "canvas-header", "inspector-header")


def nodes(n):
    yield n
    for c in n.get("children", []):
        yield from nodes(c)


def cards(d):
    """Each pane's card on show: key to node."""
    tiles = find(root(d), "tiles") or {}
    return {c["key"]: c for c in tiles.get("children", []) if c.get("key", "").startswith("pane-")}


def header_of(card):
    return next((n for n in nodes(card) if n.get("key", "").startswith(HEADERS)), None)


def inside(b, box, slack=0.5):
    return (b[0] >= box[0] - slack and b[1] >= box[1] - slack and b[0] + b[2] <= box[0] + box[2] + slack and
            b[1] + b[3] <= box[1] + box[3] + slack)


def tools_of(card):
    """What a person can act on in the card's header, and its board's tools."""
    out = []
    head = header_of(card)
    for n in nodes(head or {}):
        if (n.get("role") in ("button", "toggle", "checkbox", "textbox") or n.get("key", "").startswith("segment") or
                n.get("key", "").endswith("-field")):
            out.append(n)
    for key in ("board-note", "board-connect", "board-group", "board-tidy"):
        hit = find(card, key)
        if hit is not None:
            out.append(hit)
    return out


def places(d):
    """Where each card and each of its tools stands."""
    return {key: (card["bounds"], [t["bounds"] for t in tools_of(card)]) for key, card in cards(d).items()}


def blank_tools(d, shot):
    """The keys of the tools inside their cards that show no ink in the shot."""
    return [t.get("key") for card in cards(d).values() for t in tools_of(card)
            if inside(t["bounds"], card["bounds"]) and t["bounds"][2] >= 4 and uniform(shot, t["bounds"])]


def tools_inside(d, tmp, where):
    """Every card's header tools and board tools lie inside the card and
    show ink where they stand; every card keeps its Close Pane. Read once
    the cards and their tools hold their places, and shot once they are
    drawn there."""
    def held():
        first = places(d)
        time.sleep(0.5)
        d.idle()
        return first and places(d) == first
    desktop.poll(held, 10)
    shot = os.path.join(tmp, "tools.png")

    def drawn():
        d.shot(shot)
        return not blank_tools(d, shot)
    desktop.poll(drawn, 5)
    shown = cards(d)
    check(len(shown) >= 3, "%s: the panes are on show (%r)" % (where, sorted(shown)))
    for key, card in sorted(shown.items()):
        box = card["bounds"]
        tools = tools_of(card)
        out = [(t.get("key"), t.get("label"), t["bounds"]) for t in tools if not inside(t["bounds"], box)]
        check(not out, "%s: every tool of %s lies inside its card %r (%r)" % (where, key, box, out))
        blank = [t.get("key") for t in tools if inside(t["bounds"], box) and t["bounds"][2] >= 4 and
                 uniform(shot, t["bounds"])]
        check(not blank, "%s: every tool of %s is drawn where it stands (%r)" % (where, key, blank))
        words = [(n.get("key"), n.get("text"), n["bounds"]) for n in nodes(header_of(card) or {})
                 if n.get("text") and not inside(n["bounds"], box)]
        check(not words, "%s: every text of %s's header lies inside its card %r (%r)" % (where, key, box, words))
        close = find(header_of(card) or {}, "pane-close")
        check(close is not None and inside(close["bounds"], box),
              "%s: %s keeps its Close Pane inside it (%r)" % (where, key, close and close["bounds"]))


def controls_inside(d, where):
    """Every card's pane-controls-box lies inside the card, and no text of
    its header runs under them."""
    for key, card in sorted(cards(d).items()):
        head = header_of(card) or {}
        box = find(head, "pane-controls-box") or find(head, "pane-controls")
        check(box is not None and inside(box["bounds"], card["bounds"]),
              "%s: %s's controls lie inside its card %r (%r)" % (where, key, card["bounds"], box and box["bounds"]))
        if box is None:
            continue
        # What the header's start still draws ends before them: it gave way
        # whole, not cut under them.
        under = [(n.get("key"), n.get("text"), n["bounds"]) for n in nodes(head) if n.get("text") and
                 n["bounds"][0] + n["bounds"][2] > box["bounds"][0] + 0.5 and n["bounds"][0] < box["bounds"][0]]
        check(not under, "%s: no text of %s's header runs under its controls (%r)" % (where, key, under))


def sized(d, win, w, h):
    xdo("windowsize", win, w, h)
    desktop.wait_for("the window at %dx%d" % (w, h),
                     lambda: (find(root(d), "tiles") or {}).get("bounds", [0, 0, 0, 0])[2] > w - 300, 20)


def app_json(data):
    for top, _, files in os.walk(data):
        if "app.json" in files:
            return os.path.join(top, "app.json")
    return None


def retiled(data, change):
    """The stored tiling's panes handed to change, which rewrites them in
    place and says whether it could: whether they were written."""
    path = app_json(data)
    if not path:
        return False
    with open(path) as f:
        settings = json.load(f)
    panes = settings.get("panes") or {}
    if not panes.get("root") or not change(panes):
        return False
    settings["panes"] = panes
    with open(path, "w") as f:
        json.dump(settings, f)
    return True


def with_capture_log(data):
    """The stored tiling given a Capture Log at its right, as a pane kept
    from a start whose capture is gone: whether it was written."""
    def change(panes):
        panes["root"] = {"across": True, "ratio": 0.8, "a": panes["root"], "b": {"pane": "capture"}}
        panes["panes"].append({"id": "capture", "kind": "capture", "subject": "last"})
        return True
    return retiled(data, change)


def side_by_side(data):
    """The stored tiling made Map, Capture Log, Tasks, the board and Plan side
    by side, a fifth each: whether it was written."""
    def change(panes):
        ids = {p.get("kind"): p.get("id") for p in panes.get("panes", [])}
        order = [ids.get(kind) for kind in ("map", "capture", "tasks", "board", "plan")]
        if None in order:
            return False
        tile = {"pane": order[-1]}
        for i in range(len(order) - 2, -1, -1):
            tile = {"across": True, "ratio": 1.0 / (len(order) - i), "a": {"pane": order[i]}, "b": tile}
        panes["root"] = tile
        return True
    return retiled(data, change)


def restarted(env):
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)


@contextlib.contextmanager
def reopened(app, env, repo):
    """The program started again on the shop, once its Capture Log and board show."""
    restarted(env)
    with desktop.running(app, env) as (proc, d, win):
        desktop.open_recent(d, win, repo)
        desktop.wait_for("the shop's panes", lambda: node(d, "pane-capture") is not None and
                         node(d, "board-bar") is not None, 60)
        yield proc, d, win


def open_board(d, win, name):
    click_at(d, win, node(d, "sidebar-tabs-2"))
    row = desktop.poll(lambda: next((n for n in under(root(d), "board-") if name in " ".join(texts(n))), None), 15)
    check(row is not None, "the Boards tab lists %r" % name)
    if row:
        click_at(d, win, row)
    return settle(d, lambda: node(d, "board-bar") is not None, 15)


def toggled(d, win, button, pane):
    b = desktop.wait_for("the %s button" % button, lambda: settled(d, button), 20)
    click_at(d, win, b)
    return settle(d, lambda: node(d, pane) is not None, 10)


def menu_offers(d, win, pane, label):
    """The pane's menu opened from its header; the item with that label, or None."""
    more = find(node(d, pane) or {}, "pane-more")
    if more is None:
        return None
    click_at(d, win, more)
    return desktop.poll(lambda: find(root(d), label) or desktop.labelled(root(d), label), 10)


def five_panes(app, env, repo, tmp):
    """Map, Tasks, a board, Plan and a Capture Log side by side."""
    with desktop.running(app, env) as (proc, d, win):
        desktop.open_recent(d, win, repo)
        desktop.wait_for("the shop's map", lambda: desktop.settled_frames(d), 90)
        sized(d, win, 1440, 900)
        check(open_board(d, win, "Checkout"), "a click on the board opens it")
        check(toggled(d, win, "toggle-tasks", "pane-tasks"), "the Tasks button shows the Tasks pane")
        check(toggled(d, win, "toggle-plan", "pane-plan"), "the Plan button shows the Plan pane")
        xdo("key", "ctrl+q")
        proc.wait(timeout=30)
    check(with_capture_log(env["TANDREL_DATA_DIR"]), "the project's settings keep its panes")
    with reopened(app, env, repo) as (proc, d, win):
        for w, h in ((1440, 900), (1000, 700)):
            sized(d, win, w, h)
            tools_inside(d, tmp, "five panes at %d" % w)
        # The Plan pane's tools that its header has no room for are in its menu.
        plan = node(d, "pane-plan")
        shown = {t.get("key") for t in tools_of(plan or {})}
        cut = [k for k in ("plan-new-epic", "plan-blueprint") if k not in shown]
        for key, label in (("plan-new-epic", "New Epic"), ("plan-blueprint", "Project Blueprint")):
            if key in shown:
                continue
            item = menu_offers(d, win, "pane-plan", label)
            check(item is not None and item.get("enabled", True),
                  "the Plan pane's menu offers %s, which its header had no room for (%r)" % (label, item))
            xdo("key", "Escape")
            d.idle()
        if find(plan or {}, "plan-track") is None:
            cut.append("plan-track")
            item = menu_offers(d, win, "pane-plan", "Inbox")
            check(item is not None and item.get("enabled", True),
                  "the Plan pane's menu offers its Inbox, which its header had no room for (%r)" % item)
            if item:
                click_at(d, win, item)
                check(settle(d, lambda: find(node(d, "pane-plan") or {}, "plan-inbox") is not None, 10),
                      "chosen there, the Plan shows its Inbox")
                # Back to the Plan by its switch, which the Inbox's fewer tools may leave room for, else by the menu.
                plan_choice = next((n for n in nodes(find(node(d, "pane-plan") or {}, "plan-track") or {})
                                    if n.get("label") == "Plan" and n.get("key", "").startswith("segment")), None)
                again = plan_choice or menu_offers(d, win, "pane-plan", "Inbox")
                if again:
                    click_at(d, win, again)
                check(settle(d, lambda: find(node(d, "pane-plan") or {}, "plan-inbox") is None, 10),
                      "chosen again, the Plan shows its table")
        check(bool(cut), "at 1000 px the Plan pane's header leaves a tool to its menu")
        xdo("key", "ctrl+q")
        proc.wait(timeout=30)
    check(side_by_side(env["TANDREL_DATA_DIR"]), "the project's settings keep its five panes")
    with reopened(app, env, repo) as (proc, d, win):
        check(settle(d, lambda: len(cards(d)) == 5, 10), "the five panes stand side by side (%r)" % sorted(cards(d)))
        for w, h in ((1440, 900), (1000, 700)):
            sized(d, win, w, h)
            tools_inside(d, tmp, "five panes side by side at %d" % w)
        task_words(d, tmp, "five panes side by side at 1000")
        board_menu(d, win)
        board_rename(d, win, tmp)
        board_refused(d, win)
        # Below 1000 px each card is narrower than its least width: its
        # controls still stand inside it, the Map's too.
        for w, h in ((960, 720), (940, 720)):
            sized(d, win, w, h)
            tools_inside(d, tmp, "five panes side by side at %d" % w)
            controls_inside(d, "five panes side by side at %d" % w)
        xdo("key", "ctrl+q")
        proc.wait(timeout=30)


def board_card(d):
    return next((c for c in cards(d).values() if c.get("label") == "Board pane"), None)


def board_menu(d, win):
    """The board's tools its narrow bar has no room for are in the pane's menu."""
    shown = {t.get("key") for t in tools_of(board_card(d) or {})}
    for key, label in (("board-note", "Note"), ("board-connect", "Arrow"), ("board-group", "Section"),
                       ("board-tidy", "Tidy")):
        if key in shown:
            continue
        more = find(board_card(d) or {}, "pane-more")
        check(more is not None, "the board pane has its menu")
        if more is None:
            return
        click_at(d, win, more)
        item = desktop.poll(lambda: desktop.labelled(root(d), label) or
                            next((n for n in nodes(root(d)) if n.get("text") == label), None), 10)
        check(item is not None, "the board pane's menu offers %s, which its bar had no room for" % label)
        xdo("key", "Escape")
        d.idle()


def board_rename(d, win, tmp):
    """Rename Board… in the narrow board pane: the field stays inside its card."""
    name = find(board_card(d) or {}, "pane-name")
    check(name is not None, "the narrow board pane's header shows its name")
    if name is None:
        return
    click_at(d, win, name)
    field = desktop.poll(lambda: node(d, "board-rename-field"), 10)
    check(field is not None, "a click on the board's name opens its rename field")
    if field is None:
        return
    tools_inside(d, tmp, "the board renamed in its narrow pane")
    # The field ends before the pane's menu and Close Pane, so what is typed shows.
    field = desktop.poll(lambda: settled(d, "board-rename-field"), 10) or field
    more = find(board_card(d) or {}, "pane-more")
    check(more is not None and field["bounds"][0] + field["bounds"][2] <= more["bounds"][0] + 0.5,
          "the rename field ends before the pane's menu (%r, %r)" % (field["bounds"], more and more["bounds"]))
    xdo("key", "Escape")
    d.idle()


def task_words(d, tmp, where):
    """The Tasks card's words are drawn, whatever its width: they give way last."""
    tasks = node(d, "pane-tasks") or {}
    lines = [n for n in nodes(tasks) if n.get("key", "").startswith("task-line-")]
    words = [w for line in lines for w in nodes(line) if w.get("key") == "words"]
    check(bool(words), "%s: the Tasks card lists its task (%r)" % (where, [n.get("key") for n in lines]))
    shot = os.path.join(tmp, "tasks.png")
    d.shot(shot)
    for w in words:
        b = w["bounds"]
        check(b[2] >= 30 and not uniform(shot, b), "%s: the task's words %r are drawn (%r, Tasks %r)" %
              (where, w.get("text"), b, tasks.get("bounds")))


def board_refused(d, win):
    """A name over 120 characters typed in the narrow board's rename field:
    the board keeps its name, and the refusal shows in the board's pane, in
    plain words."""
    name = find(board_card(d) or {}, "pane-name")
    check(name is not None, "the narrow board pane's header shows its name")
    if name is None:
        return
    click_at(d, win, name)
    check(desktop.poll(lambda: node(d, "board-rename-field"), 10) is not None, "its rename field opens again")
    typed("n" * 130)
    keys("Return")
    notice = desktop.poll(lambda: node(d, "canvas-notice"), 15)
    said = " ".join(texts(notice or {}))
    check(said == "A board's name has at most 120 characters.", "the refusal is said in plain words (%r)" % said)
    board = board_card(d) or {}
    check(notice is not None and inside(notice["bounds"], board.get("bounds", [0, 0, 0, 0])),
          "in the board's pane, where the name was typed (%r in %r)" % (notice and notice["bounds"], board.get("bounds")))
    check("Checkout" in " ".join(texts(header_of(board) or {})), "the board keeps its name")


def maps_beside_plan(app, env, repo, tmp):
    """Map, Plan and Map 2: the Plan pane split at 1440 px, then the window
    narrowed to 1000 × 700 with the sidebar hidden and shown."""
    with desktop.running(app, env) as (proc, d, win):
        desktop.open_recent(d, win, repo)
        desktop.wait_for("the shop's map", lambda: desktop.settled_frames(d), 90)
        sized(d, win, 1440, 900)
        click_at(d, win, desktop.wait_for("the sidebar button", lambda: settled(d, "toggle-sidebar"), 20))
        check(toggled(d, win, "toggle-plan", "pane-plan"), "the Plan button shows the Plan pane")
        split = menu_offers(d, win, "pane-plan", "Split Across")
        check(split is not None and split.get("enabled", True), "the Plan pane can split across (%r)" % split)
        if split:
            click_at(d, win, split)
        check(settle(d, lambda: len(cards(d)) == 3, 10), "Map, Plan and Map 2 are on show (%r)" % sorted(cards(d)))
        tools_inside(d, tmp, "Map, Plan and Map 2 at 1440")
        sized(d, win, 1000, 700)
        tools_inside(d, tmp, "Map, Plan and Map 2 at 1000 without the sidebar")
        click_at(d, win, desktop.wait_for("the sidebar button", lambda: settled(d, "toggle-sidebar"), 20))
        settle(d, lambda: (node(d, "pane-map") or {"bounds": [0]})["bounds"][0] > 200, 10)
        tools_inside(d, tmp, "Map, Plan and Map 2 at 1000 beside the sidebar")
        xdo("key", "ctrl+q")
        proc.wait(timeout=30)


def six_line_rename(app, env, repo):
    """Rename Board… on a board whose stored name has six lines: the field
    stays within the header's 44 px, below its top."""
    with desktop.running(app, env) as (proc, d, win):
        desktop.open_recent(d, win, repo)
        desktop.wait_for("the shop's map", lambda: desktop.settled_frames(d), 90)
        check(open_board(d, win, "sixth"), "a click on the six-line board opens it")
        board = next((c for c in cards(d).values() if c.get("label") == "Board pane" and
                      "sixth" in " ".join(texts(c))), None)
        name = find(board or {}, "pane-name")
        check(name is not None, "the board pane's header shows its name")
        if name:
            click_at(d, win, name)
        field = desktop.poll(lambda: node(d, "board-rename-field"), 10)
        check(field is not None, "a click on the board's name opens its rename field")
        if field:
            keys("End")
            d.idle()
            field = node(d, "board-rename-field")
            head = header_of(next((c for c in cards(d).values() if find(c, "board-rename-field")), {})) or {}
            hb, fb = head.get("bounds", [0, 0, 0, 0]), field["bounds"]
            check(fb[1] >= hb[1] - 0.5 and fb[1] + fb[3] <= hb[1] + hb[3] + 0.5,
                  "the rename field keeps within the header (%r in %r)" % (fb, hb))
            check(field.get("value") == SIX_LINES, "the field holds the stored name (%r)" % field.get("value"))
            xdo("key", "Escape")
        xdo("key", "ctrl+q")
        proc.wait(timeout=30)


def tilings(app, tandrel, runs_script, appdrive, tmp):
    env, repo = desktop.shop_env(tmp, tandrel, runs_script)
    desktop.appdrive(appdrive, env, repo, [("board-do", "new", json.dumps({"name": "Checkout"})),
                                           ("board-do", "new", json.dumps({"name": SIX_LINES}))])
    # A task in an epic, whose card in a narrow Tasks pane keeps its words.
    frames = [f["id"] for f in desktop.appdrive(appdrive, env, repo, [("map",)])[-1]["map"]["frames"]]
    got = desktop.appdrive(appdrive, env, repo, [("comment-add", json.dumps(
        {"frameId": frames[0], "x": 0.5, "y": 0.5, "text": "The button is cut off"}))])
    desktop.appdrive(appdrive, env, repo, [("column-do", "new-epic", json.dumps(
        {"name": "Faster", "cards": [got[0].get("comment", {}).get("id", "")]}))])
    five_panes(app, env, repo, tmp)
    six_line_rename(app, env, repo)
    # A project of its own, whose Plan pane has no place it was closed from.
    fresh = os.path.join(tmp, "fresh")
    os.makedirs(fresh)
    env, repo = desktop.shop_env(fresh, tandrel, runs_script)
    maps_beside_plan(app, env, repo, tmp)


def menu_path(d, win, menu, sub, row):
    """The menu bar's menu, its submenu and the submenu's row, clicked as a
    person does: along the submenu's row into it, then to the row. Whether
    the menu closed on the choice."""
    top = desktop.poll(lambda: settled(d, "fw-menubar-" + menu), 20)
    if not top:
        return False
    click_at(d, win, top)

    def row_of(title):
        # A menu's row is keyed and labelled by its title; other elements may share the key.
        at = lambda: next((n for n in nodes(root(d)) if n.get("key") == title and n.get("label") == title), None)  # noqa: E731
        first = at()
        if first is None:
            return None
        d.idle()
        again = at()
        return again if again and again["bounds"] == first["bounds"] else None
    opener = desktop.poll(lambda: row_of(sub), 10)
    if not opener:
        return False
    click_at(d, win, opener)
    item = desktop.poll(lambda: row_of(row), 10)
    if not item:
        return False
    xdo("mousemove", "--window", win, int(item["bounds"][0] + 12), int(opener["bounds"][1] + opener["bounds"][3] / 2))
    d.idle()
    click_at(d, win, item)
    return settle(d, lambda: node(d, "fw-menubar-menu-" + menu) is None, 10)


def zoom_of(d):
    """The zoom the board pane's canvas shows ("40%"), or None."""
    z = find(board_card(d) or {}, "tandrel-zoom")
    return next((n.get("text") for n in nodes(z or {}) if n.get("text")), None)


def board_fits(d, where, zoom=None):
    """The board's cards and notes lie inside its pane, clear of its header
    and its tools bar, at the zoom given (as it first fitted): its zoom."""
    def seen():
        card = board_card(d) or {}
        head, bar = header_of(card), find(card, "board-bar")
        shown = [n for n in nodes(card) if n.get("role") == "image" and n.get("label") != "Minimap"]
        if not head or not bar or not shown:
            return False, (bool(head), bool(bar), len(shown))
        top = head["bounds"][1] + head["bounds"][3]
        room = [card["bounds"][0], top, card["bounds"][2], bar["bounds"][1] - top]
        out = [(n.get("label"), n["bounds"]) for n in shown if not inside(n["bounds"], room)]
        return not out and (zoom is None or zoom_of(d) == zoom), (room, out, zoom_of(d))
    desktop.poll(lambda: seen()[0] and settled(d, "tandrel-zoom") is not None, 15)
    ok, why = seen()
    check(ok, "%s: the board fits its pane, clear of its header and bar, at %r (%r)" % (where, zoom, why))
    return zoom_of(d)


def two_by_two(data):
    """The stored tiling made Map over Tasks beside the board over the Plan:
    whether it was written."""
    def change(panes):
        ids = {p.get("kind"): p.get("id") for p in panes.get("panes", [])}
        if None in (ids.get("map"), ids.get("tasks"), ids.get("board"), ids.get("plan")):
            return False
        stack = lambda a, b: {"across": False, "ratio": 0.5, "a": {"pane": ids[a]}, "b": {"pane": ids[b]}}  # noqa: E731
        panes["root"] = {"across": True, "ratio": 0.5, "a": stack("map", "tasks"), "b": stack("board", "plan")}
        return True
    return retiled(data, change)


def reopen(app, tandrel, runs_script, appdrive, tmp):
    """Map over Tasks beside a board over the Plan, the board holding a
    section with a screen and two notes: it fits its pane when the project
    opens from the start page, and at the same zoom after File › Open Recent
    to another project and back, twice."""
    env, repo = desktop.shop_env(tmp, tandrel, runs_script)
    frames = [f["id"] for f in desktop.appdrive(appdrive, env, repo, [("map",)])[-1]["map"]["frames"]]
    got = desktop.appdrive(appdrive, env, repo, [("board-do", "new", json.dumps({"name": "Checkout",
                                                                                 "frames": frames[:1]}))])
    board = got[0].get("id", "")
    desktop.appdrive(appdrive, env, repo, [("board-do", "note", json.dumps({"board": board, "text": "Total"})),
                                           ("board-do", "note", json.dumps({"board": board, "text": "Pay"}))])
    boards = desktop.appdrive(appdrive, env, repo, [("boards",)])[-1].get("boards", [])
    items = [i.get("id") or i.get("ID") for b in boards for i in b.get("items", [])]
    desktop.appdrive(appdrive, env, repo, [("board-do", "group", json.dumps({"board": board, "members": items,
                                                                                "title": "Flow"}))])
    # Another captured project, with no board.
    with open(os.path.join(env["TANDREL_DATA_DIR"], "recents.json")) as f:
        shop = json.load(f)
    other = desktop.land_named(tandrel, runs_script, os.path.join(tmp, "elsewhere"), env, "other",
                               [("j1", "Browse", "Store", [{"id": "o1", "screen": "home", "name": "Home"}])])
    with open(os.path.join(env["TANDREL_DATA_DIR"], "recents.json")) as f:
        both = [(r["path"], r["name"], r["rootCommit"]) for r in shop + json.load(f)]
    desktop.remember(env, both)
    with desktop.running(app, env) as (proc, d, win):
        desktop.open_recent(d, win, repo)
        desktop.wait_for("the shop's map", lambda: desktop.settled_frames(d), 90)
        check(open_board(d, win, "Checkout"), "a click on the board opens it")
        check(toggled(d, win, "toggle-tasks", "pane-tasks"), "the Tasks button shows the Tasks pane")
        check(toggled(d, win, "toggle-plan", "pane-plan"), "the Plan button shows the Plan pane")
        xdo("key", "ctrl+q")
        proc.wait(timeout=30)
    check(two_by_two(env["TANDREL_DATA_DIR"]), "the project's settings keep its four panes")
    desktop.remember(env, both)
    restarted(env)
    with desktop.running(app, env) as (proc, d, win):
        desktop.open_recent(d, win, repo)
        check(settle(d, lambda: find(board_card(d) or {}, "board-bar") is not None, 60), "the shop shows its board")
        fitted = board_fits(d, "opened from the start page")
        for i in range(2):
            check(menu_path(d, win, "File", "Open Recent", "other"), "File \u203a Open Recent \u203a other is chosen")
            check(settle(d, lambda: board_card(d) is None, 30), "the other project shows no board")
            check(menu_path(d, win, "File", "Open Recent", "shop"), "File \u203a Open Recent \u203a shop is chosen")
            check(settle(d, lambda: find(board_card(d) or {}, "board-bar") is not None, 60),
                  "opened again, the shop shows its board")
            board_fits(d, "opened again through File \u203a Open Recent (%d)" % (i + 1), fitted)
        xdo("key", "ctrl+q")
        proc.wait(timeout=30)


def words(app, tandrel, runs_script, appdrive, tmp):
    env, repo = desktop.shop_env(tmp, tandrel, runs_script)
    # An agent whose command stands when the program starts, and is gone when the epic is given.
    command = os.path.join(tmp, "gone-agent")
    with open(command, "w") as f:
        f.write("#!/bin/sh\nexit 0\n")
    os.chmod(command, os.stat(command).st_mode | stat.S_IXUSR)
    desktop.agent_servers(env["HOME"], {"ghost": {"command": command, "args": []}})
    frames = [f["id"] for f in desktop.appdrive(appdrive, env, repo, [("map",)])[-1]["map"]["frames"]]
    got = desktop.appdrive(appdrive, env, repo, [("comment-add", json.dumps(
        {"frameId": frames[0], "x": 0.5, "y": 0.5, "text": "The button is cut off"}))])
    comment = got[0].get("comment", {}).get("id", "")
    desktop.appdrive(appdrive, env, repo,
                     [("column-do", "new-epic", json.dumps({"name": "Faster", "cards": [comment]}))])
    with desktop.running(app, env) as (proc, d, win):
        desktop.open_recent(d, win, repo)
        desktop.wait_for("the shop's map", lambda: desktop.settled_frames(d), 90)
        check(toggled(d, win, "toggle-plan", "pane-plan"), "the Plan button shows the Plan pane")
        xdo("key", "ctrl+q")
        proc.wait(timeout=30)
    check(with_capture_log(env["TANDREL_DATA_DIR"]), "the project's settings keep its panes")
    restarted(env)
    with desktop.running(app, env) as (proc, d, win):
        desktop.open_recent(d, win, repo)
        copy = desktop.wait_for("the Capture Log's Copy for Agent", lambda: settled(d, "capture-copy"), 60)
        off = "No capture has run since the project opened"
        check(copy.get("enabled", True) is False and copy.get("reason") == off,
              "Copy for Agent with no capture is off with its reason (%r)" % copy)
        click_at(d, win, copy)
        check(not settle(d, lambda: "Capture log copied" in texts(root(d)), 2),
              "a click on it says nothing was copied")
        # The epic given to the agent whose command goes meanwhile.
        epic = desktop.poll(lambda: next(iter(under(node(d, "pane-plan") or {}, "plan-epic-")), None), 20)
        check(epic is not None, "the Plan pane shows the epic")
        if epic is None:
            return
        desktop.click_plan_epic(d, win, lambda: next(iter(under(node(d, "pane-plan") or {}, "plan-epic-")), epic))
        give = desktop.poll(lambda: settled(d, "plan-page-give"), 15)
        check(give is not None and give.get("enabled", True), "the epic's page offers to give it (%r)" % give)
        if not give:
            return
        os.remove(command)
        click_at(d, win, give)
        go = desktop.poll(lambda: settled(d, "give-ask-start"), 15)
        if go:
            click_at(d, win, go)
        # The start looks at the agent again and refuses it, before any run is made.
        want = "Ghost can't be started: Its command %s isn't found." % command
        said = desktop.poll(lambda: [t for t in texts(root(d)) if "can't be started" in t], 60)
        check(said == [want], "the start says the agent's command isn't found, naming it (%r)" % said)
        check(node(d, "run-why") is None, "and no run is made")
        check("fork/exec" not in json.dumps(root(d)), "and nowhere the error's own words")
        xdo("key", "ctrl+q")
        proc.wait(timeout=30)


def map_words(d):
    """What the Map header's start says and how: (every text it draws is
    whole, its texts, the spacer's width)."""
    head = node(d, "canvas-header") or {}
    start = find(head, "map-header-start") or {}
    said = [n for n in nodes(start) if n.get("kind") == "text"]
    spacer = (find(head, "pane-spacer") or {"bounds": [0, 0, 0, 0]})["bounds"][2]
    return bool(said) and not any(n.get("cut") for n in said), [(n.get("text"), n.get("cut", False)) for n in said], spacer


def words_whole(d, where):
    """The Map header says its title, status and commit whole while its spacer is wider than 24 px."""
    desktop.poll(lambda: map_words(d)[0] and len(map_words(d)[1]) >= 3, 10)
    whole, said, spacer = map_words(d)
    check(spacer > 24, "%s: the Map header's spacer has room (%r px)" % (where, spacer))
    check(whole and len(said) >= 3, "%s: the Map header's words stand whole (%r)" % (where, said))


def map_named(d):
    """The Map card's header draws its name within the card: its bounds, else None."""
    card = node(d, "pane-map") or {}
    title = next((n for n in nodes(find(card, "canvas-title") or {}) if n.get("key") == "title"), None)
    if not title or title.get("text") != "Map" or not inside(title["bounds"], card["bounds"]):
        return None
    return title["bounds"] if title["bounds"][2] > 0 else None


def icons_shown(d):
    """The cards whose header draws no icon within the card."""
    bare = []
    for key, card in sorted(cards(d).items()):
        icon = next((n for n in nodes(header_of(card) or {}) if n.get("key") == "symbol"), None)
        if icon is None or not inside(icon["bounds"], card["bounds"]) or icon["bounds"][2] <= 0:
            bare.append(key)
    return bare


def header(app, tandrel, runs_script, appdrive, tmp):
    env, repo = desktop.shop_env(tmp, tandrel, runs_script)
    desktop.appdrive(appdrive, env, repo, [("board-do", "new", json.dumps({"name": "Checkout"}))])
    with open(os.path.join(env["TANDREL_DATA_DIR"], "recents.json")) as f:
        shop = json.load(f)
    other = desktop.land_named(tandrel, runs_script, os.path.join(tmp, "elsewhere"), env, "other",
                               [("j1", "Browse", "Store", [{"id": "o1", "screen": "home", "name": "Home"}])])
    with open(os.path.join(env["TANDREL_DATA_DIR"], "recents.json")) as f:
        both = [(r["path"], r["name"], r["rootCommit"]) for r in shop + json.load(f)]
    desktop.remember(env, both)
    with desktop.running(app, env) as (proc, d, win):
        desktop.open_recent(d, win, repo)
        desktop.wait_for("the shop's map", lambda: desktop.settled_frames(d), 90)
        sized(d, win, 900, 700)
        words_whole(d, "the map alone at 900 × 700")
        sized(d, win, 1440, 900)
        keys("ctrl+k")
        settle(d, lambda: node(d, "palette-query") is not None, 10)
        typed("cart")
        settle(d, lambda: node(d, "palette-list") is not None, 10)
        keys("Return")
        check(settle(d, lambda: node(d, "pane-inspector") is not None, 15), "Ctrl+K \"cart\" opens the inspector")
        words_whole(d, "beside the inspector at 1440 × 900")
        check(open_board(d, win, "Checkout"), "a click on the board opens it")
        check(toggled(d, win, "toggle-tasks", "pane-tasks"), "the Tasks button shows the Tasks pane")
        check(toggled(d, win, "toggle-plan", "pane-plan"), "the Plan button shows the Plan pane")
        xdo("key", "ctrl+q")
        proc.wait(timeout=30)
    check(with_capture_log(env["TANDREL_DATA_DIR"]) and side_by_side(env["TANDREL_DATA_DIR"]),
          "the project's settings keep its five panes side by side")
    desktop.remember(env, both)
    restarted(env)
    with desktop.running(app, env) as (proc, d, win):
        desktop.open_recent(d, win, other)
        desktop.wait_for("the other project's map", lambda: desktop.settled_frames(d), 60)
        sized(d, win, 1440, 900)
        for i in (1, 2):
            check(menu_path(d, win, "File", "Open Recent", "shop"), "%d: File \u203a Open Recent \u203a shop" % i)
            check(settle(d, lambda: len(cards(d)) == 5, 60), "%d: the five panes stand side by side (%r)"
                  % (i, sorted(cards(d))))
            named = desktop.poll(lambda: map_named(d), 10)
            title = find(node(d, "pane-map") or {}, "map-header-start")
            check(named is not None, "%d: after Open Recent the Map card is named (%r)" % (i, title))
            if i == 1:
                check(menu_path(d, win, "File", "Open Recent", "other"), "File \u203a Open Recent \u203a other")
                check(settle(d, lambda: node(d, "pane-capture") is None, 30), "the other project opens")
        # A part too narrow to say anything is left out whole, never drawn as a bare "…".
        for w in range(1400, 1000, -40):
            xdo("windowsize", win, w, 900)
            desktop.wait_for("the window at %d px" % w, lambda: d.tree()[0]["tree"]["bounds"][2] == w, 20)
            d.idle()
            bare = [(n.get("text"), n.get("text_size")) for c in cards(d).values()
                    for n in nodes(header_of(c) or {}) if n.get("cut") and (n.get("text_size") or [0])[0] < 24]
            check(not bare, "five panes at %d px: no header text is cut to a bare \u2026 (%r)" % (w, bare))
            check(not icons_shown(d), "five panes at %d px: each header shows its pane's icon (bare: %r)"
                  % (w, icons_shown(d)))
        sized(d, win, 960, 720)
        check(settle(d, lambda: not icons_shown(d), 10),
              "five panes at 960 px: each header shows its pane's icon (bare: %r)" % icons_shown(d))
        xdo("key", "ctrl+q")
        proc.wait(timeout=30)


def main():
    app, tandrel, runs_script, appdrive = sys.argv[1:5]
    parts = sys.argv[5:] or ["tilings", "reopen", "words", "header"]
    if desktop.skipped(("xdotool", "convert")):
        return 77
    for part in parts:
        with desktop.scratch("tandrel-pane-edges-") as tmp:
            try:
                {"tilings": tilings, "reopen": reopen, "words": words,
                 "header": header}[part](app, tandrel, runs_script, appdrive, tmp)
            except desktop.NotInTime as e:
                check(False, str(e))
    return check.end()


if __name__ == "__main__":
    sys.exit(main())
