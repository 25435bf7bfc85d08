#!/usr/bin/env python3
"""tandrel-app's commands under Xvfb, driven through the real X path: on the
bundled demo with a screen chosen, the zoom keys and the View menu zoom once
and the zoom pill's tooltip names a key that works; a map pane opened from
the map's … menu starts at the main map's zoom; the step, inspector and
find commands from the palette; Find… and Focus Filter put what is typed next
into the sidebar's filter ("ran:" first for Find Screens That Ran…); the Help
menu, the help button and the About sheet's data folder; Settings… opens the
settings window whose pages save; View › Panes › Open in New Pane › Screen
opens the chosen screen's pane; and the walks: every command the palette
offers as enabled, and every enabled item of the menu strip, is run and must
change the window, and a prompt it opens must take what is typed next. On a landed project Add Comment from the palette turns
the map's comment mode on, Record by Hand… opens its panel and New Board…
makes a board; the palette walk runs there too, with a comment saved and
the board open. The walk on the set-up page runs each command after Set
Up Capture…, in the window that command left.

The walks start the program afresh for every command, so each is a run of
its own, which ctest runs beside the others; with TANDREL_WALK=0 they skip.
A walk comes in parts: given K/N, a run lists every command as the whole
walk does and runs its share of them (every N-th of the list in title
order, from the K-th), so that N runs side by side walk them all. Parts
side by side share one set-up: "WALK list DIR" makes the walk's start once
(for the landed walks the landed shop, with its comment and board made
through the window and those checks) and lists what the program offers
there, with the walk's checks on the list, into the folder of their ctest
run below DIR (scripts/run-folder); "WALK K/N DIR" runs the K-th share of
that list from copies of that folder's data folder.

Usage: commands_test.py PATH/TO/tandrel-app PATH/TO/tandrel PATH/TO/make_map_runs.py
                        [checks | demo-palette | demo-menus | landed | setup] [K/N | list] [DIR]"""
import json
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ui"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drive import Checks, center, click_at, find, settle, stop, window_named, xdo  # noqa: E402
import desktop  # noqa: E402
from desktop import start, main_tree, at, texts, keys, typed, open_recent, running  # noqa: E402

check = Checks()


def zoom(d, key="pane-map"):
    """The zoom pill's words on a canvas pane, the map's by default ("100%"),
    "" when not shown."""
    pane = at(d, key)
    pill = find(pane, "tandrel-zoom") if pane else None
    words = texts(pill)
    return words[0] if words else ""


def percent(words):
    try:
        return float(words.rstrip("%"))
    except ValueError:
        return None


def selected(d):
    return [f["key"] for f in desktop.map_frames(d) if f.get("value") == "Selected"]


def filter_text(d):
    """The sidebar's journey filter's text, "" when it shows none."""
    n = at(d, "journey-filter")
    return n.get("value", "") if n else ""


def palette_run(d, title):
    """Opens the command palette with its keys, types the title and runs the
    row with that title; False when the row is not offered."""
    keys("ctrl+shift+p")
    if not settle(d, lambda: at(d, "palette-query") is not None, 10):
        return False
    typed(title)
    row = lambda: palette_row(at(d, "palette-list"), title)  # noqa: E731
    if not settle(d, lambda: row() is not None, 10):
        keys("Escape")
        settle(d, lambda: at(d, "palette") is None, 5)
        return False
    # The row with that title (a sub-menu's step too) is chosen by its place
    # in the list: the first row is chosen as the query changes.
    rows = palette_rows(at(d, "palette-list"))
    place = next((i for i, r in enumerate(rows) if r["key"] == (row() or {}).get("key")), 0)
    for _ in range(place):
        keys("Down")
    d.idle()
    keys("Return")
    settle(d, lambda: at(d, "palette") is None, 10)
    return True


def palette_rows(lst):
    out = []

    def walk(n):
        if n["key"].startswith("palette-row-"):
            out.append(n)
            return
        for c in n.get("children", []):
            walk(c)
    if lst:
        walk(lst)
    return out


def palette_row(lst, title):
    """The palette's listed row with that title (a sub-menu's row is keyed by its path)."""
    for r in palette_rows(lst):
        key = r["key"][len("palette-row-"):]
        if key == title or key.endswith("/" + title):
            return r
    return None


def stable(d, quiet=0.6, most=15):
    """The window's tree without places once it stayed the same for `quiet` s."""
    deadline = time.monotonic() + most
    last = shape(d)
    since = time.monotonic()
    while time.monotonic() < deadline:
        time.sleep(0.15)
        now = shape(d)
        if now != last:
            last, since = now, time.monotonic()
        elif time.monotonic() - since >= quiet:
            break
    return last


def shape(d):
    """Every window's tree as text, without bounds and text sizes: what shows, not where."""
    def strip(n):
        out = {k: v for k, v in n.items() if k not in ("bounds", "text_size", "children")}
        kids = [strip(c) for c in n.get("children", [])]
        if kids:
            out["children"] = kids
        return out
    d.idle()
    return json.dumps([strip(w["tree"]) for w in d.tree() if w.get("tree")], sort_keys=True)


def choose_screen(d, win):
    """Selects the demo's first screen with a click; its frame key."""
    shown = desktop.map_frames(d)
    if not shown:
        return ""
    click_at(d, win, shown[0])
    settle(d, lambda: len(selected(d)) == 1, 10)
    got = selected(d)
    return got[0] if got else ""


def zoom_checks(d, win):
    # The map takes the keys: click on its empty ground first.
    canvas = find(at(d, "pane-map") or {}, "tandrel-canvas")
    keys("ctrl+0")
    check(settle(d, lambda: zoom(d) == "100%", 10), "Ctrl+0 zooms the map to actual size (%r)" % zoom(d))
    keys("ctrl+minus")
    check(settle(d, lambda: zoom(d) == "80%", 10), "Ctrl+Minus zooms out once, to 80%% (%r)" % zoom(d))
    time.sleep(0.5)
    check(zoom(d) == "80%", "and stays at 80%%: the menu and the canvas do not both zoom (%r)" % zoom(d))
    # Zoom In's Ctrl+Plus is the "=" key, with Shift or without, and the keypad's "+".
    for chord, want in (("ctrl+equal", 100), ("ctrl+shift+equal", 125), ("ctrl+KP_Add", 156)):
        keys(chord)
        check(settle(d, lambda: abs((percent(zoom(d)) or 0) - want) < 1.5, 10),
              "%s zooms in once, to %d%% (%r)" % (chord, want, zoom(d)))
    time.sleep(0.5)
    check(abs((percent(zoom(d)) or 0) - 156) < 1.5, "and stays there: one zoom a press (%r)" % zoom(d))
    zoomed = zoom(d)
    keys("shift+1")
    check(settle(d, lambda: zoom(d) not in (zoomed, ""), 10), "Shift+1 fits the map (%r)" % zoom(d))
    fit = stable(d) and zoom(d)
    keys("ctrl+0")
    settle(d, lambda: zoom(d) == "100%", 10)
    check(palette_run(d, "Zoom In") and settle(d, lambda: zoom(d) == "125%", 10),
          "Zoom In from the palette zooms by 1.25 (%r)" % zoom(d))
    check(palette_run(d, "Zoom Out") and settle(d, lambda: zoom(d) == "100%", 10),
          "Zoom Out from the palette zooms by 0.8 (%r)" % zoom(d))
    check(palette_run(d, "Zoom to Fit") and settle(d, lambda: zoom(d) == fit, 10),
          "Zoom to Fit from the palette fits as Shift+1 does (%r, %r)" % (zoom(d), fit))
    check(palette_run(d, "Actual Size") and settle(d, lambda: zoom(d) == "100%", 10),
          "Actual Size from the palette (%r)" % zoom(d))
    # The pill names its key; that key does what the pill says.
    pill = find(at(d, "pane-map") or {}, "tandrel-zoom") or {}
    tip = pill.get("tooltip", "")
    check(tip.endswith("(Shift+1)"), "at 100%% the zoom pill's tooltip names Shift+1 (%r)" % tip)
    keys("shift+1")
    check(settle(d, lambda: zoom(d) == fit, 10), "the named Shift+1 fits (%r)" % zoom(d))
    pill = find(at(d, "pane-map") or {}, "tandrel-zoom") or {}
    tip = pill.get("tooltip", "")
    check(tip.endswith("(Ctrl+0)") or fit == "100%", "fitted, the tooltip names Ctrl+0 (%r)" % tip)
    if tip.endswith("(Ctrl+0)"):
        keys("ctrl+0")
        check(settle(d, lambda: zoom(d) == "100%", 10), "the named Ctrl+0 gives actual size (%r)" % zoom(d))
    # The View menu's row zooms the map once too.
    menu = at(d, "fw-menubar-View")
    if menu and canvas:
        click_at(d, win, menu)
        settle(d, lambda: at(d, "Zoom Out") is not None, 5)
        before = percent(zoom(d))
        item = at(d, "Zoom Out")
        if item:
            click_at(d, win, item)
        want = "%d%%" % round(before * 0.8) if before else "?"
        check(settle(d, lambda: zoom(d) == want, 10), "View › Zoom Out zooms once (%r, want %r)" % (zoom(d), want))


def pane_menu_run(d, win, key, item):
    """Chooses an item of a pane's own … menu; whether the item was there."""
    more = find(at(d, key) or {}, "pane-more")
    if more is None:
        return False
    click_at(d, win, more)
    row = desktop.poll(lambda: at(d, item), 5)
    if row is None:
        keys("Escape")
        return False
    click_at(d, win, row)
    return True


def map_pane_checks(d, win):
    """A map pane opened from the map's … menu starts at the main map's zoom
    of that moment, not at a fit of its own: twice, at two zooms, the pane
    closed in between."""
    for chord in ("ctrl+equal", "ctrl+minus"):
        before = zoom(d)
        keys(chord)
        settle(d, lambda: zoom(d) not in (before, ""), 10)
        want = stable(d) and zoom(d)
        check(want not in (before, ""), "%s zooms the main map (%r, was %r)" % (chord, want, before))
        check(pane_menu_run(d, win, "pane-map", "Split Across"), "the map's … menu offers Split Across")
        pane = lambda: (desktop.labelled(main_tree(d), "Map pane 2") or {}).get("key", "")  # noqa: E731
        check(settle(d, lambda: pane() != "" and zoom(d, pane()) != "", 10), "Split Across opens a second map pane")
        key = pane()
        if not key:
            return
        check(settle(d, lambda: zoom(d, key) == want, 10),
              "the new map pane starts at the main map's zoom (%r, main %r)" % (zoom(d, key), want))
        check(pane_menu_run(d, win, key, "Close Pane") and settle(d, lambda: at(d, key) is None, 10),
              "its … menu closes the new map pane")


def palette_reason(d, title):
    """Whether the palette lists the row disabled, and its reason."""
    keys("ctrl+shift+p")
    settle(d, lambda: at(d, "palette-query") is not None, 10)
    typed(title)
    settle(d, lambda: palette_row(at(d, "palette-list"), title) is not None, 10)
    row = palette_row(at(d, "palette-list"), title) or {}
    keys("Escape")
    settle(d, lambda: at(d, "palette") is None, 5)
    return row.get("enabled", True) is False, row.get("reason") or " ".join(texts(row))


def step_checks(d, win, first):
    off, why = palette_reason(d, "Previous Step")
    check(off and "Already at the journey's first step" in why,
          "at the journey's first step the palette's Previous Step is disabled (%r, %r)" % (off, why))
    check(palette_run(d, "Next Step") and settle(d, lambda: selected(d) not in ([], [first]), 10),
          "Next Step moves the selection along the journey (%r from %r)" % (selected(d), first))
    check(palette_run(d, "Previous Step") and settle(d, lambda: selected(d) == [first], 10),
          "Previous Step comes back (%r)" % selected(d))


def inspector_checks(d, win, first):
    # The zoom checks leave the map at 80%, where the chosen screen may lie
    # outside the pane: fitted, every screen is on it.
    palette_run(d, "Zoom to Fit")
    stable(d)
    frame = next((f for f in desktop.map_frames(d) if f["key"] == first), None)
    if frame:
        click_at(d, win, frame, count=2)
    check(settle(d, lambda: at(d, "inspector-header") is not None, 10), "the opened screen shows the inspector")
    check(palette_run(d, "Inspector") and settle(d, lambda: at(d, "inspector-header") is None, 10),
          "Inspector from the palette closes it")
    # Closed by its own row, not by Map Only hiding every panel.
    check(at(d, "journey-filter") is not None, "the Inspector row closes the inspector alone; the sidebar stays")


def find_checks(d, win):
    keys("ctrl+f")
    d.idle()
    typed("qz")
    check(settle(d, lambda: filter_text(d) == "qz", 10),
          "after Ctrl+F what is typed goes to the journey filter (%r)" % filter_text(d))
    keys("Escape")
    settle(d, lambda: filter_text(d) == "", 5)
    check(palette_run(d, "Find…"), "the palette offers Find…")
    typed("zq")
    check(settle(d, lambda: filter_text(d) == "zq", 10), "Find… from the palette: typing reaches the filter (%r)"
          % filter_text(d))
    keys("Escape")
    settle(d, lambda: filter_text(d) == "", 5)
    check(palette_run(d, "Find Screens That Ran…") and settle(d, lambda: filter_text(d) == "ran:", 10),
          "Find Screens That Ran… puts ran: in the filter (%r)" % filter_text(d))
    typed("a.ts")
    check(settle(d, lambda: filter_text(d) == "ran:a.ts", 10),
          "what is typed next follows ran:, the caret at its end (%r)" % filter_text(d))
    keys("Escape")
    settle(d, lambda: filter_text(d) == "", 5)
    keys("ctrl+alt+f")
    d.idle()
    typed("qq")
    check(settle(d, lambda: filter_text(d) == "qq", 10), "after Ctrl+Alt+F typing reaches the filter (%r)"
          % filter_text(d))
    keys("Escape")
    settle(d, lambda: filter_text(d) == "", 5)


def menu_row(d, label, named=False):
    """The row with that label in the open menus of the menu strip, or None;
    with named, also a row titled the label, ": " and its subject's name."""
    def walk(n, inside):
        inside = inside or n.get("key", "").startswith("fw-menubar-menu-")
        title = n.get("label") or ""
        if inside and (title == label or named and title.startswith(label + ": ")) and \
                n.get("role") in ("button", "toggle"):
            return n
        for c in n.get("children", []):
            hit = walk(c, inside)
            if hit is not None:
                return hit
        return None
    return walk(main_tree(d), False)


def new_pane_checks(d, win):
    """View › Panes › Open in New Pane › Screen, with a screen chosen, opens
    that screen's own pane."""
    shown = desktop.wait_for("the map's frames", lambda: desktop.settled_frames(d), 30)
    click_at(d, win, shown[0])
    settle(d, lambda: len(selected(d)) == 1, 10)
    click_at(d, win, at(d, "fw-menubar-View"))
    for label in ("Panes", "Open in New Pane"):
        row = desktop.poll(lambda: menu_row(d, label), 5)
        check(row is not None and row.get("enabled", True), "View's %s is on with a screen chosen (%r)"
              % (label, (row or {}).get("reason")))
        if not row:
            keys("Escape")
            return
        click_at(d, win, row)
    row = desktop.poll(lambda: menu_row(d, "Screen", named=True), 5)
    check(row is not None and row.get("enabled", True), "Open in New Pane › Screen is on with a screen chosen (%r)"
          % (row or {}).get("reason"))
    check((row or {}).get("label", "").startswith("Screen: "), "its row names the screen (%r)"
          % (row or {}).get("label"))
    if not row or not row.get("enabled", True):
        keys("Escape")
        return
    click_at(d, win, row)
    check(settle(d, lambda: menu_row(d, "Screen", named=True) is None, 10), "the menu closes")
    body = desktop.poll(lambda: find(at(d, "screen-pane") or {}, "inspector-facts"), 30)
    check(body is not None, "Open in New Pane › Screen opens a pane showing that screen's facts")


def sidebar_checks(d):
    """Ctrl+S, the key the shortcut table names, hides the sidebar and shows it again."""
    check(at(d, "journey-filter") is not None, "the sidebar shows its filter")
    keys("ctrl+s")
    check(settle(d, lambda: at(d, "journey-filter") is None, 10), "Ctrl+S hides the sidebar")
    keys("ctrl+s")
    check(settle(d, lambda: at(d, "journey-filter") is not None, 10), "Ctrl+S again shows it")


def help_checks(d, win, env):
    help_menu = at(d, "fw-menubar-Help")
    check(help_menu is not None, "the menu bar shows Help")
    if help_menu:
        click_at(d, win, help_menu)
        for row in ("Tandrel Help", "Check for Updates…", "About Tandrel"):
            check(settle(d, lambda: at(d, row) is not None, 5), "the Help menu holds %s" % row)
        about = at(d, "About Tandrel")
        if about:
            click_at(d, win, about)
        check(settle(d, lambda: at(d, "about-sheet") is not None, 10), "About Tandrel opens the about sheet")
        path = "".join(texts(at(d, "about-data-path")))
        data = env["TANDREL_DATA_DIR"]
        check(path != "" and path.endswith(os.path.basename(data)), "the about sheet names the data folder (%r)" % path)
        check(at(d, "about-data-folder") is not None, "and offers Show in Folder")
        done = at(d, "about-done")
        if done:
            click_at(d, win, done)
        settle(d, lambda: at(d, "about-sheet") is None, 10)
    edit = at(d, "fw-menubar-Edit")
    if edit:
        click_at(d, win, edit)
        check(settle(d, lambda: at(d, "Settings…") is not None, 5), "the Edit menu holds Settings…")
        keys("Escape")
        settle(d, lambda: at(d, "Settings…") is None, 5)
    button = at(d, "help-menu")
    check(button is not None, "the sidebar shows the help button")
    if button:
        click_at(d, win, button)
        check(settle(d, lambda: at(d, "Tandrel Help") is not None, 5), "the help button opens its menu")
        item = at(d, "Tandrel Help")
        if item:
            click_at(d, win, item)
        check(settle(d, lambda: at(d, "help-sheet") is not None, 10), "its Tandrel Help opens the help sheet")
        done = at(d, "help-done")
        if done:
            click_at(d, win, done)
        settle(d, lambda: at(d, "help-sheet") is None, 10)


def settings_checks(d, env):
    keys("ctrl+comma")
    sw = window_named("^Settings$", 20)
    check(sw != "", "Ctrl+, opens the Settings window")
    if not sw:
        return

    def settings_tree():
        for w in d.tree():
            t = w.get("tree") or {}
            if find(t, "settings-sections"):
                return t
        return None

    check(settle(d, lambda: settings_tree() is not None, 10), "the Settings window draws its pages")
    t = settings_tree() or {}
    for key in ("settings-section-general", "settings-section-agents", "settings-section-passes",
                "settings-section-blueprints"):
        check(find(t, key) is not None, "the Settings window lists %s" % key)
    subprocess.run(["xdotool", "windowfocus", "--sync", sw], timeout=20)
    pick = find(t, "settings-appearance-choice")
    if pick:
        x, y = center(pick)
        xdo("mousemove", "--window", sw, x, y)
        xdo("click", 1)
        settle(d, lambda: find(settings_tree() or {}, "settings-appearance-choice-item-2") is not None, 10)
        item = find(settings_tree() or {}, "settings-appearance-choice-item-2")
        if item:
            x, y = center(item)
            xdo("mousemove", "--window", sw, x, y)
            xdo("click", 1)
    path = os.path.join(env["TANDREL_DATA_DIR"], "window.json")

    def stored():
        try:
            return json.load(open(path)).get("appearance")
        except (OSError, ValueError):
            return None
    check(desktop.poll(lambda: stored() == "dark", 10), "choosing Dark there saves it in window.json (%r)" % stored())
    keys("ctrl+w")
    check(settle(d, lambda: settings_tree() is None, 10), "Ctrl+W closes the Settings window")


# Commands the walk leaves out: they end the window's state rather than change it.
LEFT_OUT = {"Quit", "Close Project", "Close Window", "Enter Full Screen", "Exit Full Screen"}


def palette_titles(d, win):
    """Every enabled row the command palette lists, by scrolling through it."""
    keys("ctrl+shift+p")
    settle(d, lambda: at(d, "palette-list") is not None, 10)
    seen, order = set(), []
    for _ in range(200):
        lst = at(d, "palette-list")
        if not lst:
            break
        fresh = False
        for row in palette_rows(lst):
            title = row["key"][len("palette-row-"):]
            if title in seen:
                continue
            seen.add(title)
            fresh = True
            if row.get("enabled", True) and "/" not in title:
                order.append(title)
        if not fresh:
            break
        x, y = center(lst)
        xdo("mousemove", "--window", win, x, y)
        xdo("click", "--repeat", "3", "5")
        d.idle()
        time.sleep(0.1)
    keys("Escape")
    settle(d, lambda: at(d, "palette") is None, 5)
    return order


def window_settings(env):
    try:
        with open(os.path.join(env["TANDREL_DATA_DIR"], "window.json")) as f:
            return f.read()
    except OSError:
        return ""


# The fields a command or a menu row opens to ask for a name or a note.
PROMPTS = ("board-prompt-field", "board-rename-field", "task-col-name", "plan-note-words")


def opened_prompt(d, before):
    """The key of a prompt's field that shows now and did not before, or None."""
    now = shape(d)
    return next((k for k in PROMPTS if '"%s"' % k in now and '"%s"' % k not in before), None)


def window_changed(d, env, before, settings):
    """Whether the command just run changed the window: its tree, else a
    window setting in its settings file, else a field that took the focus,
    which shows only by what is typed next. A prompt it opened must take
    what is typed next."""
    if desktop.poll(lambda: shape(d) != before, 5):
        field = opened_prompt(d, before)
        if not field:
            return True
        typed("zq")
        landed = desktop.poll(lambda: "zq" in json.dumps(at(d, field) or {}), 3)
        if not landed:
            print("the prompt %s did not take what was typed" % field)
        return bool(landed)
    if desktop.poll(lambda: window_settings(env) != settings, 3):
        return True
    typed("zq")
    return bool(desktop.poll(lambda: "zq" in shape(d), 3))


def walk_start(d, win):
    """The demo with its first screen chosen, zoomed off both the fit and
    actual size, so that each zoom command has something to change."""
    desktop.open_demo(d, win)
    stable(d)
    choose_screen(d, win)
    keys("ctrl+minus")
    settle(d, lambda: zoom(d) not in ("", "100%"), 5)


def share_of(words):
    """(K, N) from "K/N", the walk's K-th part of N; None when the words are not one."""
    k, _, n = words.partition("/")
    if not (k.isdigit() and n.isdigit()) or not 1 <= int(k) <= int(n):
        return None
    return int(k), int(n)


def shared(items, share):
    """The items of this part of the walk: with the list sorted, those at
    K-1, K-1+N, K-1+2N...; in the order listed. Every part lists them all,
    so the N parts take each item once, whatever order the program lists
    them in."""
    k, n = share
    mine = {x for i, x in enumerate(sorted(items)) if i % n == k - 1}
    print("part %d of %d: %d of the %d listed" % (k, n, len(mine), len(items)))
    return [x for x in items if x in mine]


def walk(app, where, make_env, begin, share):
    """Each enabled command of the palette from the window begin() leaves,
    from a fresh start (make_env(i)'s folders) for each, for the toggles'
    sake: the window must change. Runs its share of the listed commands."""
    titles = walk_list(app, where, make_env, begin)
    walk_share(app, where, make_env, begin, titles, share)
    return titles


def walk_list(app, where, make_env, begin):
    """The enabled commands the palette lists in the window begin() leaves."""
    env = make_env("list")
    proc, d, win = start(app, env)
    titles = []
    try:
        begin(d, win)
        titles = [t for t in palette_titles(d, win) if t not in LEFT_OUT]
    finally:
        d.close()
        stop(proc)
    check(len(titles) >= 20, "the palette offers at least 20 enabled commands on %s (%d: %r)"
          % (where, len(titles), titles))
    return titles


def walk_share(app, where, make_env, begin, titles, share):
    """This part's share of the listed commands, each from a fresh start: the window must change."""
    dead = []
    for i, title in enumerate(shared(titles, share)):
        fresh = make_env(str(i))
        proc, d, win = start(app, fresh)
        try:
            begin(d, win)
            before = stable(d)
            settings = window_settings(fresh)
            changed = palette_run(d, title) and window_changed(d, fresh, before, settings)
        except desktop.NotInTime as e:
            print(e)
            changed = False
        finally:
            d.close()
            stop(proc)
        print("walk on %s: %s %s" % (where, title, "changed the window" if changed else "CHANGED NOTHING"))
        if not changed:
            dead.append(title)
    check(dead == [], "on %s every enabled command changes the window (these did not: %r)" % (where, dead))


MENUS = ("File", "Capture", "Edit", "View", "Map", "Comment", "Board", "Session", "Help")
# The edit items act on the focused field, which the walk leaves alone.
EDIT_ITEMS = {"Undo", "Redo", "Cut", "Copy", "Paste", "Delete", "Select All"}


def menu_items(d, win, title):
    """The enabled items of one menu of the menu strip, by opening it."""
    top = at(d, "fw-menubar-" + title)
    if not top:
        return []
    click_at(d, win, top)
    settle(d, lambda: at(d, "fw-menubar-menu-" + title) is not None, 5)
    menu = find(at(d, "fw-menubar-menu-" + title) or {}, "fw-popover-content") or {}
    out = [c["key"] for c in menu.get("children", [])
           if c.get("role") in ("button", "toggle") and c.get("label") and c.get("enabled", True)]
    keys("Escape")
    settle(d, lambda: at(d, "fw-menubar-menu-" + title) is None, 5)
    return out


def menu_run(d, win, title, item):
    top = at(d, "fw-menubar-" + title)
    if not top:
        return False
    click_at(d, win, top)
    if not settle(d, lambda: at(d, item) is not None, 5):
        return False
    click_at(d, win, at(d, item))
    return True


def menu_walk(app, where, make_env, begin, share):
    """Each enabled item of each menu of the strip, clicked through the X
    server from the window begin() leaves: the window must change. Runs
    its share of the listed items."""
    menu_walk_share(app, where, make_env, begin, menu_walk_list(app, where, make_env, begin), share)


def menu_walk_list(app, where, make_env, begin):
    """The enabled items of the menus in the window begin() leaves, as (menu, item)."""
    env = make_env("menus")
    proc, d, win = start(app, env)
    items = []
    try:
        begin(d, win)
        for title in MENUS:
            items += [(title, i) for i in menu_items(d, win, title) if i not in LEFT_OUT | EDIT_ITEMS]
    finally:
        d.close()
        stop(proc)
    check(len(items) >= 20, "the menus offer at least 20 enabled items on %s (%d: %r)" % (where, len(items), items))
    return items


def menu_walk_share(app, where, make_env, begin, items, share):
    """This part's share of the listed menu items, each from a fresh start: the window must change."""
    dead = []
    for i, (title, item) in enumerate(shared(items, share)):
        fresh = make_env("menu-%d" % i)
        proc, d, win = start(app, fresh)
        try:
            begin(d, win)
            before = stable(d)
            settings = window_settings(fresh)
            # The open menu itself is no change: what the item did is.
            changed = menu_run(d, win, title, item) and window_changed(d, fresh, before, settings)
        except desktop.NotInTime as e:
            print(e)
            changed = False
        finally:
            d.close()
            stop(proc)
        print("menu walk on %s: %s › %s %s" % (where, title, item, "changed the window" if changed else
                                               "CHANGED NOTHING"))
        if not changed:
            dead.append(title + " › " + item)
    check(dead == [], "on %s every enabled menu item changes the window (these did not: %r)" % (where, dead))


def demo_env(tmp):
    """A fresh data folder for each program start of a walk on the demo."""
    def make_env(name):
        env = desktop.environment(os.path.join(tmp, "walk-" + name))
        env["SDL_RENDER_DRIVER"] = "software"
        return env
    return make_env


def seeded(seed, tmp, prefix):
    """make_env for a walk whose every run starts on a copy of the seeded data folder."""
    def make_env(name):
        env = desktop.environment(os.path.join(tmp, prefix + name))
        env["SDL_RENDER_DRIVER"] = "software"
        shutil.copytree(seed, env["TANDREL_DATA_DIR"])
        return env
    return make_env


def landed_begin(repo):
    """The landed project opened, a screen chosen, zoomed off both the fit and actual size."""
    def begin(d, win):
        open_recent(d, win, repo)
        stable(d)
        choose_screen(d, win)
        keys("ctrl+minus")
        settle(d, lambda: zoom(d) not in ("", "100%"), 5)
    return begin


def landed_checks(titles):
    board = {"New Board…", "Add Note…", "Rename Board…", "Delete Board…"}  # the board's own, once it is open
    check(board <= set(titles), "with its board open the walk takes the board's commands (%r)"
          % sorted(board - set(titles)))


def landed_walk(app, seed, repo, tmp, share):
    """The walk on the landed project with its comment, each run on a copy
    of the seeded data folder."""
    titles = walk(app, "the landed project", seeded(seed, tmp, "landed-walk-"), landed_begin(repo), share)
    landed_checks(titles)


def setup_begin(repo):
    """The landed project opened and Set Up Capture… run: its page in place of the map."""
    def begin(d, win):
        open_recent(d, win, repo)
        stable(d)
        check(palette_run(d, "Set Up Capture…") and settle(d, lambda: at(d, "setup-sidebar") is not None, 20),
              "Set Up Capture… shows the set-up page")
        stable(d)
    return begin


def setup_checks(titles):
    for covered in ("Find…", "Find Screens That Ran…", "Actual Size", "Zoom In", "Zoom Out", "Zoom to Fit",
                    "Add Comment"):
        check(covered not in titles, "the set-up page offers no %s" % covered)


def setup_walk(app, seed, repo, tmp, share):
    """The walk on the landed project after Set Up Capture…, its page in
    place of the map: each command runs after that one, in the window it
    left, and must change the window."""
    titles = walk(app, "the set-up page", seeded(seed, tmp, "setup-walk-"), setup_begin(repo), share)
    setup_checks(titles)


# What each walk starts from and where: its name in the log, whether it walks
# the menus, the window it starts in, and the checks on what it lists.
WALKS = {
    "demo-palette": ("the demo", False, lambda repo: walk_start, lambda titles: None),
    "demo-menus": ("the demo", True, lambda repo: walk_start, lambda titles: None),
    "landed": ("the landed project", False, landed_begin, landed_checks),
    "setup": ("the set-up page", False, setup_begin, setup_checks),
}


def walk_env(tmp, name):
    """An environment of its own under tmp/name, drawn in software."""
    env = desktop.environment(os.path.join(tmp, name))
    env["SDL_RENDER_DRIVER"] = "software"
    return env


def prepare_walk(app, tandrel, runs_script, part, folder):
    """The walk's start made once into folder, for its parts to share: for the
    landed walks the shop landed there (the landed walk's with its comment
    and board, through comment_checks), then what the program lists there,
    with the walk's checks on the list, in folder/walk.json."""
    where, menus, begin_of, list_checks = WALKS[part]
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    repo, seed = "", ""
    if part in ("landed", "setup"):
        landed = walk_env(folder, "landed")
        if part == "landed":
            repo = comment_checks(app, tandrel, runs_script, landed, folder)
        else:
            repo = land(tandrel, runs_script, folder, landed)
        seed = landed["TANDREL_DATA_DIR"]
    with desktop.scratch("tandrel-walk-list-") as tmp:
        make_env = seeded(seed, tmp, "list-") if seed else demo_env(tmp)
        listed = (menu_walk_list if menus else walk_list)(app, where, make_env, begin_of(repo))
    if not menus:
        list_checks(listed)
    with open(os.path.join(folder, "walk.json"), "w") as f:
        json.dump({"walk": part, "repo": repo, "seed": seed, "listed": listed}, f)


def shared_walk(app, part, share, folder):
    """This part's share of what prepare_walk listed into folder, each
    command from a fresh start on a copy of its data folder."""
    where, menus, begin_of, _ = WALKS[part]
    try:
        with open(os.path.join(folder, "walk.json")) as f:
            prepared = json.load(f)
    except (OSError, ValueError) as e:
        check(False, "the walk's list in %s (its list test did not pass): %s" % (folder, e))
        return
    check(prepared.get("walk") == part, "%s holds the %s walk's list, not %r" % (folder, part, prepared.get("walk")))
    listed = prepared["listed"]
    if menus:
        listed = [tuple(x) for x in listed]
    with desktop.scratch("tandrel-walk-") as tmp:
        seed = prepared["seed"]
        make_env = seeded(seed, tmp, part + "-walk-") if seed else demo_env(tmp)
        run_share = menu_walk_share if menus else walk_share
        run_share(app, where, make_env, begin_of(prepared["repo"]), listed, share)


def land(tandrel, runs_script, tmp, env):
    """The shop with the map runs' first Android run, in the recent projects."""
    repo, head = desktop.land_shop(tandrel, runs_script, tmp, env)
    desktop.remember(env, [(repo, "shop", head)])
    return repo


def comment_checks(app, tandrel, runs_script, env, tmp):
    repo = land(tandrel, runs_script, tmp, env)
    with running(app, env) as (proc, d, win):
        open_recent(d, win, repo)
        shown = desktop.wait_for("the landed map", lambda: desktop.settled_frames(d), 60)
        stable(d)
        check(palette_run(d, "Add Comment"), "the palette offers Add Comment on a landed project")
        mode = lambda: (find(at(d, "pane-map") or {}, "tandrel-canvas") or {}).get("value")  # noqa: E731
        check(settle(d, lambda: mode() == "Comment mode", 10), "Add Comment turns the map's comment mode on (%r)"
              % mode())
        b = desktop.map_frames(d)[0]["bounds"] if desktop.map_frames(d) else shown[0]["bounds"]
        xdo("mousemove", "--window", win, int(b[0] + b[2] / 2), int(b[1] + b[3] * 0.6))
        d.idle()
        xdo("click", 1)
        check(settle(d, lambda: at(d, "tandrel-composer-text") is not None, 10),
              "after Add Comment a click on a screen opens the comment composer")
        typed("Broken button")
        keys("ctrl+Return")
        check(settle(d, lambda: at(d, "tandrel-composer-text") is None, 10), "the comment is saved")
        keys("Escape")
        # Record by Hand opens the walk-by-hand panel with the walk's question.
        check(palette_run(d, "Record by Hand…"), "the palette offers Record by Hand… on a landed project")
        check(settle(d, lambda: at(d, "mirror-panel") is not None, 20), "Record by Hand… opens the walk-by-hand panel")
        asked = lambda: any(at(d, k) is not None for k in ("mirror-preparing", "mirror-error", "mirror-phases")) \
            or "Record" in " ".join(texts(at(d, "mirror-panel")))  # noqa: E731
        check(settle(d, asked, 20), "the panel shows the walk's question or why it cannot start: %r"
              % texts(at(d, "mirror-panel"))[:12])
        close = at(d, "mirror-close")
        if close:
            click_at(d, win, close)
            check(settle(d, lambda: at(d, "mirror-panel") is None, 10), "its close button closes the panel")
        # A board, made as a person makes one: it opens in its pane, where the
        # walk finds it again.
        check(palette_run(d, "New Board…") and settle(d, lambda: at(d, "board-prompt-field") is not None, 10),
              "New Board… asks for the board's name")
        typed("Checkout")
        keys("Return")
        check(settle(d, lambda: at(d, "board-bar") is not None, 15), "the new board opens with its tools")
    return repo


def run_folder(base):
    return subprocess.check_output([os.path.join(desktop.ROOT, "scripts", "run-folder"), base], text=True).strip()


def main():
    app, tandrel, runs_script = sys.argv[1], sys.argv[2], sys.argv[3]
    part = sys.argv[4] if len(sys.argv) > 4 else "checks"
    listing = len(sys.argv) > 5 and sys.argv[5] == "list"
    share = (1, 1) if listing or len(sys.argv) <= 5 else share_of(sys.argv[5])
    # The list and its parts share the folder of their ctest run.
    folder = run_folder(sys.argv[6]) if len(sys.argv) > 6 else ""
    if part not in ("checks", "demo-palette", "demo-menus", "landed", "setup") or share is None \
            or part == "checks" and (share != (1, 1) or listing or folder) or listing and not folder:
        print(__doc__.split("\n\n")[-1])
        return 2
    skipped = os.path.join(folder, "skipped") if folder else ""
    if folder and not listing and os.path.exists(skipped):
        print(open(skipped).read().strip())
        return 77
    why = ""
    if desktop.skipped(("xdotool",)):
        why = "xdotool is not installed"
    elif part != "checks" and os.environ.get("TANDREL_WALK", "1") == "0":
        why = "walks are off (TANDREL_WALK=0)"
        print(why)
    if why:
        if listing:
            shutil.rmtree(folder, ignore_errors=True)
            os.makedirs(folder)
            with open(skipped, "w") as f:
                f.write(why + "\n")
        return 77
    if listing:
        prepare_walk(app, tandrel, runs_script, part, folder)
        return check.end()
    if folder:
        shared_walk(app, part, share, folder)
        return check.end()
    with desktop.scratch("tandrel-commands-") as tmp:
        if part == "checks":
            env = desktop.environment(tmp)
            env["SDL_RENDER_DRIVER"] = "software"
            with running(app, env) as (proc, d, win):
                desktop.open_demo(d, win)
                stable(d)
                first = choose_screen(d, win)
                check(first != "", "a click chooses one of the demo's screens")
                zoom_checks(d, win)
                map_pane_checks(d, win)
                step_checks(d, win, first)
                inspector_checks(d, win, first)
                find_checks(d, win)
                sidebar_checks(d)
                new_pane_checks(d, win)
                help_checks(d, win, env)
                settings_checks(d, env)
        elif part == "demo-palette":
            walk(app, "the demo", demo_env(tmp), walk_start, share)
        elif part == "demo-menus":
            menu_walk(app, "the demo", demo_env(tmp), walk_start, share)
        if part in ("checks", "landed"):
            landed = desktop.environment(os.path.join(tmp, "landed"))
            landed["SDL_RENDER_DRIVER"] = "software"
            repo = comment_checks(app, tandrel, runs_script, landed, tmp)
            if part == "landed":
                landed_walk(app, landed["TANDREL_DATA_DIR"], repo, tmp, share)
        if part == "setup":
            landed = desktop.environment(os.path.join(tmp, "landed"))
            landed["SDL_RENDER_DRIVER"] = "software"
            repo = land(tandrel, runs_script, tmp, landed)
            setup_walk(app, landed["TANDREL_DATA_DIR"], repo, tmp, share)
    return check.end()


if __name__ == "__main__":
    sys.exit(main())
