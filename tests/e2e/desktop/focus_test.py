#!/usr/bin/env python3
"""tandrel-app under Xvfb with real X input: the keyboard always has an
owner. A key is pressed at once after each thing opens or closes, and what it
did is read from the window:

- on the demo's map, → (or ←) moves the step chip after Go to…, the palette,
  Join Session… and Open Project… closed by Escape, Go to… closed by choosing
  a row, a File menu that Ctrl+O's sheet closed, and Map Only from the filter;
- Escape from inside the inspector (a click on its Details) closes it;
- on the shop, Escape clears the map's selection after a comment's ticket,
  replied in, closed by Escape and by its ✕;
- on a board, Escape clears the selection after Tidy › Grid, after a click on
  the disabled Arrow and after the Section prompt ended by Escape;
- Tab in Join Session… and Share Project… moves to the next field, which
  takes what is typed (Open Project's path keeps Tab: it completes there);
- on a shop with an epic, the Plan opened by its button, the palette and
  View › Panes takes N (its new epic's field opens; after its Inbox switch a
  note opens), and the Tasks pane opened
  the same ways takes Down and Return (a ticket opens), again after the
  ticket closed by Escape and by its ✕;
- what Tab reached shows it: Join Session's Cancel, reached by Tab, has the
  theme's focus ring around it in the window's pixels, light and dark, and
  Tab into its filled "Your name" (and Share's) chooses the name, so typing
  replaces it;
- Escape closes the inspector after a click on its text;
- in a field, Backspace after a flag and after a joined family takes the
  whole character, and Shift+← chooses a family whole;
- after each pane's "…" (the map's, the Tasks pane's, the Plan's) closed by
  Escape the pane's own key works at once (the Tasks pane's and the Plan's
  with the keys in the map before the click), and so does N after Inbox chosen
  from the Plan's "…" in a window too narrow for its header's switch.

Usage: focus_test.py PATH/TO/tandrel-app PATH/TO/tandrel PATH/TO/make_map_runs.py PATH/TO/tandrel-appdrive
                     [demo|demo-more|shop ...]"""
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ui"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drive import Checks, click_at, find, settle, settled, xdo  # noqa: E402
import desktop  # noqa: E402
from desktop import at, keys, running, typed  # noqa: E402
from commands_test import filter_text, palette_run  # noqa: E402
from plan_first_test import add_epic  # noqa: E402
from appearance_test import choose, pixels  # noqa: E402

check = Checks()


def nodes(n):
    out = [n]
    for c in n.get("children", []):
        out += nodes(c)
    return out


def chip(d):
    """The step the map's selection stands at ("2 of 5"), or None."""
    for n in nodes(at(d, "pane-map") or {}):
        if re.match(r"^\d+ of \d+$", str(n.get("value", ""))):
            return n["value"]
    return None


def arrow_moves(d, say):
    """→ at once (← at a journey's end): whether the chip moved."""
    was = chip(d)
    end = was is not None and re.match(r"^(\d+) of \1$", was)
    keys("Left" if end else "Right")
    ok = settle(d, lambda: chip(d) is not None and chip(d) != was, 5)
    check(ok, "%s: %s moves the map's selection (%r, then %r)" % (say, "←" if end else "→", was, chip(d)))
    return ok


def gone(d, key, seconds=10):
    return settle(d, lambda: at(d, key) is None, seconds)


def menu_item(d, win, menu, *path):
    """Clicks the menu strip's menu and the rows of path; whether each was there."""
    top = desktop.poll(lambda: settled(d, "fw-menubar-" + menu), 10)
    if not top:
        return False
    click_at(d, win, top)
    for title in path:
        row = desktop.poll(lambda: settled(d, title), 5)
        if not row:
            keys("Escape", "Escape")
            return False
        click_at(d, win, row)
    return True


def dialogs(d, win):
    """Each dialog closed by Escape or by a choice gives the keys back to the map."""
    def go_to_choice():
        keys("ctrl+k")
        if not settle(d, lambda: at(d, "palette-query") is not None, 10):
            return False
        typed("kitch")
        settle(d, lambda: at(d, "palette-row-/category/kitchen") is not None, 10)
        keys("Return")
        return True
    cases = (
        ("Go to… closed by Escape", lambda: keys("ctrl+k"), "palette", "Escape"),
        ("the palette closed by Escape", lambda: keys("ctrl+shift+p"), "palette", "Escape"),
        ("Join Session… closed by Escape", lambda: menu_item(d, win, "Session", "Join Session…"), "join-sheet",
         "Escape"),
        ("Open Project… closed by Escape", lambda: keys("ctrl+o"), "chooser-path", "Escape"),
        ("Go to… closed by choosing a row", go_to_choice, "palette", None),
    )
    for say, opener, shown, closer in cases:
        opener()
        if not settle(d, lambda: at(d, shown) is not None, 10) and closer:
            check(False, say + ": it opens")
            continue
        if closer:
            keys(closer)
        if not gone(d, shown):
            check(False, say + ": it closes")
            keys("Escape")
            continue
        arrow_moves(d, say)


def tabs(d, win, sheets):
    """Tab, then typing, in each sheet: the second field takes the words."""
    value = lambda key: (at(d, key) or {}).get("value", "")  # noqa: E731
    for say, opener, first, second in sheets:
        opener()
        if not settle(d, lambda: at(d, first) is not None, 10):
            check(False, say + " opens")
            continue
        desktop.poll(lambda: settled(d, first), 5)
        kept = value(second)
        keys("Tab")
        typed("x")
        # Tab into a filled field chooses its text: what is typed replaces it.
        check(settle(d, lambda: value(second) == "x", 5) and value(first) == "",
              "%s: Tab then x replaces what %s held (%r, was %r; %s holds %r)" % (say, second, value(second), kept,
                                                                                 first, value(first)))
        keys("Escape")
        gone(d, first)


def menu_under_sheet(d, win):
    """Ctrl+O with the File menu open closes the menu; after the sheet the map has the keys."""
    top = desktop.poll(lambda: settled(d, "fw-menubar-File"), 10)
    click_at(d, win, top)
    if not settle(d, lambda: at(d, "fw-menubar-menu-File") is not None, 5):
        check(False, "the File menu opens")
        return
    keys("ctrl+o")
    check(settle(d, lambda: at(d, "chooser-path") is not None, 10), "Ctrl+O over the File menu opens Open Project")
    check(gone(d, "fw-menubar-menu-File", 5), "the File menu closes as Open Project opens")
    keys("Escape")
    check(gone(d, "chooser-path"), "Escape closes Open Project")
    if at(d, "fw-menubar-menu-File") is not None:
        keys("Escape")
    arrow_moves(d, "after Open Project over the File menu")


def inspector(d, win):
    """Escape from a click inside the inspector closes it: a click on its
    Details (a control), then on its text. Each time → (← at a journey's end)
    chooses a screen (the close let go of it) whose details open: by a click
    on Show Details, then by its key, Return."""
    def by_click():
        details = desktop.poll(lambda: settled(d, "frame-show-details"), 10)
        if details:
            click_at(d, win, details)
        return details is not None

    def by_return():
        keys("Return")
        return True
    ways = (("Details", by_click, lambda: settled(d, "inspector-details")),
            ("text", by_return, lambda: settled_text(d, "pane-inspector")))
    for what, show, inside_of in ways:
        arrow_moves(d, "a screen chosen for the inspector's %s" % what)
        if not show():
            check(False, "a chosen screen offers Show Details")
            return
        inside = desktop.poll(inside_of, 10)
        check(inside is not None, "the inspector opens, with its %s" % what)
        if not inside:
            return
        click_at(d, win, inside)
        keys("Escape")
        check(gone(d, "pane-inspector", 5), "Escape after a click on the inspector's %s (%r) closes it"
              % (what, inside.get("text", inside.get("key"))))


def free_texts(n, inside=False, out=None):
    """The text nodes under n that no control holds."""
    out = [] if out is None else out
    control = n.get("role") in ("button", "toggle", "link", "collapsible", "listitem") or n.get("key") in (
        "inspector-header",)
    if n.get("kind") in ("text", "custom") and not n.get("children") and not inside and not control and \
            n.get("role") not in ("searchfield",):
        out.append(n)
    for c in n.get("children", []):
        free_texts(c, inside or control, out)
    return out


def settled_text(d, pane):
    """A text of the pane, in no control, once it held its place."""
    texts = [t for t in free_texts(at(d, pane) or {}) if t["bounds"][2] >= 20 and t["bounds"][3] >= 8]
    return settled(d, texts[0]["key"]) if texts and texts[0].get("key") else (texts[0] if texts else None)


# The ring's band: pixels 1 to 3 outside a box, where the ring draws.
def band(box):
    x, y, w, h = (int(round(v)) for v in box)
    for d in (2, 3):
        for xx in range(x - d, x + w + d):
            yield xx, y - d
            yield xx, y + h - 1 + d
        for yy in range(y - d, y + h + d):
            yield x - d, yy
            yield x + w - 1 + d, yy


def bluish(shot, box):
    """How many of the band's pixels are the focus colour's blue (well above
    their red), and how many the band has."""
    w, h, rgb = shot
    seen = blue = 0
    for x, y in band(box):
        if 0 <= x < w and 0 <= y < h:
            i = (y * w + x) * 3
            seen += 1
            blue += rgb[i + 2] - rgb[i] > 40
    return blue, seen


def ring_after_tab(d, win, tmp, look):
    """Join Session: Tab from the invite link to the name, then Tab to
    Cancel, which the focus ring then goes around, as the pixels show."""
    if not menu_item(d, win, "Session", "Join Session…") or not settle(
            d, lambda: at(d, "join-invite-field") is not None, 10):
        check(False, "%s: Join Session… opens" % look)
        return
    desktop.poll(lambda: settled(d, "join-invite-field"), 5)
    keys("Tab")
    cancel = desktop.poll(lambda: settled(d, "join-cancel"), 5)
    if not cancel:
        check(False, "%s: Join Session shows Cancel" % look)
        return
    before = bluish(pixels(win, tmp), cancel["bounds"])
    keys("Tab")
    got = [before]

    def ringed():
        got[0] = bluish(pixels(win, tmp), cancel["bounds"])
        return got[0][0] >= 0.4 * got[0][1] and before[0] < 0.1 * before[1]
    check(desktop.poll(ringed, 10),
          "%s: Cancel, reached by Tab, is ringed in the focus colour (%d of %d pixels around it, %d before)"
          % (look, got[0][0], got[0][1], before[0]))
    keys("Escape")
    gone(d, "join-sheet")


def rings(d, win, tmp):
    """The focus ring after Tab, in the light look and the dark one."""
    ring_after_tab(d, win, tmp, "light")
    if choose(d, win, ["Customize View", "Appearance", "Dark"]):
        ring_after_tab(d, win, tmp, "dark")
        choose(d, win, ["Customize View", "Appearance", "Light"])
    else:
        check(False, "View › Customize View › Appearance › Dark is chosen")


FLAG = "\U0001F1EF\U0001F1F5"
FAMILY = "\U0001F468\u200d\U0001F469\u200d\U0001F467"


def pasted(text):
    subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=text.encode(), check=True, timeout=10)
    keys("ctrl+v")


def clipboard():
    return subprocess.run(["xclip", "-selection", "clipboard", "-o"], capture_output=True, timeout=10).stdout.decode()


def whole_characters(d, win):
    """In Join Session's invite link: Backspace after a flag and after a
    joined family takes each whole, and Shift+← chooses the family whole."""
    if not menu_item(d, win, "Session", "Join Session…") or not settle(
            d, lambda: at(d, "join-invite-field") is not None, 10):
        check(False, "Join Session… opens for the characters")
        return
    value = lambda: (at(d, "join-invite-field") or {}).get("value", "")  # noqa: E731
    for name, what in (("a flag", FLAG), ("a joined family", FAMILY)):
        pasted("a" + what)
        if not settle(d, lambda: value() == "a" + what, 5):
            check(False, "the invite link holds a and %s (%r)" % (name, value()))
            continue
        keys("BackSpace")
        check(settle(d, lambda: value() == "a", 5), "Backspace after %s takes it whole (%r)" % (name, value()))
        keys("BackSpace")
        settle(d, lambda: value() == "", 5)
    pasted("a" + FAMILY)
    settle(d, lambda: value() == "a" + FAMILY, 5)
    keys("shift+Left", "ctrl+c")
    check(desktop.poll(lambda: clipboard() == FAMILY, 5), "Shift+← chooses the joined family whole (%r copied)"
          % clipboard())
    keys("Escape")
    gone(d, "join-sheet")


def map_only(d):
    """The filter, then Map Only twice by its keys: → selects on the map."""
    keys("ctrl+alt+f")
    d.idle()
    typed("sig")
    check(settle(d, lambda: filter_text(d) == "sig", 10), "Ctrl+Alt+F gives the filter the keys (%r)" % filter_text(d))
    keys("ctrl+backslash")
    check(gone(d, "journey-filter"), "Map Only hides the sidebar")
    keys("ctrl+backslash")
    check(settle(d, lambda: at(d, "journey-filter") is not None, 10), "Map Only again shows it")
    desktop.poll(lambda: desktop.settled_frames(d), 10)
    arrow_moves(d, "Map Only from the filter")


def board(d, win):
    """On the demo's board, Escape clears the selection after each tool-bar click."""
    click_at(d, win, desktop.wait_for("the Boards tab", lambda: settled(d, "sidebar-tabs-2"), 10))
    row = desktop.poll(lambda: next((n for n in nodes(desktop.main_tree(d))
                                     if str(n.get("key", "")).startswith("board-b_")), None), 10)
    if not row:
        check(False, "the demo lists a board")
        return
    click_at(d, win, settled(d, row["key"]) or row)
    if not desktop.poll(lambda: settled(d, "board-tidy"), 15):
        check(False, "the board opens with its tools")
        return
    picked = lambda: at(d, "board-group") is not None and at(d, "board-group").get("enabled", True)  # noqa: E731

    def tidy():
        click_at(d, win, settled(d, "board-tidy"))
        grid = desktop.poll(lambda: settled(d, "Grid"), 5)
        if grid:
            click_at(d, win, grid)
        return grid is not None and gone(d, "Grid", 5)

    def arrow():
        click_at(d, win, settled(d, "board-connect"))
        return True

    def section():
        click_at(d, win, settled(d, "board-group"))
        if not settle(d, lambda: at(d, "board-prompt-field") is not None, 5):
            return False
        keys("Escape")
        return gone(d, "board-prompt-field", 5)
    for say, act in (("Tidy › Grid", tidy), ("a click on the disabled Arrow", arrow),
                     ("the Section prompt ended by Escape", section)):
        pane = next((n for n in nodes(desktop.main_tree(d)) if re.match(r"^pane-p\d+$", str(n.get("key", "")))), None)
        item = next((n for n in nodes(pane or {}) if n.get("role") == "image"), None)
        if not item:
            check(False, "the board shows an item")
            return
        click_at(d, win, item)
        if not settle(d, picked, 5):
            check(False, "a click on the board's item selects it")
            continue
        check(act(), say + " does its part")
        keys("Escape")
        check(settle(d, lambda: not picked(), 5), "after %s, Escape clears the board's selection" % say)


def demo_checks(app, env, tmp):
    with running(app, env) as (proc, d, win):
        desktop.open_demo(d, win)
        arrow_moves(d, "the demo's map")
        rings(d, win, tmp)
        whole_characters(d, win)
        dialogs(d, win)
        menu_under_sheet(d, win)


def demo_more_checks(app, env, tmp):
    with running(app, env) as (proc, d, win):
        desktop.open_demo(d, win)
        tabs(d, win, (
            ("Join Session…", lambda: menu_item(d, win, "Session", "Join Session…"), "join-invite-field",
             "join-name-field"),
        ))
        inspector(d, win)
        board(d, win)
    with running(app, env) as (proc, d, win):
        desktop.open_demo(d, win)
        map_only(d)


def openers(d, win, kind):
    """The ways to open the Plan or Tasks pane: its button, the palette, View › Panes."""
    title = kind.capitalize()
    return (
        ("its button", lambda: click_at(d, win, desktop.wait_for("the %s button" % title,
                                                                 lambda: settled(d, "toggle-" + kind), 10))),
        ("the palette", lambda: palette_run(d, title)),
        ("View › Panes", lambda: menu_item(d, win, "View", "Panes", title)),
    )


def close_pane(d, win, pane):
    closer = next((n for n in nodes(at(d, pane) or {}) if n.get("key") == "pane-close"), None)
    if closer:
        click_at(d, win, closer)
    gone(d, pane)


def note_after(d, win, inbox, say):
    """A click on an Inbox control shows the inbox, where N at once opens a
    note (closed again by Escape); whether the inbox showed."""
    click_at(d, win, inbox)
    if not settle(d, lambda: at(d, "plan-table") is None, 5):
        check(False, say + " shows the inbox")
        return False
    keys("n")
    check(settle(d, lambda: at(d, "plan-note-keep") is not None, 5), "after %s, N opens a note" % say)
    keys("Escape")
    return True


def inbox_switch(d, win):
    """The header's Plan/Inbox switch hands the keys to the pane: Inbox, then N opens a note."""
    seg = next((n for n in nodes(at(d, "plan-track") or {})
                if n.get("role") == "button" and str(n.get("label", "")).startswith("Inbox")), None)
    if not seg:
        check(False, "the Plan's header offers Inbox")
        return
    if not note_after(d, win, seg, "a click on Inbox"):
        return
    back = next((n for n in nodes(at(d, "plan-track") or {})
                 if n.get("role") == "button" and n.get("label") == "Plan"), None)
    if back:
        click_at(d, win, back)
    settle(d, lambda: at(d, "plan-table") is not None, 5)


def plan_and_tasks(d, win):
    for way, opener in openers(d, win, "plan"):
        say = "the Plan opened by " + way
        opener()
        if not settle(d, lambda: at(d, "pane-plan") is not None and at(d, "plan-table") is not None, 15):
            check(False, say + " opens")
            continue
        keys("n")
        check(settle(d, lambda: at(d, "plan-epic-name") is not None, 5), say + ": N opens a new epic's field")
        keys("Escape")
        gone(d, "plan-epic-name", 5)
        if way == "its button":
            inbox_switch(d, win)
        close_pane(d, win, "pane-plan")
    for way, opener in openers(d, win, "tasks"):
        say = "the Tasks pane opened by " + way
        opener()
        if not settle(d, lambda: at(d, "pane-tasks") is not None, 15):
            check(False, say + " opens")
            continue
        def by_x():
            x = settled(d, "tasks-ticket-close")
            if x:
                click_at(d, win, x)
        for after, close in (("", None), (", the ticket closed by Escape", lambda: keys("Escape")),
                             (", the ticket closed by its ✕", by_x)):
            if close:
                close()
                if not gone(d, "pane-ticket", 5):
                    check(False, say + after + ": the ticket closes")
                    continue
            keys("Down", "Return")
            check(settle(d, lambda: at(d, "pane-ticket") is not None, 5),
                  say + after + ": Down and Return open a ticket")
        if at(d, "pane-ticket") is not None:
            by_x()
            gone(d, "pane-ticket", 5)
        close_pane(d, win, "pane-tasks")


def map_ticket(d, win):
    """A comment's ticket opened from its pin, a reply typed, the ticket closed
    by Escape and by its ✕: Escape at once clears the map's selection."""
    frames = desktop.settled_frames(d)
    chosen = lambda: [f["key"] for f in desktop.map_frames(d) if f.get("value") == "Selected"]  # noqa: E731
    for by, close in (("Escape", lambda: keys("Escape")),
                      ("its ✕", lambda: click_at(d, win, settled(d, "tasks-ticket-close")))):
        say = "the ticket closed by %s" % by
        if not frames or not desktop.click_pin(d, win, frames[0]["key"], 0.5, 0.5,
                                               lambda: at(d, "pane-ticket") is not None):
            check(False, say + ": the comment's pin opens its ticket")
            continue
        keys("Escape")
        gone(d, "tandrel-pinbox", 5)
        reply = desktop.poll(lambda: settled(d, "thread-reply"), 5)
        if reply:
            click_at(d, win, reply)
            typed("ok")
        close()
        if not gone(d, "pane-ticket", 5):
            check(False, say + ": it closes")
            continue
        if not chosen():
            check(False, say + ": the pin's screen stays selected")
            continue
        keys("Escape")
        check(settle(d, lambda: not chosen(), 5), say + ": Escape clears the map's selection")


def pane_more(d, win, pane, say):
    """The pane's "…" clicked, its menu closed by Escape: whether both happened."""
    more = next((n for n in nodes(at(d, pane) or {}) if n.get("key") == "pane-more"), None)
    if not more:
        check(False, "%s: the pane offers its … menu" % say)
        return False
    click_at(d, win, more)
    if not settle(d, lambda: at(d, "Split Across") is not None, 5):
        check(False, "%s: … opens the pane's menu" % say)
        return False
    keys("Escape")
    return gone(d, "Split Across", 5)


def keys_in_map(d, win, say):
    """The keys given to the map by a click on its header's name, so that a
    pane's key after its "…" shows the pane took them, not that it kept them."""
    def holds():
        f = desktop.main_tree(d).get("focused") or {}
        return any(n.get("key") == f.get("key") and n.get("bounds") == f.get("bounds")
                   for n in nodes(at(d, "pane-map") or {}))
    name = desktop.poll(lambda: next((n for n in nodes(find(at(d, "pane-map") or {}, "canvas-header") or {})
                                      if n.get("text") == "Map"), None), 10)
    if name:
        click_at(d, win, name)
    check(settle(d, holds, 5), say + ": first the map holds the keys")


def pane_menus(d, win):
    """Each pane's "…" closed by Escape, twice: the pane's own key at once,
    also when the keys were in the map before the click on the "…"."""
    say = "the map's … closed by Escape"
    if pane_more(d, win, "pane-map", say):
        arrow_moves(d, say)
    # Again: Escape clears the selection → made.
    chosen = lambda: [f["key"] for f in desktop.map_frames(d) if f.get("value") == "Selected"]  # noqa: E731
    say += ", again"
    if chosen() and pane_more(d, win, "pane-map", say):
        keys("Escape")
        check(settle(d, lambda: not chosen(), 5), say + ": Escape clears the map's selection")
    toggle = lambda kind: click_at(d, win, desktop.wait_for("the %s button" % kind,  # noqa: E731
                                                            lambda: settled(d, "toggle-" + kind), 10))
    toggle("tasks")
    if settle(d, lambda: at(d, "pane-tasks") is not None, 15):
        for again in ("", ", again"):
            say = "the Tasks pane's … closed by Escape" + again
            keys_in_map(d, win, say)
            if not pane_more(d, win, "pane-tasks", say):
                continue
            keys("Down", "Return")
            check(settle(d, lambda: at(d, "pane-ticket") is not None, 5), say + ": Down and Return open a ticket")
            x = settled(d, "tasks-ticket-close")
            if x:
                click_at(d, win, x)
            gone(d, "pane-ticket", 5)
        close_pane(d, win, "pane-tasks")
    else:
        check(False, "the Tasks pane opens")
    toggle("plan")
    if settle(d, lambda: at(d, "pane-plan") is not None and at(d, "plan-table") is not None, 15):
        for again in ("", ", again"):
            say = "the Plan's … closed by Escape" + again
            keys_in_map(d, win, say)
            if not pane_more(d, win, "pane-plan", say):
                continue
            keys("n")
            check(settle(d, lambda: at(d, "plan-epic-name") is not None, 5), say + ": N opens a new epic's field")
            keys("Escape")
            gone(d, "plan-epic-name", 5)
        close_pane(d, win, "pane-plan")
    else:
        check(False, "the Plan opens")


def inbox_from_menu(d, win):
    """With the map, Tasks and the Plan in a window too narrow for the Plan's
    Plan/Inbox switch, Inbox chosen from its "…": N opens a note at once."""
    for kind in ("tasks", "plan"):
        click_at(d, win, desktop.wait_for("the %s button" % kind, lambda: settled(d, "toggle-" + kind), 10))
        settle(d, lambda: at(d, "pane-" + kind) is not None, 15)
    row = None
    for w, h in ((1000, 700), (800, 600)):
        xdo("windowsize", win, w, h)
        settle(d, lambda: (at(d, "pane-plan") or {}).get("bounds", [0, 0, 9999])[2] < w / 2, 10)
        desktop.poll(lambda: settled(d, "pane-plan"), 10)
        more = next((n for n in nodes(at(d, "pane-plan") or {}) if n.get("key") == "pane-more"), None)
        if not more:
            continue
        click_at(d, win, more)
        settle(d, lambda: at(d, "Split Across") is not None, 5)
        row = next((n for n in nodes(desktop.main_tree(d)) if str(n.get("label", "")).startswith("Inbox") and
                    n.get("role") in ("button", "toggle")), None)
        if row:
            break
        keys("Escape")
        gone(d, "Split Across", 5)
    if not row:
        check(False, "the Plan's … offers Inbox in a narrow window")
        return
    note_after(d, win, row, "Inbox from the Plan's …")


def shop_checks(app, env, shop, appdrive):
    add_epic(appdrive, env, shop)
    with running(app, env) as (proc, d, win):
        desktop.open_recent(d, win, shop)
        desktop.wait_for("the shop's map", lambda: desktop.settled_frames(d), 90)
        map_ticket(d, win)
        pane_menus(d, win)
        plan_and_tasks(d, win)
        tabs(d, win, (
            ("Share Project…", lambda: menu_item(d, win, "Session", "Share Project…"), "share-server-field",
             "share-name-field"),
        ))
        inbox_from_menu(d, win)


# The demo's checks in two parts, each in a program of its own.
DEMO_PARTS = {"demo": demo_checks, "demo-more": demo_more_checks}


def main():
    app, appdrive = sys.argv[1], sys.argv[4]
    # The demo's checks and the shop's run as parts side by side (argv after
    # the programs: "demo", "demo-more", "shop"); with none named, all.
    parts = sys.argv[5:] or [*DEMO_PARTS, "shop"]
    tools = ("xdotool", "sqlite3", "xclip", "import", "convert")

    def demos(tmp):
        for name, checks in DEMO_PARTS.items():
            if name in parts:
                demo = desktop.environment(os.path.join(tmp, name))
                demo["SDL_RENDER_DRIVER"] = "software"
                checks(app, demo, tmp)

    def run(app, env, shop, tmp):
        demos(tmp)
        shop_checks(app, env, shop, appdrive)
    # Only the shop's checks need the landed shop.
    if "shop" not in parts:
        return desktop.scratch_main(check, "tandrel-focus-", demos, tools)
    return desktop.shop_main(check, "tandrel-focus-", run, tools)


if __name__ == "__main__":
    sys.exit(main())
