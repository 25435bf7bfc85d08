#!/usr/bin/env python3
"""tandrel-app under Xvfb over a captured shop, driven with real X input: a
prompt shows where the person is looking after the pane that had the focus
went. A comment's pin clicked opens its thread at the right; a click in the
thread's text and Escape close it; then Board > New Board... shows its card,
takes the name typed next, and Return makes the board, whose Rename Board...
field then covers the whole old title. And in a Plan pane too narrow for
its table, New Epic's name field opens inside the pane.

Usage: prompt_host_test.py PATH/TO/tandrel-app PATH/TO/tandrel PATH/TO/make_map_runs.py"""
import glob
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ui"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drive import Checks, click_at, find, node, root, settle, stop, xdo  # noqa: E402
import desktop  # noqa: E402
from desktop import keys, start, texts, typed  # noqa: E402
from panes_test import comment_statuses, menu_item  # noqa: E402

check = Checks()

# A name wider than the least rename field, with the count words after it.
BOARD = "Checkout for returning customers"


def boards_stored(data):
    """The names of the boards the project's store holds."""
    for db in glob.glob(os.path.join(data, "projects", "*", "project.db")):
        got = subprocess.run(["sqlite3", db, "SELECT name FROM boards ORDER BY no"],
                             capture_output=True, text=True, timeout=20)
        if got.returncode == 0:
            return got.stdout.splitlines()
    return []


def inside(n, box):
    x, y, w, h = n["bounds"]
    bx, by, bw, bh = box["bounds"]
    return x >= bx - 0.5 and y >= by - 0.5 and x + w <= bx + bw + 0.5 and y + h <= by + bh + 0.5


def pin_spot(d):
    """Where the comment's pin is: the spot it was written at, on the map's first frame."""
    b = desktop.wait_for("a frame that holds its place", lambda: desktop.settled_frames(d), 30)[0]["bounds"]
    return b[0] + b[2] / 2, b[1] + b[3] * 0.6


def thread_closed_by_escape(d, win):
    """Writes a comment on the map's first frame, clicks its pin so that its
    thread shows, clicks in the thread's text and presses Escape; whether the
    thread showed and then closed."""
    add = menu_item(d, win, "Comment", "Add Comment")
    if not add:
        check(False, "the Comment menu offers Add Comment")
        return False
    click_at(d, win, add)
    x, y = pin_spot(d)
    if not desktop.comment_at(d, win, x, y, "Broken button"):
        check(False, "a click on a screen opens the comment composer")
        return False
    desktop.wait_for("the comment saved", lambda: comment_statuses(d.data) == ["open"], 30)
    keys("Escape")
    words = lambda: find(root(d), "Broken button") is not None or "Broken button" in texts(  # noqa: E731
        node(d, "pane-ticket") or {})
    ticket = lambda: node(d, "pane-ticket")  # noqa: E731
    x, y = pin_spot(d)
    reach = 14
    for px, py in ((x, y), (x + reach, y - reach), (x - reach, y - reach)):
        xdo("mousemove", "--window", win, int(px), int(py))
        d.idle()
        xdo("click", 1)
        if settle(d, lambda: ticket() is not None and "Broken button" in texts(ticket()), 5):
            break
    check(ticket() is not None and words(), "a click on the pin shows its thread at the right")
    if ticket() is None:
        return False
    text = next((n for n in desktop.under(ticket(), "") if n.get("text") == "Broken button"), None)
    check(text is not None, "the thread shows the comment's text")
    if text is None:
        return False
    click_at(d, win, text)
    keys("Escape")
    closed = settle(d, lambda: node(d, "pane-ticket") is None, 10)
    check(closed, "Escape closes the thread")
    return closed


def new_board_after(d, win, data):
    """Board > New Board...: its card shows, takes the name typed next, and
    Return makes the board."""
    item = menu_item(d, win, "Board", "New Board…")
    check(item is not None, "the Board menu offers New Board…")
    if not item:
        return
    click_at(d, win, item)
    field = lambda: node(d, "board-prompt-field")  # noqa: E731
    check(settle(d, lambda: field() is not None, 10), "New Board… shows its card after the thread closed")
    typed(BOARD)
    check(settle(d, lambda: (field() or {}).get("value") == BOARD, 5),
          "the name typed next lands in its field (%r)" % (field() or {}).get("value"))
    keys("Return")
    check(desktop.poll(lambda: BOARD in boards_stored(data), 20), "Return makes the board (%r)" % boards_stored(data))


def rename_covers_title(d, win):
    """Board > Rename Board...: the field covers the whole of the old title
    in the board pane's header, its name and the words after it."""
    row = lambda: next((n for n in desktop.under(root(d), "pane-title")  # noqa: E731
                        if n["key"] == "pane-title" and BOARD in texts(n)), None)
    if not settle(d, lambda: row() is not None, 15):
        check(False, "the board pane's header names the board")
        return
    item = menu_item(d, win, "Board", "Rename Board…")
    check(item is not None, "the Board menu offers Rename Board…")
    if not item:
        return
    click_at(d, win, item)
    field = lambda: node(d, "board-rename")  # noqa: E731
    if not settle(d, lambda: field() is not None, 10):
        check(False, "Rename Board… opens its field")
        return
    settle(d, lambda: False, 0.5)
    words = [n for n in desktop.under(row() or {}, "") if n.get("text")]
    check(bool(words) and all(inside(n, field()) for n in words),
          "the rename field %r covers the old title %r" % (field()["bounds"], [(n["text"], n["bounds"]) for n in words]))
    keys("Escape")


def narrow_plan_epic(d, win):
    """In a Plan pane narrower than its table, with an area, New Epic opens
    its name field inside the pane."""
    plan = node(d, "toggle-plan")
    if plan:
        click_at(d, win, plan)
    pane = lambda: node(d, "pane-plan")  # noqa: E731
    check(settle(d, lambda: pane() is not None, 15), "the Plan button opens the Plan pane")
    if pane() is None:
        return
    # The window narrowed until the Plan pane scrolls its table sideways and
    # its Now column (from 394 of the table's 972) runs past the pane's edge.
    for width in (1100, 1000, 900, 800):
        if node(d, "plan-across") is not None and pane()["bounds"][2] < 520:
            break
        xdo("windowsize", win, width, 800)
        settle(d, lambda: False, 1.0)
    check(node(d, "plan-across") is not None and pane()["bounds"][2] < 520,
          "the Plan pane is narrower than its table's Now column (%r)" % pane()["bounds"])
    first = desktop.poll(lambda: node(d, "plan-area-name") or node(d, "plan-area-first") or node(d, "plan-area-add"), 10)
    if first and first["key"] != "plan-area-name":
        click_at(d, win, first)
    if desktop.poll(lambda: node(d, "plan-area-name"), 10):
        typed("Checkout")
        keys("Return")
    check(settle(d, lambda: node(d, "plan-row-Checkout") is not None, 10), "the Plan has an area")
    tool = desktop.poll(lambda: node(d, "plan-new-epic"), 10)
    check(tool is not None, "the Plan's header offers New Epic")
    if tool is None:
        return
    click_at(d, win, tool)
    field = lambda: node(d, "plan-epic-naming")  # noqa: E731
    check(settle(d, lambda: field() is not None and inside(field(), pane()), 10),
          "New Epic's name field lies inside the Plan pane (%r in %r)" % (
              (field() or {}).get("bounds"), (pane() or {}).get("bounds")))
    typed("Pay")
    check(settle(d, lambda: "Pay" in texts(pane() or {}), 5) or (node(d, "plan-epic-name") or {}).get("value") == "Pay",
          "the epic's name typed next lands in its field")


def checks(app, env, repo):
    proc, d, win = start(app, env)
    d.data = env["TANDREL_DATA_DIR"]
    try:
        desktop.open_recent(d, win, repo)
        desktop.wait_for("the shop's map", lambda: desktop.settled_frames(d), 90)
        if thread_closed_by_escape(d, win):
            new_board_after(d, win, d.data)
            rename_covers_title(d, win)
        narrow_plan_epic(d, win)
    finally:
        d.close()
        stop(proc)


def main():
    return desktop.shop_main(check, "tandrel-prompt-host-", lambda app, env, shop, tmp: checks(app, env, shop))


if __name__ == "__main__":
    sys.exit(main())
