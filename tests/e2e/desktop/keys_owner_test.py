#!/usr/bin/env python3
"""tandrel-app under Xvfb with real X input: what opens takes the keys, and a
form's labels stand on their fields' line. Each action is done twice, the
next key pressed at once.

- tasks: a card of the Tasks board chosen with Down, Shift+F10 (then the
  menu key) opens its menu, and Move to Epic with the keys alone puts the
  task in an epic: a new one through New Epic…, then the one made.
- setup: a project that needs set-up opens on its set-up page, where Return
  at once runs Prepare Brief, and on the brief page Return at once opens
  Give To…'s sheet; after What Tandrel read, Tab at once moves on.
- brief: a click on the brief's Edit gives the editor the keys: a Space
  typed at once lands in the brief, and editing goes on.
- demo: in the demo, a comment's thread and Comment › Give To both say
  Give To is "Unavailable in demo".
- labels: in Session › Join Session… and Share Project…, each label stands
  on the baseline of its field's text, as the window tree tells them.

Usage: keys_owner_test.py PATH/TO/tandrel-app PATH/TO/tandrel PATH/TO/make_map_runs.py PATH/TO/tandrel-appdrive PART"""
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ui"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drive import Checks, click_at, find, settle, settled  # noqa: E402
import desktop  # noqa: E402
from desktop import at, keys, labelled, running, stored, typed  # noqa: E402
from demo_panes_test import pinned  # noqa: E402
from capture_test import open_recent as open_project  # noqa: E402
from focus_test import gone, menu_item, nodes  # noqa: E402

check = Checks()


def focused(d):
    """What holds the keys, as the window says (key, label, bounds), or {}."""
    return desktop.main_tree(d).get("focused") or {}


def rows_of(menu):
    """The enabled rows of an open menu's level, in order, by label."""
    return [n.get("label") for n in nodes(menu) if n.get("role") in ("button", "toggle") and
            n.get("enabled", True)]


def open_menu(d):
    """The card menu once it shows (the popover holding Move to Epic), or None."""
    return desktop.poll(lambda: menu_level(d, "Move to Epic"), 10)


def menu_level(d, title):
    """The menu level holding the row titled title, or None."""
    tree = desktop.main_tree(d)
    for n in nodes(tree):
        kids = n.get("children") or []
        if any(k.get("role") in ("button", "toggle") and title in (k.get("key"), k.get("label")) for k in kids):
            return n
    return None


def pick_by_keys(d, title, say):
    """Down until the row titled title in the open level is lit, counted by
    its place among the enabled rows; whether it was there."""
    level = desktop.poll(lambda: menu_level(d, title), 10)
    if not level:
        check(False, "%s: the menu offers %s" % (say, title))
        return False
    rows = rows_of(level)
    if title not in rows:
        check(False, "%s: %s is enabled (%r)" % (say, title, rows))
        return False
    for _ in range(rows.index(title) + 1):
        keys("Down")
    return True


EPICS = "SELECT name FROM epics ORDER BY name"
IN_EPICS = "SELECT count(*) FROM epic_comments"


def in_epics(d):
    got = stored(d.data, IN_EPICS)
    return int(got[0]) if got else 0


def tasks_part(app, env, shop, appdrive, tmp):
    frames = [f["id"] for f in desktop.appdrive(appdrive, env, shop, [("map",)])[-1]["map"]["frames"]]
    for i, words in enumerate(("The total is cut off", "Pay is hard to find", "The cart forgets")):
        desktop.appdrive(appdrive, env, shop, [("comment-add", json.dumps(
            {"frameId": frames[0], "x": 0.2 + 0.2 * i, "y": 0.5, "text": words}))])
    with running(app, env) as (proc, d, win):
        d.data = env["TANDREL_DATA_DIR"]
        desktop.open_recent(d, win, shop)
        desktop.wait_for("the shop's map", lambda: desktop.settled_frames(d), 90)
        click_at(d, win, desktop.wait_for("the Tasks button", lambda: settled(d, "toggle-tasks"), 20))
        desktop.wait_for("the Tasks board's cards",
                         lambda: len([n for n in nodes(at(d, "pane-tasks") or {})
                                      if n.get("key", "").startswith("task-card-") and
                                      n["key"].count("-") == 2]) >= 3, 30)
        # Each turn: the next card by Down, its menu at once, Move to Epic.
        turns = (("shift+F10", "New Epic…"), ("shift+F10", "Payments"), ("Menu", "Payments"))
        for n, (opener, epic) in enumerate(turns, 1):
            say = "turn %d (%s, %s)" % (n, opener, epic)
            keys("Down", opener)
            if not open_menu(d):
                check(False, "%s: the chosen card's menu opens by the keys (%r)" % (say, focused(d)))
                keys("Escape")
                return
            if not pick_by_keys(d, "Move to Epic", say):
                keys("Escape")
                return
            keys("Right")
            if not pick_by_keys(d, epic, say):
                keys("Escape", "Escape")
                return
            keys("Return")
            if epic == "New Epic…":
                if not settle(d, lambda: at(d, "board-prompt-field") is not None, 10):
                    check(False, "%s: New Epic… asks the epic's name" % say)
                    return
                typed("Payments")
                settle(d, lambda: (at(d, "board-prompt-field") or {}).get("value") == "Payments", 5)
                keys("Return")
                check(desktop.poll(lambda: "Payments" in stored(d.data, EPICS), 15),
                      "%s: the epic is made (%r)" % (say, stored(d.data, EPICS)))
            check(desktop.poll(lambda: in_epics(d) == n, 15),
                  "%s: the task is in the epic (%d of the tasks are)" % (say, in_epics(d)))
            check(settle(d, lambda: menu_level(d, "Move to Epic") is None, 5), "%s: the menu closes" % say)


def setup_part(app, env, shop, appdrive, tmp):
    penv, repo, _ = desktop.repo_env(os.path.join(tmp, "setup"))
    with running(app, penv) as (proc, d, win):
        open_project(d, win, repo)
        for turn in ("", ", again"):
            # The page holds still, with Prepare Brief on it; Return at once.
            desktop.wait_for("the set-up page's Prepare Brief", lambda: settled(d, "setup-write-brief"), 60)
            keys("Return")
            check(settle(d, lambda: at(d, "setup-brief-foot") is not None, 10),
                  "Return right after the set-up page shows runs Prepare Brief%s (%r)" % (turn, focused(d)))
            desktop.poll(lambda: settled(d, "setup-give"), 10)
            keys("Return")
            check(settle(d, lambda: at(d, "brief-start") is not None, 10),
                  "Return right after Prepare Brief opens Give To…'s sheet%s (%r)" % (turn, focused(d)))
            keys("Escape")
            check(gone(d, "brief-start", 10), "Escape closes the brief sheet" + turn)
            back = desktop.poll(lambda: settled(d, "setup-to-found"), 10)
            if not back:
                check(False, "the brief page offers What Tandrel read")
                return
            click_at(d, win, back)
            # Back on the first page: Tab at once moves to its next stop.
            desktop.wait_for("the set-up page again", lambda: at(d, "setup-write-brief"), 10)
            was = focused(d).get("key")
            keys("Tab")
            check(settle(d, lambda: focused(d).get("key") not in (None, was) and
                         focused(d).get("key", "").startswith("setup-"), 5),
                  "Tab right after the page shows moves among its controls%s (%r, was %r)" % (turn, focused(d), was))
            keys("shift+Tab")
            settle(d, lambda: focused(d).get("key") == "setup-write-brief", 5)
        # Reopened: the project shows its set-up page again, and takes the keys.
        desktop.wait_for("Prepare Brief", lambda: settled(d, "setup-write-brief"), 10)


def brief_part(app, env, shop, appdrive, tmp):
    penv, repo, _ = desktop.repo_env(os.path.join(tmp, "brief"))
    with running(app, penv) as (proc, d, win):
        open_project(d, win, repo)
        click_at(d, win, desktop.wait_for("Prepare Brief", lambda: settled(d, "setup-write-brief"), 60))
        for turn in ("", ", again"):
            edit = desktop.wait_for("the brief's Edit", lambda: settled(d, "setup-brief-edit"), 20)
            click_at(d, win, edit)
            keys("space")
            typed("xq")
            own = lambda: " ".join(n.get("value", "") for n in nodes(at(d, "setup-brief-own") or {}))  # noqa: E731
            check(desktop.poll(lambda: " xq" in own(), 10),
                  "a Space typed at once after Edit lands in the brief%s (%r)" % (turn, focused(d)))
            check(at(d, "setup-brief-own") is not None, "and the brief is still being edited" + turn)
            done = desktop.poll(lambda: settled(d, "setup-brief-edit"), 10)
            if done:
                click_at(d, win, done)
            settle(d, lambda: at(d, "setup-brief-own") is None, 10)


def baselines(d, sheet, rows):
    """(label's, field's) baseline of each row: the label's text and the
    field, read from the window tree."""
    out = {}
    for row in rows:
        r = find(at(d, sheet) or {}, row + "-row") or {}
        label = next((n for n in nodes(r) if n.get("kind") == "text" and "baseline" in n), None)
        field = find(r, row + "-field") or {}
        out[row] = ((label or {}).get("baseline"), field.get("baseline"))
    return out


def on_one_line(d, sheet, rows, say):
    got = desktop.poll(lambda: (lambda b: b if all(x is not None for p in b.values() for x in p) else None)(
        baselines(d, sheet, rows)), 10) or baselines(d, sheet, rows)
    for row, (label, field) in got.items():
        check(label is not None and field is not None and abs(label - field) <= 0.5,
              "%s: %s's label stands on its field's line (label %r, field %r)" % (say, row, label, field))


def labels_part(app, env, shop, appdrive, tmp):
    with running(app, env) as (proc, d, win):
        for turn in ("", ", again"):
            opened = menu_item(d, win, "Session", "Join Session…") and \
                settle(d, lambda: at(d, "join-sheet") is not None, 10)
            check(opened, "Session › Join Session… opens its sheet" + turn)
            if opened:
                settled(d, "join-invite-field")
                on_one_line(d, "join-sheet", ("join-invite", "join-name"), "Join Session" + turn)
                keys("Escape")
                check(gone(d, "join-sheet"), "Escape closes Join Session" + turn)
        desktop.open_recent(d, win, shop)
        desktop.wait_for("the shop's map", lambda: desktop.settled_frames(d), 90)
        for turn in ("", ", again"):
            opened = menu_item(d, win, "Session", "Share Project…") and \
                settle(d, lambda: at(d, "share-project-sheet") is not None, 10)
            check(opened, "Session › Share Project… opens its sheet" + turn)
            if opened:
                settled(d, "share-server-field")
                on_one_line(d, "share-project-sheet", ("share-server", "share-name"), "Share Project" + turn)
                keys("Escape")
                check(gone(d, "share-project-sheet"), "Escape closes Share Project" + turn)


def demo_part(app, env, shop, appdrive, tmp):
    frame, px, py = pinned(app, "Add to cart should say")
    if not frame:
        check(False, "the bundled demo holds the lamp's comment")
        return
    with running(app, env) as (proc, d, win):
        desktop.open_demo(d, win)
        desktop.wait_for("the demo's map", lambda: desktop.settled_frames(d), 60)
        for turn in ("", ", again"):
            give = lambda: at(d, "thread-give")  # noqa: E731
            desktop.click_pin(d, win, frame, px, py, lambda: give() is not None)
            shown = desktop.poll(give, 10) or {}
            check(shown.get("enabled", True) is False and shown.get("reason") == DEMO,
                  "the thread's Give To says %r%s (%r)" % (DEMO, turn, shown))
            menu = desktop.poll(lambda: settled(d, "fw-menubar-Comment"), 10)
            if menu:
                click_at(d, win, menu)
            row = desktop.poll(lambda: labelled(at(d, "fw-menubar-menu-Comment") or {}, "Give To"), 5) or {}
            check(row.get("enabled", True) is False and row.get("reason") == DEMO,
                  "and so does Comment › Give To%s (%r)" % (turn, row))
            keys("Escape")
            check(gone(d, "fw-menubar-menu-Comment", 5), "Escape closes the Comment menu" + turn)


DEMO = "Unavailable in demo"
PARTS = {"tasks": tasks_part, "setup": setup_part, "brief": brief_part, "demo": demo_part, "labels": labels_part}


def main():
    appdrive = sys.argv[4]
    parts = sys.argv[5:] or list(PARTS)

    def run(app, env, shop, tmp):
        env["SDL_RENDER_DRIVER"] = "software"
        for part in parts:
            PARTS[part](app, env, shop, appdrive, tmp)
    return desktop.shop_main(check, "tandrel-keys-owner-", run, ("xdotool", "sqlite3"))


if __name__ == "__main__":
    sys.exit(main())
