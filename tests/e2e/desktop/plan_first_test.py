#!/usr/bin/env python3
"""tandrel-app under Xvfb with real X input: the Plan pane opened as the
first pane of a fresh program, by its button and by the palette's "Plan",
over a shop whose epic (made from a comment by tandrel-appdrive) sits in the
Next column, which the pane's default width scrolls mostly out of view (its
middle lies past the window's edge). A click on the part of the epic the
pane shows opens its page; Escape on that page goes back to the table, a second click opens the page again and its back
button returns; after the window is resized a click still opens it.

Usage: plan_first_test.py PATH/TO/tandrel-app PATH/TO/tandrel PATH/TO/make_map_runs.py PATH/TO/tandrel-appdrive"""
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ui"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drive import Checks, click_at, settle, settled, xdo  # noqa: E402
import desktop  # noqa: E402
from desktop import at, keys, open_recent, running  # noqa: E402
from commands_test import palette_run  # noqa: E402

check = Checks()


def add_epic(appdrive, env, repo):
    """A comment on the shop's first screen made into an epic, as the
    Tasks board's New Epic does."""
    drive = lambda *acts: desktop.appdrive(appdrive, env, repo, acts, person="Dana")  # noqa: E731
    frame = drive(("map",))[-1]["map"]["frames"][0]["id"]
    draft = json.dumps({"frameId": frame, "x": 0.5, "y": 0.5, "text": "The total is wrong"})
    comment = drive(("comment-add", draft))[0]["comment"]["id"]
    drive(("column-do", "new-epic", json.dumps({"name": "Checkout", "cards": [comment]})))


def chip(d):
    return next((n for n in desktop.under(at(d, "pane-plan") or {}, "plan-epic-") if n.get("role") == "button"), None)


def page(d):
    return at(d, "plan-page-title")


def click_shown(d, win, say):
    ok, box = desktop.click_plan_epic(d, win, lambda: chip(d))
    check(ok, say + "the Plan pane shows the epic (%r)" % (box,))


def opens(d, win, say):
    """The epic clicked where the pane shows it; whether its page opened."""
    if not desktop.poll(lambda: chip(d), 15):
        check(False, say + "the Plan table holds the epic")
        return False
    click_shown(d, win, say)
    ok = settle(d, lambda: page(d) is not None, 10)
    check(ok, say + "a click on the epic opens its page")
    return ok


def leave(d, win, say, by):
    """The page left by Escape or by its back button; whether the table shows."""
    if by == "Escape":
        keys("Escape")
    else:
        click_at(d, win, at(d, "plan-page-back"))
    ok = settle(d, lambda: page(d) is None and chip(d) is not None, 10)
    check(ok, say + "%s on the page a click opened goes back to the table" % by)
    # Back by the other way, so the next steps start from the table.
    if not ok and page(d) is not None and by == "Escape":
        click_at(d, win, at(d, "plan-page-back"))
        settle(d, lambda: page(d) is None, 10)


def walk(d, win, say):
    """The epic's page opened and left by Escape, opened again and left by
    its back button; then, after a resize of the window, opened and left by
    Escape."""
    if opens(d, win, say):
        leave(d, win, say, "Escape")
    if opens(d, win, say + "again: "):
        leave(d, win, say + "again: ", "the back button")
    xdo("windowsize", "--sync", win, 1180, 820)
    check(settle(d, lambda: d.tree()[0]["bounds"][2] == 1180, 10), say + "the window takes its new size")
    desktop.poll(lambda: settled(d, "pane-plan"), 10)
    if opens(d, win, say + "resized: "):
        leave(d, win, say + "resized: ", "Escape")


def checks(app, env, shop):
    for way in ("button", "palette"):
        say = "the Plan first, by its %s: " % way
        with running(app, env) as (proc, d, win):
            open_recent(d, win, shop)
            if way == "button":
                click_at(d, win, desktop.wait_for("the Plan button", lambda: settled(d, "toggle-plan"), 60))
            else:
                desktop.wait_for("the shop's map", lambda: desktop.settled_frames(d), 90)
                check(palette_run(d, "Plan"), say + "the palette offers Plan")
            shown = settle(d, lambda: at(d, "pane-plan") is not None, 15)
            check(shown, say + "the Plan pane opens")
            if shown:
                walk(d, win, say)


def main():
    appdrive = sys.argv[4]

    def run(app, env, shop, tmp):
        add_epic(appdrive, env, shop)
        checks(app, env, shop)
    return desktop.shop_main(check, "tandrel-plan-first-", run)


if __name__ == "__main__":
    sys.exit(main())
