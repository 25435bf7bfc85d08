#!/usr/bin/env python3
"""tandrel-app under Xvfb over a captured shop, scrolled with the real X
wheel buttons: in the Tasks board zoomed at 1172 px (a comment and five
columns of one's own, wider than the pane) and in a narrow Plan pane's
table, the sideways buttons scroll the way they point, Shift with the plain
wheel scrolls sideways, also over a card, and Shift+wheel reaches the
board's last column.

Usage: wheel_test.py PATH/TO/tandrel-app PATH/TO/tandrel PATH/TO/make_map_runs.py"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ui"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drive import Checks, click_at, find, node, settle, xdo  # noqa: E402
import desktop  # noqa: E402
from desktop import keys, typed, under, running  # noqa: E402
from commands_test import palette_run  # noqa: E402
from panes_test import comment_statuses, menu_item, open_recent, write_comment  # noqa: E402

check = Checks()

# X's wheel buttons.
UP, DOWN, LEFT, RIGHT = 4, 5, 6, 7


def wheel(d, button, shift=False):
    """One notch of the wheel through the X server, Shift held or not."""
    if shift:
        xdo("keydown", "shift")
    xdo("click", button)
    if shift:
        xdo("keyup", "shift")
    d.idle()
    time.sleep(0.2)
    d.idle()


def moves(d, win, what, where, place, notches):
    """Each (button, Shift, way) notch with the pointer at where moves the
    place (a function giving an x) the way it says: -1 the content to the
    left (the view scrolls right), +1 back."""
    xdo("mousemove", "--window", win, *where)
    d.idle()
    for button, shift, way, name in notches:
        before = place()
        wheel(d, button, shift)
        after = place()
        ok = before is not None and after is not None and (after - before) * way > 0
        check(ok, "%s: %s scrolls the way it points (%r to %r)" % (what, name, before, after))


NOTCHES = [(RIGHT, False, -1, "the scroll-right button"), (LEFT, False, 1, "the scroll-left button"),
           (DOWN, True, -1, "Shift with the wheel down"), (UP, True, 1, "Shift with the wheel up")]


def checks(app, env, repo):
    with running(app, env) as (proc, d, win):
        open_recent(d, win, repo)
        desktop.wait_for("the shop's map", lambda: desktop.settled_frames(d), 90)
        xdo("windowsize", win, 1172, 800)
        item = menu_item(d, win, "Comment", "Add Comment")
        if item:
            write_comment(d, win, item, "Broken button")
        check(desktop.poll(lambda: comment_statuses(env["TANDREL_DATA_DIR"]) == ["open"], 30), "the comment is saved")
        keys("Escape")
        tasks = node(d, "toggle-tasks")
        if tasks:
            click_at(d, win, tasks)
        check(settle(d, lambda: node(d, "pane-tasks") is not None, 15), "the Tasks button opens the Tasks pane")
        for name in ("Later", "Review", "Blocked", "Shipped", "Staged"):
            add = desktop.poll(lambda: node(d, "task-col-add"), 10)
            if not add:
                break
            click_at(d, win, add)
            if settle(d, lambda: node(d, "task-col-name") is not None, 10):
                typed(name)
                keys("Return")
                settle(d, lambda: node(d, "task-col-name") is None, 10)
        check(palette_run(d, "Zoom Pane"), "the palette zooms the Tasks pane")

        # The Tasks board, wider than its pane.
        pane = desktop.poll(lambda: desktop.settled(d, "pane-tasks"), 10)
        first = lambda: (node(d, "task-col-open") or {"bounds": [None]})["bounds"][0]  # noqa: E731
        last = lambda: node(d, "task-col-closed")  # noqa: E731
        check(pane is not None and last() is not None and last()["bounds"][0] > pane["bounds"][0] + pane["bounds"][2],
              "the board's last column starts beyond the pane")
        if pane:
            x, y, w, h = (int(v) for v in pane["bounds"])
            moves(d, win, "the Tasks board", (x + w // 2, y + h - 80), first, NOTCHES)
            card = desktop.poll(lambda: [c for c in under(node(d, "pane-tasks") or {}, "task-card-")
                                         if c["key"].count("-") == 2], 10)
            check(bool(card), "the board shows the comment's card")
            if card:
                cx, cy = (int(v) for v in card[0]["bounds"][:2])
                moves(d, win, "the Tasks board over a card", (cx + 20, cy + 10), first,
                      [(DOWN, True, -1, "Shift with the wheel down")])
            xdo("mousemove", "--window", win, x + w // 2, y + h - 80)
            reached = False
            for _ in range(80):
                col = last()
                if col and col["bounds"][0] + col["bounds"][2] <= x + w:
                    reached = True
                    break
                wheel(d, DOWN, True)
            check(reached, "Shift with the wheel reaches the board's last column")
        check(palette_run(d, "Zoom Pane"), "the palette gives the Tasks pane its place back")

        # The Plan table in a pane narrower than it.
        plan = node(d, "toggle-plan")
        if plan:
            click_at(d, win, plan)
        across = desktop.poll(lambda: desktop.settled(d, "plan-across"), 15)
        content = lambda: (find(node(d, "plan-across") or {}, "fw-scroll-content") or {"bounds": [None]})["bounds"][0]  # noqa: E731
        check(across is not None and (find(across, "fw-scroll-content") or {"bounds": [0, 0, 0]})["bounds"][2] >
              across["bounds"][2], "the Plan table is wider than its pane")
        if across:
            x, y, w, h = (int(v) for v in across["bounds"])
            moves(d, win, "the Plan table", (x + w // 2, y + 40), content, NOTCHES)


def main():
    return desktop.shop_main(check, "tandrel-wheel-", lambda app, env, shop, tmp: checks(app, env, shop))


if __name__ == "__main__":
    sys.exit(main())
