#!/usr/bin/env python3
"""tandrel-app under Xvfb with real X input: every key goes where a desktop
puts it. The next key is pressed at once after each click, and each action
is done twice.

- titles: with the map, Tasks and the Plan, a click on the Plan's header
  ground or its subtitle "1 area" with the keys in the Map gives the Plan
  the keys (N at once opens the new epic's field), on the Tasks pane's
  header ground or its subtitle the Tasks pane (Down, Return open a
  ticket), on the Map's header ground with the keys in the Plan the Map; a
  drag on the Plan's header ground moves the window, and its press chose
  the Plan. N after a click on the word "Plan" in the Plan's header with
  the keys in the Map opens the new epic's field (also after a click on the
  Plan's table first); Down, Return after a click on "Tasks" in its header
  with the keys in the Plan open a ticket; Keypad Enter chooses in Go to…
  and commits a board's rename.
- lines: Down and Up move the caret a line, keeping its column, in the
  Plan's inbox note, in a ticket's reply and in the map's comment composer
  (each at its own line height), and Down steps into the next line of a long
  wrapped paragraph.
- tabs: Tab reaches New Epic, Project Blueprint, the sidebar's Tasks, Plan
  and Capture and the board's tools, each ringed in the window's pixels.
- demo: on the demo, Right on a submenu the pointer opened goes into it, and
  the sidebar head with a comment mark reached by Tab is ringed whole: the
  ring runs round its row, inside it, top edge and all.
- give: Comment › Give To › an agent chosen by the keys asks its question,
  which takes the keys: Tab stays among its buttons, Escape cancels it, and
  Return starts the run.
- sheets: Return in the capture sheet asking for trust approves its Trust
  and Capture, also when the sheet opens again after Escape.
- brief: in the set-up brief sheet, after an agent is picked by the keys,
  Space at once opens the agent list again.

Usage: reach_test.py PATH/TO/tandrel-app PATH/TO/tandrel PATH/TO/make_map_runs.py PATH/TO/tandrel-appdrive PART"""
import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ui"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drive import Checks, click_at, find, settle, settled, xdo  # noqa: E402
import desktop  # noqa: E402
from desktop import at, keys, labelled, running, texts, typed, under  # noqa: E402
from appearance_test import pixels  # noqa: E402
from capture_test import SCENARIO  # noqa: E402
from capture_test import open_recent as open_project  # noqa: E402
from commands_test import palette_run  # noqa: E402
from focus_test import bluish, close_pane, gone, menu_item, nodes  # noqa: E402
from plan_first_test import add_epic  # noqa: E402
from prompt_keys_test import BOARDS, board_pane, sidebar_board  # noqa: E402
from subjects_test import give_to_menu, open_thread, run_of  # noqa: E402

check = Checks()

# What takes presses itself: a press on anything else in a header is on its ground.
PRESSED = ("button", "toggle", "link", "collapsible", "searchfield", "search", "listitem")


def focused(d):
    """What holds the keys, as the window says: key, label, bounds; or None."""
    return desktop.main_tree(d).get("focused")


def ringed_now(d):
    """What the focus ring goes around, as the window says, or None."""
    return desktop.main_tree(d).get("ring")


def toggle(d, win, kind):
    click_at(d, win, desktop.wait_for("the %s button" % kind, lambda: settled(d, "toggle-" + kind), 10))
    return settle(d, lambda: at(d, "pane-" + kind) is not None, 15)


def header_of(d, pane):
    return find(at(d, pane) or {}, "pane-header")


def title_word(d, pane, word):
    """The text of the pane's header title that reads word, once it holds still."""
    def found():
        title = find(header_of(d, pane) or {}, "pane-title") or {}
        return next((n for n in nodes(title) if n.get("text") == word), None)
    return desktop.poll(lambda: held(d, found), 10)


def bare(n, rows=(0.5,)):
    """A spot of n that is nothing but n's ground: no control, no text, no
    title; as a node to click on, or None. rows: the heights (fractions of
    n's) to look along."""
    x, y, w, h = n["bounds"]
    taken = [c["bounds"] for c in nodes(n)[1:]
             if c.get("role") in PRESSED or c.get("kind") == "text" or c.get("key") in ("pane-title", "pane-controls")]
    for f in rows:
        mid = y + h * f
        for cx in range(int(x) + 6, int(x + w) - 6, 2):
            if all(not (b[0] - 4 <= cx <= b[0] + b[2] + 4 and b[1] - 4 <= mid <= b[1] + b[3] + 4) for b in taken):
                return {"bounds": [cx - 1, mid - 1, 2, 2]}
    return None


def held(d, get):
    """get()'s node once its place held for half a second, as drive.settled
    does for a key; or None."""
    first = get()
    if first is None:
        return None
    time.sleep(0.5)
    d.idle()
    again = get()
    return again if again is not None and again["bounds"] == first["bounds"] else None


def n_opens_epic(d, say):
    keys("n")
    ok = settle(d, lambda: at(d, "plan-epic-name") is not None, 5)
    check(ok, say + ": N at once opens the new epic's field")
    if ok:
        keys("Escape")
        gone(d, "plan-epic-name", 5)


def ticket_opens(d, win, say):
    keys("Down", "Return")
    ok = settle(d, lambda: at(d, "pane-ticket") is not None, 5)
    check(ok, say + ": Down and Return at once open a ticket")
    if ok:
        x = desktop.poll(lambda: settled(d, "tasks-ticket-close"), 5)
        if x:
            click_at(d, win, x)
        gone(d, "pane-ticket", 5)


PANES = ("pane-map", "pane-plan", "pane-tasks")
HEADERS = {"pane-map": "canvas-header", "pane-plan": "pane-header", "pane-tasks": "pane-header"}
TITLES = {"pane-map": "Map", "pane-plan": "Plan", "pane-tasks": "Tasks"}


def holder(d):
    """The pane whose card holds the keys, or None."""
    f = focused(d)
    if not f:
        return None
    for pane in PANES:
        if any(n.get("key") == f.get("key") and n.get("bounds") == f.get("bounds") for n in nodes(at(d, pane) or {})):
            return pane
    return None


def head_of(d, pane):
    return find(at(d, pane) or {}, HEADERS[pane])


def head_text(d, pane, text):
    """The text of the pane's header that reads text (or that text(words)
    takes), once it holds still."""
    like = text if callable(text) else (lambda words: words == text)
    return desktop.poll(lambda: held(d, lambda: next(
        (n for n in nodes(head_of(d, pane) or {}) if like(n.get("text") or "")), None)), 10)


def head_ground(d, pane):
    header = desktop.poll(lambda: held(d, lambda: head_of(d, pane)), 10)
    return bare(header) if header else None


def keys_to(d, win, pane):
    """Gives pane the keys by a click on its title; whether it holds them."""
    word = head_text(d, pane, TITLES[pane])
    if word:
        click_at(d, win, word)
    return settle(d, lambda: holder(d) == pane, 5)


def chooses(d, win, pane, spot, other, say):
    """With the keys in other, a click on spot (of pane's header): whether
    pane then holds the keys. A press the window manager took leaves them
    where they were, so the check cannot pass by what came before."""
    check(keys_to(d, win, other), say + ": first the keys are in %s (%s)" % (other, holder(d)))
    if spot is None:
        check(False, say + ": the spot is found")
        return False
    click_at(d, win, spot)
    ok = settle(d, lambda: holder(d) == pane, 5)
    check(ok, say + ": the click gives %s the keys (%s)" % (pane, holder(d)))
    return ok


def origin(win):
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", win], capture_output=True, text=True,
                         timeout=10).stdout
    vals = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return int(vals.get("X", 0)), int(vals.get("Y", 0))


def drags_window(d, win, spot, dx, say):
    """A press on spot dragged dx across moves the window by dx."""
    before = origin(win)
    x, y, w, h = spot["bounds"]
    xdo("mousemove", "--window", win, int(x + w / 2), int(y + h / 2))
    d.idle()
    xdo("mousedown", 1)
    d.idle()
    for step in range(1, 7):
        xdo("mousemove_relative", "--", dx * step // 6 - dx * (step - 1) // 6, 0)
        d.idle()
    xdo("mouseup", 1)
    moved = desktop.poll(lambda: origin(win)[0] - before[0] == dx or None, 5)
    check(moved is not None, say + ": the window moves %d across (%r to %r)" % (dx, before, origin(win)))


def header_presses(d, win):
    """A press on a header's bare ground or its subtitle chooses the pane;
    only a drag moves the window."""
    for turn in ("", ", again"):
        plan = [("the Plan's header ground", head_ground(d, "pane-plan")),
                ('the Plan\'s subtitle "1 area"', head_text(d, "pane-plan", "1 area"))]
        for say, spot in plan:
            if chooses(d, win, "pane-plan", spot, "pane-map", "a click on " + say + turn):
                n_opens_epic(d, "a click on " + say + turn)
        tasks = [("the Tasks pane's header ground", head_ground(d, "pane-tasks")),
                 ('the Tasks pane\'s subtitle "… open"', head_text(d, "pane-tasks", lambda t: t.endswith(" open")))]
        for say, spot in tasks:
            if chooses(d, win, "pane-tasks", spot, "pane-map", "a click on " + say + turn):
                ticket_opens(d, win, "a click on " + say + turn)
        chooses(d, win, "pane-map", head_ground(d, "pane-map"), "pane-plan",
                "a click on the Map's header ground" + turn)
    # The drag's press is a press too: it chose the Plan, whose keys still answer.
    for dx in (60, -60):
        check(keys_to(d, win, "pane-map"), "the keys are in the Map before the drag")
        spot = head_ground(d, "pane-plan")
        if spot:
            drags_window(d, win, spot, dx, "a drag on the Plan's header ground")
            n_opens_epic(d, "a drag on the Plan's header ground")


def titles(d, win):
    for kind in ("tasks", "plan"):
        check(toggle(d, win, kind), "the %s pane opens" % kind.capitalize())
    settle(d, lambda: at(d, "plan-table") is not None, 15)
    header_presses(d, win)
    for turn in ("", ", again"):
        word = title_word(d, "pane-plan", "Plan")
        check(word is not None, "the Plan's header shows its title")
        if word and chooses(d, win, "pane-plan", word, "pane-map", "a click on the Plan's title" + turn):
            n_opens_epic(d, "a click on the Plan's title" + turn)
        table = desktop.poll(lambda: settled(d, "plan-table"), 10)
        spot = bare(table, (0.9, 0.7, 0.5)) if table else None
        if spot and word:
            click_at(d, win, spot)
            click_at(d, win, title_word(d, "pane-plan", "Plan") or word)
            n_opens_epic(d, "a click on the Plan's table, then on its title" + turn)
    for turn in ("", ", again"):
        word = title_word(d, "pane-tasks", "Tasks")
        check(word is not None, "the Tasks pane's header shows its title")
        if word and chooses(d, win, "pane-tasks", word, "pane-plan", 'a click on "Tasks" in its header' + turn):
            ticket_opens(d, win, 'a click on "Tasks" in its header' + turn)
    close_pane(d, win, "pane-tasks")
    close_pane(d, win, "pane-plan")


def keypad_go_to(d):
    rows = lambda: under(desktop.main_tree(d), "palette-row-")  # noqa: E731
    for turn in ("", ", again"):
        keys("ctrl+k")
        if not settle(d, lambda: at(d, "palette-query") is not None and rows(), 10):
            check(False, "Ctrl+K opens Go to… with rows" + turn)
            keys("Escape")
            continue
        word = next((w for t in texts(rows()[0]) for w in t.split() if len(w) >= 3), "")
        typed(word[:5])
        settle(d, lambda: rows() and any(word[:5] in t for t in texts(rows()[0])), 10)
        keys("KP_Enter")
        check(settle(d, lambda: at(d, "palette-query") is None, 5),
              "Keypad Enter chooses %r's row in Go to…%s" % (word[:5], turn))
        if at(d, "palette-query") is not None:
            keys("Escape")
            gone(d, "palette-query", 5)


def keypad_rename(d, win):
    row = desktop.poll(lambda: sidebar_board(d, "Checkout"), 10)
    check(row is not None, "the sidebar lists the board")
    if not row:
        return
    click_at(d, win, row)
    check(desktop.poll(lambda: board_pane(d, "Checkout"), 15) is not None, "the board opens in a pane")
    old = "Checkout"
    for name in ("KPX", "KPY"):
        def title():
            t = find(board_pane(d, old) or {}, "pane-title") or {}
            return next((n for n in nodes(t) if n.get("text") == old), None)
        word = desktop.poll(title, 10)
        if not word:
            check(False, "the board's header shows %r" % old)
            return
        click_at(d, win, word)
        if not settle(d, lambda: at(d, "board-rename-field") is not None, 5):
            check(False, "a click on the board's title opens its rename")
            return
        typed(name)
        settle(d, lambda: (at(d, "board-rename-field") or {}).get("value") == name, 5)
        keys("KP_Enter")
        check(settle(d, lambda: at(d, "board-rename-field") is None, 5) and
              desktop.poll(lambda: name in desktop.stored(d.data, BOARDS), 15),
              "Keypad Enter commits the board's new name %r (%r)" % (name, desktop.stored(d.data, BOARDS)))
        if at(d, "board-rename-field") is not None:
            keys("Escape")
            return
        old = name


def titles_part(app, env, shop, appdrive, tmp):
    add_epic(appdrive, env, shop)
    desktop.appdrive(appdrive, env, shop, [("board-do", "new", json.dumps({"name": "Checkout"}))])
    with running(app, env) as (proc, d, win):
        d.data, d.win = env["TANDREL_DATA_DIR"], win
        desktop.open_recent(d, win, shop)
        desktop.wait_for("the shop's map", lambda: desktop.settled_frames(d), 90)
        titles(d, win)
        keypad_go_to(d)
        keypad_rename(d, win)


# A paragraph that wraps in any of the fields, typed as one line.
LONG = " ".join(["wrapping"] * 24)


def value(d, field):
    """The text of the field under that key ("" when empty), or None."""
    n = at(d, field)
    if n is None:
        return None
    return next((c["value"] for c in nodes(n) if "value" in c), "")


def lines(d, field, say):
    """In the focused field: two lines typed, then Ctrl+Home, →, ↓ and a
    letter, Ctrl+End, ↑ and another; then a wrapped paragraph and ↓ from its
    start. The field is left empty."""
    typed("abc")
    keys("Return")
    typed("def")
    if not settle(d, lambda: value(d, field) == "abc\ndef", 5):
        check(False, "%s: the two lines land (%r)" % (say, value(d, field)))
        return
    keys("ctrl+Home", "Right", "Down")
    typed("Z")
    check(settle(d, lambda: value(d, field) == "abc\ndZef", 5),
          "%s: Down moves to the next line, keeping the column (%r)" % (say, value(d, field)))
    keys("ctrl+End", "Up")
    typed("Y")
    check(settle(d, lambda: value(d, field) == "abcY\ndZef", 5),
          "%s: Up moves to the line above (%r)" % (say, value(d, field)))
    keys("ctrl+a", "BackSpace")
    settle(d, lambda: value(d, field) == "", 5)
    typed(LONG)
    if not settle(d, lambda: value(d, field) == LONG, 15):
        check(False, "%s: the paragraph lands (%r)" % (say, value(d, field)))
        return
    keys("ctrl+Home", "Down")
    typed("Z")
    settle(d, lambda: "Z" in (value(d, field) or ""), 5)
    got = value(d, field) or ""
    at_z = got.find("Z")
    check(0 < at_z < len(LONG) - 8 and got.replace("Z", "", 1) == LONG,
          "%s: Down from a wrapped paragraph's start goes to its next line (Z at %d of %d)" % (say, at_z, len(LONG)))
    keys("ctrl+a", "BackSpace")
    settle(d, lambda: value(d, field) == "", 5)


def note_lines(d, win):
    if not toggle(d, win, "plan"):
        check(False, "the Plan opens")
        return
    seg = desktop.poll(lambda: next((n for n in nodes(at(d, "plan-track") or {}) if n.get("role") == "button" and
                                     str(n.get("label", "")).startswith("Inbox")), None), 10)
    if not seg:
        check(False, "the Plan's header offers Inbox")
        return
    click_at(d, win, seg)
    settle(d, lambda: at(d, "plan-table") is None, 5)
    keys("n")
    if not settle(d, lambda: at(d, "plan-note-words") is not None, 5):
        check(False, "N opens the inbox's note")
        return
    lines(d, "plan-note-words", "the inbox note")
    cancel = settled(d, "plan-note-cancel")
    if cancel:
        click_at(d, win, cancel)
    close_pane(d, win, "pane-plan")


def reply_lines(d, win):
    if not toggle(d, win, "tasks"):
        check(False, "the Tasks pane opens")
        return
    keys("Down", "Return")
    reply = desktop.poll(lambda: settled(d, "thread-reply"), 10)
    if not reply:
        check(False, "Down and Return open a ticket with its reply field")
        return
    click_at(d, win, reply)
    lines(d, "thread-reply", "a ticket's reply")
    x = settled(d, "tasks-ticket-close")
    if x:
        click_at(d, win, x)
    gone(d, "pane-ticket", 5)
    close_pane(d, win, "pane-tasks")


def composer_lines(d, win):
    item = menu_item(d, win, "Comment", "Add Comment")
    frame = desktop.poll(lambda: desktop.settled_frames(d), 20)
    if not item or not frame:
        check(False, "Comment › Add Comment is chosen over the map")
        return
    b = frame[0]["bounds"]
    xdo("mousemove", "--window", win, int(b[0] + b[2] / 2), int(b[1] + b[3] * 0.6))
    d.idle()
    xdo("click", 1)
    if not settle(d, lambda: at(d, "tandrel-composer-text") is not None, 10):
        check(False, "a click on a screen opens the comment composer")
        return
    lines(d, "tandrel-composer-text", "the comment composer")
    keys("Escape")
    gone(d, "tandrel-composer-text", 5)


def lines_part(app, env, shop, appdrive, tmp):
    add_epic(appdrive, env, shop)
    with running(app, env) as (proc, d, win):
        desktop.open_recent(d, win, shop)
        desktop.wait_for("the shop's map", lambda: desktop.settled_frames(d), 90)
        note_lines(d, win)
        reply_lines(d, win)
        composer_lines(d, win)


def ring_around(d, win, tmp, n, say):
    """Whether the window's pixels show the focus ring around n's box."""
    got = [(0, 0)]

    def shown():
        got[0] = bluish(pixels(win, tmp), n["bounds"])
        # A round button's ring meets the square band only along its sides.
        return got[0][0] >= 0.3 * got[0][1]
    ok = desktop.poll(shown, 10)
    check(ok, "%s is ringed in the focus colour (%d of %d pixels round it)" % (say, got[0][0], got[0][1]))
    return ok


def inner_edges(shot, box):
    """How much of each edge of a box (top, right, bottom, left), 2 pixels
    inside it and clear of its corners, is the focus colour's blue."""
    w, h, rgb = shot
    x, y, bw, bh = (int(round(v)) for v in box)
    lines = ([(xx, y + 2) for xx in range(x + 12, x + bw - 12)],
             [(x + bw - 3, yy) for yy in range(y + 12, y + bh - 12)],
             [(xx, y + bh - 3) for xx in range(x + 12, x + bw - 12)],
             [(x + 2, yy) for yy in range(y + 12, y + bh - 12)])
    out = []
    for line in lines:
        seen = blue = 0
        for px, py in line:
            if 0 <= px < w and 0 <= py < h:
                i = (py * w + px) * 3
                seen += 1
                blue += rgb[i + 2] - rgb[i] > 40
        out.append(blue / seen if seen else 0)
    return out


def tab_through(d, win, tmp, wanted, most=160):
    """Tab, at once, again and again: each wanted key (key -> words) that Tab
    reaches must be what the ring goes around and be ringed in the pixels."""
    left = dict(wanted)
    before = focused(d)
    for _ in range(most):
        if not left:
            break
        keys("Tab")
        if not settle(d, lambda: focused(d) != before, 5):
            break
        before = focused(d) or {}
        key = before.get("key", "")
        if key in left:
            say = left.pop(key)
            check(settle(d, lambda: (ringed_now(d) or {}).get("key") == key, 5),
                  "%s, reached by Tab, is what the ring goes around (%r)" % (say, ringed_now(d)))
            ring_around(d, win, tmp, before, say)
    for key, say in left.items():
        check(False, "Tab reaches %s (%s)" % (say, key))


def capturable(env, shop, tmp, scenario):
    """A core that can capture the shop, which it knows by its build.gradle:
    the Capture button is on."""
    with open(os.path.join(shop, "build.gradle"), "w") as f:
        f.write("// the app\n")
    subprocess.run(desktop.GIT + ["add", "-A"], cwd=shop, check=True)
    subprocess.run(desktop.GIT + ["commit", "-qm", "gradle"], cwd=shop, check=True)
    desktop.install_core(env["TANDREL_DATA_DIR"], os.path.join(tmp, "core-calls.log"), scenario)


def sheet_approves(d, words):
    """Ctrl+R until the capture sheet offers its approval with those words,
    enabled (while the project is still looked at, the sheet is closed and
    opened again); whether it did."""
    def offered():
        n = at(d, "capture-approve")
        return n if n and n.get("enabled", True) and words in texts(n) else None
    for _ in range(10):
        keys("ctrl+r")
        if desktop.poll(lambda: held(d, offered), 20):
            return True
        keys("Escape")
        gone(d, "capture-sheet", 5)
    return False


def sheets_part(app, env, shop, appdrive, tmp):
    """Return in the capture sheet asking for trust approves (Trust and
    Capture): the sheet closes and the capture runs; also when the sheet
    opens again after Escape closed it."""
    scenario = json.loads(json.dumps(SCENARIO))
    del scenario["jobOptions"]["askSecret"]
    capturable(env, shop, tmp, scenario)
    with running(app, env) as (proc, d, win):
        desktop.open_recent(d, win, shop)
        desktop.wait_for("the shop's map", lambda: desktop.settled_frames(d), 90)
        if not sheet_approves(d, "Trust and Capture"):
            check(False, "Ctrl+R opens the capture sheet offering Trust and Capture")
            return
        keys("Escape")
        check(gone(d, "capture-sheet", 5), "Escape closes the capture sheet")
        if not sheet_approves(d, "Trust and Capture"):
            check(False, "Ctrl+R opens the capture sheet offering Trust and Capture again")
            return
        keys("Return")
        check(gone(d, "capture-sheet", 5), "Return in the sheet approves its Trust and Capture")
        check(desktop.poll(lambda: at(d, "capture-cancel-run") is not None, 30), "the capture approved runs")
        desktop.wait_for("the capture's end", lambda: at(d, "capture-cancel-run") is None, 90)


def tabs_part(app, env, shop, appdrive, tmp):
    desktop.appdrive(appdrive, env, shop, [("board-do", "new", json.dumps({"name": "Checkout"}))])
    capturable(env, shop, tmp, SCENARIO)
    with running(app, env) as (proc, d, win):
        d.data, d.win = env["TANDREL_DATA_DIR"], win
        desktop.open_recent(d, win, shop)
        desktop.wait_for("the shop's map", lambda: desktop.settled_frames(d), 90)
        check(desktop.poll(lambda: (at(d, "capture") or {}).get("enabled", True), 60),
              "the sidebar's Capture is on (%r)" % (at(d, "capture") or {}).get("reason"))
        for kind in ("tasks", "plan"):
            check(toggle(d, win, kind), "the %s pane opens" % kind.capitalize())
        settle(d, lambda: at(d, "plan-new-epic") is not None, 15)
        tab_through(d, win, tmp, {"plan-new-epic": "New Epic", "plan-blueprint": "Project Blueprint",
                                  "toggle-tasks": "the sidebar's Tasks", "toggle-plan": "the sidebar's Plan",
                                  "capture": "the sidebar's Capture", "tandrel-zoom": "the map's zoom"})
        close_pane(d, win, "pane-tasks")
        close_pane(d, win, "pane-plan")
        row = desktop.poll(lambda: sidebar_board(d, "Checkout"), 10)
        if not row:
            check(False, "the sidebar lists the board")
            return
        click_at(d, win, row)
        if not desktop.poll(lambda: board_pane(d, "Checkout"), 15):
            check(False, "the board opens in a pane")
            return
        desktop.poll(lambda: settled(d, "board-bar"), 10)
        tab_through(d, win, tmp, {"board-note": "the board's Note", "board-tidy": "the board's Tidy"})


def demo_part(app, env, shop, appdrive, tmp):
    demo = desktop.environment(os.path.join(tmp, "demo"))
    demo["SDL_RENDER_DRIVER"] = "software"
    with running(app, demo) as (proc, d, win):
        desktop.open_demo(d, win)
        submenu_right(d, win)
        marked = lambda k: at(d, k + "-mark") is not None  # noqa: E731
        for turn in ("", ", again"):
            before = focused(d)
            head = None
            for _ in range(160):
                keys("Tab")
                if not settle(d, lambda: focused(d) != before, 5):
                    break
                before = focused(d) or {}
                key = before.get("key", "")
                if key.startswith("section-") and marked(key):
                    head = key
                    break
            if not head:
                check(False, "Tab reaches a sidebar head with a comment mark" + turn)
                continue
            row = at(d, head + "-head")
            ring = settle(d, lambda: ringed_now(d), 5) and ringed_now(d)
            check(ring is not None and row is not None and ring.get("bounds") == row.get("bounds"),
                  "the ring of %s goes round its whole row%s (%r, the row %r)" %
                  (head, turn, ring, row and row.get("bounds")))
            if row:
                edges = [0] * 4

                def whole():
                    edges[:] = inner_edges(pixels(win, tmp), row["bounds"])
                    return min(edges) >= 0.6
                check(desktop.poll(whole, 10),
                      "the ring of %s is drawn whole inside its row, top edge and the end past its mark%s "
                      "(top, right, bottom, left: %r)" % (head, turn, ["%.2f" % e for e in edges]))


def menus_open(d):
    """The keys of the menu bar's menus on show."""
    return [n["key"] for n in under(desktop.main_tree(d), "fw-menubar-menu-") if "/" not in n["key"]]


def submenu_right(d, win):
    """View opened by a click and the pointer resting on Customize View, whose
    submenu opens: Right goes into that submenu (the View menu stays, the
    menu to its right does not open)."""
    for turn in ("", ", again"):
        view = desktop.wait_for("the menu bar's View", lambda: settled(d, "fw-menubar-View"), 20)
        click_at(d, win, view)
        row = desktop.poll(lambda: settled(d, "Customize View"), 10)
        if not row:
            check(False, "View shows Customize View" + turn)
            keys("Escape")
            continue
        x, y = row["bounds"][0] + row["bounds"][2] / 2, row["bounds"][1] + row["bounds"][3] / 2
        xdo("mousemove", "--window", win, int(x), int(y))
        if not settle(d, lambda: at(d, "Minimap") is not None, 5):
            check(False, "resting on Customize View opens its submenu" + turn)
            keys("Escape", "Escape")
            continue
        keys("Right")
        check(settle(d, lambda: menus_open(d) == ["fw-menubar-menu-View"] and at(d, "Minimap") is not None, 5),
              "Right on the submenu the pointer opened stays in it%s (menus open: %r)" % (turn, menus_open(d)))
        keys("Escape", "Escape")
        settle(d, lambda: not menus_open(d), 5)
        if menus_open(d):
            keys("Escape")
            settle(d, lambda: not menus_open(d), 5)


def inside(n, box):
    x, y, w, h = n["bounds"]
    bx, by, bw, bh = box["bounds"]
    return bx <= x and by <= y and x + w <= bx + bw and y + h <= by + bh


def ask_by_keys(d, win, agent):
    """Comment › Give To › the agent chosen with Down and Return; the question, or None."""
    menu = give_to_menu(d, win)
    row = labelled(menu or {}, agent)
    if not row:
        check(False, "Comment › Give To lists %s" % agent)
        keys("Escape", "Escape")
        return None
    for _ in range(1 + [r.get("label") for r in nodes(menu) if r.get("role") in ("button", "toggle")].index(agent)):
        keys("Down")
    keys("Return")
    return desktop.poll(lambda: at(d, "give-ask"), 15)


def give_part(app, env, shop, appdrive, tmp):
    agents = ("ada", "bea")
    desktop.agent_servers(env["HOME"], {name: {"command": "/bin/true", "args": []} for name in agents})
    frames = [f["id"] for f in desktop.appdrive(appdrive, env, shop, [("map",)])[-1]["map"]["frames"]]
    comment = ("The total is cut off", 0.3)
    desktop.appdrive(appdrive, env, shop, [("comment-add", json.dumps(
        {"frameId": frames[0], "x": 0.5, "y": comment[1], "text": comment[0]}))])
    with running(app, env) as (proc, d, win):
        desktop.open_recent(d, win, shop)
        desktop.wait_for("the shop's map", lambda: desktop.settled_frames(d), 90)
        if not open_thread(d, win, frames[0], comment):
            check(False, "a click on the comment's pin shows its thread")
            return
        for turn in ("", ", again"):
            ask = ask_by_keys(d, win, agents[0])
            if not ask:
                check(False, "Give To by the keys asks its question" + turn)
                return
            check(settle(d, lambda: focused(d) and at(d, "give-ask") and inside(focused(d), at(d, "give-ask")), 5),
                  "the question takes the keys as it shows%s (%r)" % (turn, focused(d)))
            for _ in range(3):
                was = focused(d)
                keys("Tab")
                settle(d, lambda: focused(d) != was, 5)
                check(at(d, "give-ask") is not None and focused(d) and inside(focused(d), at(d, "give-ask")),
                      "Tab stays among the question's buttons%s (%r)" % (turn, focused(d)))
            keys("Escape")
            check(gone(d, "give-ask", 5), "Escape cancels the question" + turn)
        ask = ask_by_keys(d, win, agents[0])
        if not ask:
            check(False, "Give To by the keys asks its question once more")
            return
        settle(d, lambda: focused(d) and inside(focused(d), at(d, "give-ask") or ask), 5)
        keys("Return")
        check(gone(d, "give-ask", 5) and desktop.poll(lambda: run_of(d, agents[0], comment[0]), 30) is not None,
              "Return on the question starts the run")


def brief_part(app, env, shop, appdrive, tmp):
    """A new project's set-up page, Prepare Brief and Give To…: in the brief
    sheet, Tab to the agent picker, Space opens the agents, Down (then Up)
    and Return pick one; Space at once opens the list again, twice over."""
    penv, repo, _ = desktop.repo_env(os.path.join(tmp, "brief"))
    home = os.path.join(tmp, "brief-home")
    desktop.agent_servers(home, {name: {"command": "/bin/true", "args": []} for name in ("ada", "bea")})
    penv["HOME"] = home
    with running(app, penv) as (proc, d, win):
        open_project(d, win, repo)
        palette_run(d, "Map")
        for key in ("setup-write-brief", "setup-give"):
            n = desktop.poll(lambda: settled(d, key), 30)
            if not n:
                check(False, "the set-up page offers %s" % key)
                return
            click_at(d, win, n)
        if not desktop.poll(lambda: (settled(d, "brief-start") or {}).get("enabled", True) and
                            settled(d, "brief-start"), 30):
            check(False, "the brief sheet offers Start Agent")
            return
        listed = lambda: at(d, "brief-agents-item-0") is not None  # noqa: E731
        before = focused(d)
        for _ in range(12):
            if (before or {}).get("key") == "brief-agents":
                break
            keys("Tab")
            settle(d, lambda: focused(d) != before, 5)
            before = focused(d)
        if (focused(d) or {}).get("key") != "brief-agents":
            check(False, "Tab reaches the brief sheet's agent picker (%r)" % focused(d))
            return
        keys("space")
        check(settle(d, listed, 5), "Space on the picker opens the agents")
        # Down to the second agent, then Up back to the first (below them is Add Agent…).
        for turn, step in (("", "Down"), (", again", "Up")):
            was = (at(d, "brief-agents") or {}).get("value")
            keys(step, "Return")
            settle(d, lambda: not listed() and (at(d, "brief-agents") or {}).get("value") != was, 5)
            keys("space")
            check(settle(d, listed, 5), "after a pick by the keys, Space at once opens the agents%s (%r)" %
                  (turn, focused(d)))
        keys("Escape")


PARTS = {"titles": titles_part, "lines": lines_part, "tabs": tabs_part, "demo": demo_part, "give": give_part,
         "sheets": sheets_part, "brief": brief_part}


def main():
    appdrive = sys.argv[4]
    parts = sys.argv[5:] or list(PARTS)

    def run(app, env, shop, tmp):
        env["SDL_RENDER_DRIVER"] = "software"
        for part in parts:
            PARTS[part](app, env, shop, appdrive, tmp)
    return desktop.shop_main(check, "tandrel-reach-", run, ("xdotool", "sqlite3", "import", "convert", "node"))


if __name__ == "__main__":
    sys.exit(main())
