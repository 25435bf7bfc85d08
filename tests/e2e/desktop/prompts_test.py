#!/usr/bin/env python3
"""tandrel-app under Xvfb over a captured shop, driven with real X input:
every field a menu row opens takes what is typed next, however the menu
closed (New Board… and Rename Board… from the Board menu, Rename Column…,
New Epic… and Rename Epic… from the Tasks pane's menus, "Add Note to Plan…"
after the zoomed Plan was closed, so that it comes back zoomed); a rename
field opens with the old name selected, so typing replaces it and an arrow
key keeps it; and the delete question of a task card, a column and an epic
is a card of its own that what lies under it does not show through, which
Escape drops (the window's first, asked from a zoomed pane, too) and Return
on its Delete answers.

Usage: prompts_test.py PATH/TO/tandrel-app PATH/TO/tandrel PATH/TO/make_map_runs.py"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ui"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drive import Checks, click_at, find, node, root, settle  # noqa: E402
import desktop  # noqa: E402
from desktop import keys, typed, running  # noqa: E402
from appearance_test import MENU, pixels  # noqa: E402
from commands_test import palette_run  # noqa: E402
from panes_test import (comment_statuses, labelled, menu_item, open_recent, right_click, steady_frame,  # noqa: E402
                        texts, under, write_comment)

check = Checks()


def value(key):
    return lambda d: (node(d, key) or {}).get("value", "")


def answers(d, what, field, typing="Pay flow", old="", arrow=False):
    """Types into the field that just opened as a person does, selecting
    nothing first, and gives whether the words landed there; Return then
    answers it. A field holding the old name opens with it selected, so
    typing replaces it, and after an arrow key typing adds to it."""
    if not settle(d, lambda: node(d, field) is not None, 10):
        check(False, "%s opens its field" % what)
        return False
    if old:
        check(settle(d, lambda: value(field)(d) == old, 5), "%s opens holding %r (%r)" % (what, old, value(field)(d)))
    if arrow:
        keys("Right")
    typed(typing)
    want = old + typing if arrow else typing
    landed = settle(d, lambda: value(field)(d) == want, 5)
    check(landed, "%s: what is typed next %s (%r)" % (
        what, "follows the name after an arrow key" if arrow else "lands in its field, over any name", value(field)(d)))
    keys("Return")
    settle(d, lambda: node(d, field) is None, 10)
    return landed


def menu_row(d, win, target, title):
    """Right-clicks the element and clicks its menu's row with that title."""
    right_click(d, win, target)
    row = desktop.poll(lambda: find(root(d), title) or labelled(root(d), title), 10)
    check(row is not None, "the menu offers %s" % title)
    if row:
        click_at(d, win, row)
    return row is not None


def filled(d, win, tmp, what):
    """The delete question shows as a card whose edge is one colour, the
    question card's fill, then Cancel drops it."""
    ask = desktop.poll(lambda: desktop.settled(d, "delete-ask"), 10)
    check(ask is not None and any(t.startswith("Delete") for t in texts(ask or {})),
          "%s asks first (%r)" % (what, texts(ask or {})))
    if not ask:
        return
    x, y, w, h = (int(v) for v in ask["bounds"])
    shot = pixels(win, tmp)
    sw, _, rgb = shot
    # The card's top padding, away from its rounded corners.
    seen = {tuple(rgb[(yy * sw + xx) * 3:(yy * sw + xx) * 3 + 3]) for yy in range(y + 3, y + 11)
            for xx in range(x + 16, x + w - 16, 2)}
    check(seen == {MENU["light"]}, "%s: the question is a filled card, nothing under it shows through (%d colours, %r)"
          % (what, len(seen), sorted(seen)[:4]))
    cancel = find(ask, "delete-ask-cancel")
    if cancel:
        click_at(d, win, cancel)
    check(settle(d, lambda: node(d, "delete-ask") is None, 10), "%s: Cancel drops the question" % what)


def keyed(d, win, target, key, gone):
    """Asks to delete the column target() gives and answers with a key,
    nothing clicked: Escape drops the question and deletes nothing; Return
    on its Delete, which has the focus, deletes."""
    what = "Deleting a column"
    item = target()
    if not item or not menu_row(d, win, item, "Delete Column…"):
        return
    if not settle(d, lambda: node(d, "delete-ask") is not None, 10):
        check(False, "%s asks first" % what)
        return
    keys(key)
    answered = settle(d, lambda: node(d, "delete-ask") is None, 10)
    if key == "Escape":
        check(answered and not gone(), "%s: Escape drops the question and deletes nothing" % what)
    else:
        check(answered and settle(d, gone, 15), "%s: Return on its Delete deletes it" % what)


def own_columns(d):
    fixed = {"open", "agent", "done", "closed", "ghost", "add", "name", "naming"}
    return [n for n in under(root(d), "task-col-")
            if n["key"][len("task-col-"):] not in fixed and not n["key"].endswith("-count")]


def lane_heads(d):
    return [n for n in under(root(d), "task-lane-") if n.get("role") or n.get("label")]


def checks(app, env, repo, tmp):
    with running(app, env) as (proc, d, win):
        open_recent(d, win, repo)
        desktop.wait_for("the shop's map", lambda: desktop.settled_frames(d), 90)

        # A comment, so that the Tasks pane has a card.
        item = menu_item(d, win, "Comment", "Add Comment")
        if item:
            write_comment(d, win, item, "Broken button")
        check(desktop.poll(lambda: comment_statuses(env["TANDREL_DATA_DIR"]) == ["open"], 30), "the comment is saved")
        keys("Escape")
        tasks = node(d, "toggle-tasks")
        if tasks:
            click_at(d, win, tasks)
        cards = desktop.poll(lambda: [c for c in under(root(d), "task-card-") if c["key"].count("-") == 2], 20)
        check(bool(cards), "the Tasks pane shows the comment's card")

        # A column of one's own, renamed from its menu.
        add = node(d, "task-col-add")
        if add:
            click_at(d, win, add)
        if add and settle(d, lambda: node(d, "task-col-name") is not None, 10):
            typed("Later")
            keys("Return")
        cols = desktop.poll(lambda: own_columns(d), 10)
        check(bool(cols), "New Column makes a column")
        column = lambda: (own_columns(d) or [None])[0]  # noqa: E731
        if cols and menu_row(d, win, cols[0], "Rename Column…"):
            if answers(d, "Rename Column…", "board-prompt-field", " review", "Later", arrow=True):
                check(settle(d, lambda: any("Later review" in t for t in texts(node(d, "pane-tasks") or {})), 15),
                      "Return renames the column")

        # An epic made from the card's menu, then renamed from its lane's.
        card = (desktop.poll(lambda: [c for c in under(root(d), "task-card-") if c["key"].count("-") == 2], 10)
                or [None])[0]
        if card and menu_row(d, win, card, "Move to Epic"):
            row = desktop.poll(lambda: find(root(d), "New Epic…") or labelled(root(d), "New Epic…"), 10)
            check(row is not None, "Move to Epic offers New Epic…")
            if row:
                click_at(d, win, row)
                answers(d, "New Epic…", "board-prompt-field", "Payments")
        lanes = desktop.poll(lambda: desktop.settled(d, "tasks-lanes"), 10)
        if lanes and lanes.get("enabled", True):
            click_at(d, win, lanes)
        heads = desktop.poll(lambda: lane_heads(d), 15)
        check(bool(heads), "the card's epic shows as a lane (%r)" % [n["key"] for n in under(root(d), "task-lane")])
        if heads and menu_row(d, win, heads[0], "Rename Epic…"):
            if answers(d, "Rename Epic…", "board-prompt-field", "Refunds", "Payments"):
                check(settle(d, lambda: any("Refunds" in t for t in texts(node(d, "pane-tasks") or {})), 15),
                      "Return renames the epic")

        # The window's first question, asked from the column menu of the
        # zoomed Tasks pane as the menu closes, answers Escape.
        check(palette_run(d, "Zoom Pane"), "the palette zooms the Tasks pane")
        keyed(d, win, column, "Escape", lambda: not own_columns(d))
        check(palette_run(d, "Zoom Pane"), "the palette gives the Tasks pane its place back")

        # The delete questions of a card, a column and an epic.
        card = (desktop.poll(lambda: [c for c in under(root(d), "task-card-") if c["key"].count("-") == 2], 10)
                or [None])[0]
        if card and menu_row(d, win, card, "Delete Task…"):
            filled(d, win, tmp, "Deleting a task card")
        cols = own_columns(d)
        if cols and menu_row(d, win, cols[0], "Delete Column…"):
            filled(d, win, tmp, "Deleting a column")
        heads = lane_heads(d)
        if heads and menu_row(d, win, heads[0], "Delete Epic…"):
            filled(d, win, tmp, "Deleting an epic")
        # Return on the focused Delete of a column's question deletes it.
        keyed(d, win, column, "Return", lambda: not own_columns(d))

        # The Board menu's New Board… and, once it is open, Rename Board….
        item = menu_item(d, win, "Board", "New Board…")
        check(item is not None, "the Board menu offers New Board…")
        if item:
            click_at(d, win, item)
            answers(d, "New Board…", "board-prompt-field", "Checkout")
            check(settle(d, lambda: node(d, "board-bar") is not None, 15), "the new board opens with its tools")
        item = menu_item(d, win, "Board", "Rename Board…")
        check(item is not None, "the Board menu offers Rename Board…")
        if item:
            click_at(d, win, item)
            if answers(d, "Rename Board…", "board-rename-field", "Pay flow", "Checkout"):
                check(settle(d, lambda: "Pay flow" in texts(root(d)), 15), "Return renames the board")

        # The Plan zoomed, then closed: "Add Note to Plan…" brings it back
        # zoomed, and the note's field has the keys there too.
        plan = node(d, "toggle-plan")
        if plan:
            click_at(d, win, plan)
        check(settle(d, lambda: node(d, "pane-plan") is not None, 15), "the Plan button opens the Plan pane")
        check(palette_run(d, "Zoom Pane"), "the palette zooms the Plan pane")
        check(palette_run(d, "Close Pane") and settle(d, lambda: node(d, "pane-plan") is None, 10),
              "the palette closes the zoomed Plan pane")
        if menu_row(d, win, steady_frame(d), "Add Note to Plan…"):
            check(desktop.poll(lambda: node(d, "plan-note-words"), 20) is not None and node(d, "pane-map") is None,
                  "the Plan comes back zoomed with the note box")
            typed("Checkout is slow")
            check(settle(d, lambda: any("Checkout is slow" in t for t in texts(node(d, "plan-note-words") or {})),
                         10), "in the zoomed Plan, typed words land in the note box")


def main():
    return desktop.shop_main(check, "tandrel-prompts-", checks, tools=("xdotool", "sqlite3", "import", "convert"))


if __name__ == "__main__":
    sys.exit(main())
