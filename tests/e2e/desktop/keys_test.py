#!/usr/bin/env python3
"""tandrel-app under Xvfb with real X input (xdotool without --window): a
focused button acts on Return and on Space, and marks leave with their
moment. The sheets the menus open press their focused default button on
Return (About Tandrel's Done, Check for Updates…' own), also after a click
on the ground of the sheet's footer, and About's Done on Space too; a journey's Delete Journey… deletes on Return on the focused
Delete. A tooltip showing when the command palette opens over it goes as
the palette opens, the pointer at rest.

Usage: keys_test.py PATH/TO/tandrel-app PATH/TO/tandrel PATH/TO/make_map_runs.py
(run by ctest under scripts/with-xvfb)"""
import json
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "ui"))
sys.path.insert(0, os.path.dirname(__file__))
from drive import Checks, center, click_at, find, settle, settled, xdo  # noqa: E402
import desktop  # noqa: E402
from desktop import at, keys, running  # noqa: E402

check = Checks()

# The sheets the menus open that show a button focused when they open: the
# menu, its item, the sheet's key and the keys of that button, first found
# first, with what pressing it does to the sheet ("closes", or "stays").
SHEETS = (
    ("Help", "About Tandrel", "about-sheet", {"about-done": "closes"}),
    # The status decides which: a failed check's Try Again, a found update's
    # own, or Done; Close and Later beside them are not the focused ones.
    ("Help", "Check for Updates…", "update-sheet",
     {"update-retry": "stays", "update-relaunch": "stays", "update-install": "stays", "update-download": "closes",
      "update-done": "closes"}),
)


def menu_item(d, win, menu, item):
    """Opens the menu of the menu strip and clicks its item; whether it was there."""
    top = desktop.poll(lambda: at(d, "fw-menubar-" + menu), 10)
    if not top:
        return False
    click_at(d, win, top)
    row = desktop.poll(lambda: at(d, item), 5)
    if not row:
        keys("Escape")
        return False
    click_at(d, win, row)
    return True


def shown_default(d, sheet, defaults):
    """The key of the default button the open sheet shows, once it shows one."""
    s = at(d, sheet)
    for key in defaults:
        if s and find(s, key):
            return key
    return None


def sheet_checks(d, win):
    for menu, item, sheet, defaults in SHEETS:
        opened = menu_item(d, win, menu, item) and settle(d, lambda: at(d, sheet) is not None, 10)
        check(opened, "%s › %s opens %s" % (menu, item, sheet))
        if not opened:
            continue
        key = desktop.poll(lambda: shown_default(d, sheet, defaults), 20)
        check(key is not None, "%s shows its default button (%r)" % (sheet, list(defaults)))
        # The sheet settles first: Return must reach the button focused as it shows.
        settled(d, key or sheet)
        if defaults.get(key) == "closes":
            keys("Return")
            check(settle(d, lambda: at(d, sheet) is None, 10), "Return on %s's focused %s closes it" % (sheet, key))
        elif key:
            before = json.dumps(at(d, sheet).get("children", []))
            keys("Return")
            check(settle(d, lambda: at(d, sheet) is None or json.dumps(at(d, sheet).get("children", [])) != before,
                         20), "Return on %s's focused %s acts on it" % (sheet, key))
        if at(d, sheet) is not None:
            keys("Escape")
            settle(d, lambda: at(d, sheet) is None, 10)
    # About's Done, focused, on Space.
    opened = menu_item(d, win, "Help", "About Tandrel") and settle(d, lambda: at(d, "about-done") is not None, 10)
    check(opened, "About Tandrel opens again")
    if opened:
        settled(d, "about-done")
        keys("space")
        check(settle(d, lambda: at(d, "about-sheet") is None, 10), "Space on About's focused Done closes the sheet")
        if at(d, "about-sheet") is not None:
            keys("Escape")


def ground_checks(d, win):
    """A click on the empty start of About's footer leaves nothing inside
    holding the focus: Return still acts on its default button, Done."""
    opened = menu_item(d, win, "Help", "About Tandrel") and settle(d, lambda: at(d, "about-done") is not None, 10)
    check(opened, "About Tandrel opens once more")
    if not opened:
        return
    foot = desktop.poll(lambda: settled(d, "sheet-footer"), 10)
    if foot:
        x, y, w, h = foot["bounds"]
        click_at(d, win, {"bounds": [x + 8, y + 2, 16, h - 4]})
    keys("Return")
    check(settle(d, lambda: at(d, "about-sheet") is None, 10),
          "after a click on its footer's ground Return still closes About")
    if at(d, "about-sheet") is not None:
        keys("Escape")
        settle(d, lambda: at(d, "about-sheet") is None, 10)


def tooltip_checks(d, win):
    """The pointer rests on a button with a tip until the tip shows; Ctrl+Shift+P
    opens the palette over it, and the tip goes as the palette shows."""
    button = desktop.poll(lambda: settled(d, "help-menu"), 20)
    check(button is not None, "the sidebar shows the help button")
    if not button:
        return
    x, y = center(button)
    xdo("mousemove", "--window", win, x, y)
    d.idle()
    tip = desktop.poll(lambda: at(d, "fw-tooltip"), 10)
    check(tip is not None, "resting on the help button shows its tip")
    keys("ctrl+shift+p")
    check(settle(d, lambda: at(d, "palette") is not None, 10), "Ctrl+Shift+P opens the palette")
    time.sleep(0.5)
    d.idle()
    check(at(d, "fw-tooltip") is None, "the tip goes as the palette opens over it, the pointer at rest")
    keys("Escape")
    settle(d, lambda: at(d, "palette") is None, 10)


def delete_checks(app, tandrel, runs_script, tmp):
    """A journey's Delete Journey…, then Return on the focused Delete: the journeys go."""
    env = desktop.environment(os.path.join(tmp, "landed"))
    env["SDL_RENDER_DRIVER"] = "software"
    repo, head = desktop.land_shop(tandrel, runs_script, tmp, env)
    desktop.remember(env, [(repo, "shop", head)])
    with running(app, env) as (proc, d, win):
        desktop.open_recent(d, win, repo)
        tabs = desktop.poll(lambda: at(d, "sidebar-tabs-0"), 20)
        if tabs:
            click_at(d, win, tabs)
        home = desktop.poll(lambda: settled(d, "journey-scenario/home"), 30)
        check(home is not None, "the Journeys tab lists Home")
        if not home:
            return
        before = desktop.journeys_stored(env["TANDREL_DATA_DIR"])
        x, y = center(home)
        xdo("mousemove", "--window", win, x, y)
        d.idle()
        xdo("click", 3)
        d.idle()
        item = desktop.poll(lambda: at(d, "Delete Journey…"), 10)
        check(item is not None, "a journey's menu offers Delete Journey…")
        if not item:
            return
        click_at(d, win, item)
        ask = desktop.poll(lambda: settled(d, "delete-ask"), 10)
        check(ask is not None, "Delete Journey… asks first")
        keys("Return")
        check(desktop.poll(lambda: desktop.journeys_stored(env["TANDREL_DATA_DIR"]) < before, 60),
              "Return on the focused Delete deletes the journeys (%d of %d left)" %
              (desktop.journeys_stored(env["TANDREL_DATA_DIR"]), before))
        check(settle(d, lambda: at(d, "delete-ask") is None, 10), "and the question goes")


def main():
    app, tandrel, runs_script = sys.argv[1], sys.argv[2], sys.argv[3]
    if desktop.skipped(("xdotool", "sqlite3")):
        return 77
    with desktop.scratch("tandrel-keys-") as tmp:
        env = desktop.environment(os.path.join(tmp, "demo"))
        env["SDL_RENDER_DRIVER"] = "software"
        with running(app, env) as (proc, d, win):
            desktop.open_demo(d, win)
            sheet_checks(d, win)
            ground_checks(d, win)
            tooltip_checks(d, win)
        delete_checks(app, tandrel, runs_script, tmp)
    return check.end()


if __name__ == "__main__":
    sys.exit(main())
