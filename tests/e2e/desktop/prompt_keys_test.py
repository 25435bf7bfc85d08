#!/usr/bin/env python3
"""tandrel-app under Xvfb over a captured shop, driven with real X input:
every one-line prompt and rename field of the window has the keys as it
shows, from every place that offers it, with the pane it belongs to open
and closed. New Board… (the Board menu, the palette, the sidebar, a
screen's menu, and again after it refused a name), an arrow's label and a
section's title (the board's tools, the Board menu and the palette), a
board's rename (the Board menu, the palette, its title, the sidebar with its
pane open and closed), a
column's rename, a new epic and an epic's rename (the Tasks pane, and the
Plan with the Tasks pane closed): a name typed and Escape leave the store
as it was; a name typed and Return store it. A board whose stored name
holds a line break shows all of it while renamed, and End goes past the
break, so what is typed lands at the name's end.

Usage: prompt_keys_test.py PATH/TO/tandrel-app PATH/TO/tandrel PATH/TO/make_map_runs.py PATH/TO/tandrel-appdrive"""
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ui"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drive import Checks, click_at, find, frames, node, root, settle, xdo  # noqa: E402
import desktop  # noqa: E402
from desktop import keys, labelled, running, stored, texts, typed, under  # noqa: E402
from commands_test import palette_run  # noqa: E402
from panes_test import comment_statuses, menu_item, right_click, write_comment  # noqa: E402
from prompts_test import lane_heads, menu_row, own_columns, value  # noqa: E402

check = Checks()

BOARDS = "SELECT name FROM boards ORDER BY no"
# A board an agent named with a line break in it.
BROKEN = "Draft\nnotes"
ARROWS = "SELECT json_extract(doc, '$.label') FROM board_items WHERE kind = 'arrow' ORDER BY no"
SECTIONS = "SELECT json_extract(doc, '$.title') FROM board_items WHERE kind = 'section' ORDER BY no"
COLUMNS = "SELECT name FROM task_columns ORDER BY no"
EPICS = "SELECT name FROM epics ORDER BY no"


def prompted(d, what, opened, field, query, name, key, old=""):
    """Opens the field through opened(), types the name over what it holds
    and presses key; Escape must leave the store as it was, Return must
    store the name. Whether the field showed and took the keys."""
    data = d.data
    before = stored(data, query)
    if not opened():
        check(False, "%s is offered" % what)
        return False
    if not settle(d, lambda: node(d, field) is not None, 10):
        check(False, "%s opens its field" % what)
        return False
    if old:
        check(settle(d, lambda: value(field)(d) == old, 5), "%s opens holding %r (%r)" % (what, old, value(field)(d)))
    # The height of the field holding a one-line name, to weigh a taller one by.
    d.heights.setdefault(field, node(d, field)["bounds"][3])
    typed(name)
    landed = settle(d, lambda: value(field)(d) == name, 5)
    check(landed, "%s: the name typed lands in its field (%r)" % (what, value(field)(d)))
    keys(key)
    ended = settle(d, lambda: node(d, field) is None, 10)
    check(ended, "%s: %s ends the field" % (what, key))
    if not ended:
        dismiss(d, d.win)
    if key == "Escape":
        settle(d, lambda: False, 0.5)
        check(stored(data, query) == before, "%s: Escape stores nothing (%r, was %r)" % (
            what, stored(data, query), before))
    else:
        check(desktop.poll(lambda: name in stored(data, query), 15), "%s: Return stores %r (%r)" % (
            what, name, stored(data, query)))
    return landed


def dismiss(d, win):
    """Puts away a field the keys did not reach, so the next steps start
    clean: Cancel on a prompt, a click into a rename and Escape."""
    cancel = node(d, "board-prompt-cancel")
    if cancel:
        click_at(d, win, cancel)
    rename = node(d, "board-rename-field")
    if rename:
        click_at(d, win, rename)
        keys("Escape")
    settle(d, lambda: node(d, "board-prompt") is None and node(d, "board-rename") is None, 5)


def menu_choice(d, win, menu, label):
    """An opener that chooses the item of the window's menu strip."""
    def opened():
        item = menu_item(d, win, menu, label)
        if item:
            click_at(d, win, item)
        return item is not None
    return opened


def clicked(d, win, key):
    """An opener that clicks the element with that key."""
    def opened():
        n = desktop.poll(lambda: node(d, key), 10)
        if n:
            click_at(d, win, n)
        return n is not None
    return opened


def from_menu(d, win, target, *path):
    """An opener that right-clicks target() and follows the menu's rows."""
    def opened():
        n = target()
        if not n or not menu_row(d, win, n, path[0]):
            return False
        for title in path[1:]:
            row = desktop.poll(lambda: find(root(d), title) or labelled(root(d), title), 10)
            if not row:
                return False
            click_at(d, win, row)
        return True
    return opened


def board_pane(d, name):
    """The board pane whose header names the board, or None."""
    for pane in under(root(d), "pane-"):
        header = find(pane, "pane-title")
        if find(pane, "board-bar") is not None and header is not None and name in texts(header):
            return pane
    return None


def boards_tab(d):
    """Shows the sidebar's Boards tab, which ends in New Board…."""
    tab = node(d, "sidebar-tabs-2")
    if tab and node(d, "board-new") is None:
        click_at(d, d.win, tab)
        settle(d, lambda: node(d, "board-new") is not None, 5)


def sidebar_board(d, name):
    """The sidebar's row of the board, on its Boards tab."""
    boards_tab(d)
    return next((n for n in under(root(d), "board-") if n.get("label", "").startswith(name)
                 and n["key"] != "board-new"), None)


def close_board_pane(d, win, name):
    pane = desktop.poll(lambda: board_pane(d, name), 15)
    close = find(pane or {}, "pane-close")
    if close:
        click_at(d, win, close)
    check(close is not None and settle(d, lambda: board_pane(d, name) is None, 10),
          "the pane of board %r closes" % name)


def refused_then_typed(d, win):
    """New Board… refuses a name over 120 characters; the field keeps it and
    says why, and still has the keys: BackSpace and letters edit it, Escape
    ends it."""
    long = "x" * 130
    boards_tab(d)
    if not clicked(d, win, "board-new")():
        check(False, "the sidebar offers New Board…")
        return
    field = "board-prompt-field"
    if not settle(d, lambda: node(d, field) is not None, 10):
        check(False, "New Board… opens its field")
        return
    typed(long)
    keys("Return")
    check(settle(d, lambda: node(d, "board-prompt-why") is not None, 15),
          "a name over 120 characters is refused with a reason (%r)" % texts(node(d, "board-prompt") or {}))
    check(value(field)(d) == long, "the refused name stays in its field")
    keys("BackSpace")
    typed("yz")
    check(settle(d, lambda: value(field)(d) == long[:-1] + "yz", 5),
          "after the refusal BackSpace and letters edit the field (%r)" % value(field)(d)[-6:])
    keys("Escape")
    ended = settle(d, lambda: node(d, field) is None, 10)
    check(ended, "after the refusal Escape ends the field")
    if not ended:
        dismiss(d, win)
    check(not any(n.startswith("xxx") for n in stored(d.data, BOARDS)),
          "the refused name made no board (%r)" % stored(d.data, BOARDS))


def two_selected(d, win, name):
    """Clicks the board's first item and Shift+clicks its second."""
    items = desktop.poll(lambda: len(frames(board_pane(d, name) or {})) >= 2 and frames(board_pane(d, name)), 20)
    check(bool(items), "the board %r shows its two screens" % name)
    if not items:
        return False
    click_at(d, win, items[0])
    x, y, w, h = items[1]["bounds"]
    xdo("mousemove", "--window", win, int(x + w / 2), int(y + h / 2))
    d.idle()
    xdo("keydown", "shift")
    xdo("click", 1)
    xdo("keyup", "shift")
    return settle(d, lambda: node(d, "board-connect") is not None and node(d, "board-connect").get("enabled", True),
                  10)


def broken_name(d, win):
    """Rename Board… on the board whose stored name holds a line break: the
    field shows both its lines (taller than a one-line name's), End from a
    click on the first line goes to the name's end, and what is typed there
    is stored there."""
    field = "board-rename-field"
    one_line = d.heights.get(field, 0)
    opened = from_menu(d, win, lambda: sidebar_board(d, "Draft"), "Rename Board…")()
    if not opened or not settle(d, lambda: node(d, field) is not None, 10):
        check(False, "Rename Board… opens the field of the board named with a line break")
        return
    check(settle(d, lambda: value(field)(d) == BROKEN, 5), "the field holds the stored name (%r)" % value(field)(d))
    # A click on the name's first line, then End.
    x, y, _, _ = node(d, field)["bounds"]
    xdo("mousemove", "--window", win, int(x + 12), int(y + 10))
    d.idle()
    xdo("click", 1)
    d.idle()
    keys("End")
    typed(" v2")
    check(settle(d, lambda: value(field)(d) == BROKEN + " v2", 5),
          "End goes past the line break, so what is typed ends the name (%r)" % value(field)(d))
    high = node(d, field)["bounds"][3]
    check(one_line > 0 and high >= 1.6 * one_line, "the field shows both lines of the name (%r high, one line %r)" % (
        high, one_line))
    keys("Return")
    check(desktop.poll(lambda: stored(d.data, "SELECT count(*) FROM boards WHERE name = %s" % sql_text(
        BROKEN + " v2")) == ["1"], 15), "Return stores the name with the words at its end (%r)" % stored(
        d.data, BOARDS))


def sql_text(s):
    """s as an SQL expression, its line breaks as char(10)."""
    return " || char(10) || ".join("'%s'" % part.replace("'", "''") for part in s.split("\n"))


def board_prompts(d, win):
    frame = lambda i: (desktop.map_frames(d) or [None] * 2)[i]  # noqa: E731
    refused_then_typed(d, win)
    field = "board-prompt-field"
    # New Board… from each place; the screen's menu makes the board of that screen.
    prompted(d, "New Board… (the sidebar)", clicked(d, win, "board-new"), field, BOARDS, "Nothing", "Escape")
    prompted(d, "New Board… (the palette)", lambda: palette_run(d, "New Board…"), field, BOARDS, "Nothing",
             "Escape")
    prompted(d, "New Board… (the Board menu)", menu_choice(d, win, "Board", "New Board…"), field, BOARDS,
             "Nothing", "Escape")
    prompted(d, "New Board… (a screen's menu)", from_menu(d, win, lambda: frame(0), "Add to Board", "New Board…"),
             field, BOARDS, "Checkout", "Return")
    check(desktop.poll(lambda: board_pane(d, "Checkout"), 15) is not None, "the new board opens in a pane")
    prompted(d, "New Board… (the Board menu, a board pane open)", menu_choice(d, win, "Board", "New Board…"), field,
             BOARDS, "Returns", "Return")
    close_board_pane(d, win, "Returns")

    # The board's second screen, then an arrow and a section between them.
    if from_menu(d, win, lambda: frame(1), "Add to Board", "Checkout")():
        check(desktop.poll(lambda: len(frames(board_pane(d, "Checkout") or {})) >= 2, 15),
              "Add to Board puts the second screen on the board")
    if two_selected(d, win, "Checkout"):
        prompted(d, "the board's Arrow tool", clicked(d, win, "board-connect"), field, ARROWS, "then", "Escape")
        prompted(d, "Add Arrow… (the Board menu)", menu_choice(d, win, "Board", "Add Arrow…"), field, ARROWS,
                 "then", "Return")
        prompted(d, "the board's Section tool", clicked(d, win, "board-group"), field, SECTIONS, "Pay", "Escape")
        prompted(d, "Add Section… (the palette)", lambda: palette_run(d, "Add Section…"), field, SECTIONS, "Pay",
                 "Escape")
        prompted(d, "Add Section… (the Board menu)", menu_choice(d, win, "Board", "Add Section…"), field,
                 SECTIONS, "Pay", "Return")

    # Renaming the board in its header, its pane open, then closed.
    rename = "board-rename-field"

    def title_clicked():
        title = find(board_pane(d, "Checkout") or {}, "pane-title") or {}
        name = next((n for n in under(title, "") if n.get("text") == "Checkout"), None)
        if name:
            click_at(d, win, name)
        return name is not None
    row = lambda: sidebar_board(d, "Checkout") or sidebar_board(d, "Pay flow")  # noqa: E731
    prompted(d, "Rename Board… (the Board menu)", menu_choice(d, win, "Board", "Rename Board…"), rename, BOARDS,
             "Pay flow", "Escape", old="Checkout")
    prompted(d, "Rename Board… (the palette)", lambda: palette_run(d, "Rename Board…"), rename, BOARDS, "Pay flow",
             "Escape", old="Checkout")
    prompted(d, "Rename Board… (the sidebar, its pane open)", from_menu(d, win, row, "Rename Board…"), rename,
             BOARDS, "Pay flow", "Escape", old="Checkout")
    prompted(d, "a click on the board's title", title_clicked,
             rename, BOARDS, "Pay flow", "Return", old="Checkout")
    close_board_pane(d, win, "Pay flow")
    prompted(d, "Rename Board… (the sidebar, its pane closed)", from_menu(d, win, row, "Rename Board…"), rename,
             BOARDS, "Refunds", "Escape", old="Pay flow")
    check(board_pane(d, "Pay flow") is not None, "Rename Board… opens the board's pane")
    close_board_pane(d, win, "Pay flow")
    prompted(d, "Rename Board… (the sidebar, its pane closed again)", from_menu(d, win, row, "Rename Board…"),
             rename, BOARDS, "Refunds", "Return", old="Pay flow")
    broken_name(d, win)


def task_prompts(d, win):
    field = "board-prompt-field"
    tasks = node(d, "toggle-tasks")
    if tasks:
        click_at(d, win, tasks)
    cards = lambda: [c for c in under(root(d), "task-card-") if c["key"].count("-") == 2]  # noqa: E731
    check(bool(desktop.poll(cards, 20)), "the Tasks pane shows the comment's card")
    add = desktop.poll(lambda: node(d, "task-col-add"), 10)
    if add:
        click_at(d, win, add)
    if add and settle(d, lambda: node(d, "task-col-name") is not None, 10):
        typed("Later")
        keys("Return")
    check(bool(desktop.poll(lambda: own_columns(d), 10)), "New Column makes a column")
    column = lambda: (own_columns(d) or [None])[0]  # noqa: E731
    prompted(d, "Rename Column…", from_menu(d, win, column, "Rename Column…"), field, COLUMNS, "Soon", "Escape",
             old="Later")
    prompted(d, "Rename Column…", from_menu(d, win, column, "Rename Column…"), field, COLUMNS, "Soon", "Return",
             old="Later")
    card = lambda: (cards() or [None])[0]  # noqa: E731
    for key in ("Escape", "Return"):
        prompted(d, "New Epic… (a card's menu)", from_menu(d, win, card, "Move to Epic", "New Epic…"), field, EPICS,
                 "Payments", key)
    lanes = desktop.poll(lambda: desktop.settled(d, "tasks-lanes"), 10)
    if lanes and lanes.get("enabled", True):
        click_at(d, win, lanes)
    head = lambda: (lane_heads(d) or [None])[0]  # noqa: E731
    check(desktop.poll(head, 15) is not None, "the card's epic shows as a lane")
    for key in ("Escape", "Return"):
        prompted(d, "Rename Epic… (its lane)", from_menu(d, win, head, "Rename Epic…"), field, EPICS, "Refunds", key,
                 old="Payments")

    # The Tasks pane closed, the epic renamed from the Plan.
    tasks = node(d, "toggle-tasks")
    if tasks:
        click_at(d, win, tasks)
    check(settle(d, lambda: node(d, "pane-tasks") is None, 10), "the Tasks button closes the Tasks pane")
    plan = node(d, "toggle-plan")
    if plan:
        click_at(d, win, plan)
    check(settle(d, lambda: node(d, "pane-plan") is not None, 15), "the Plan button opens the Plan pane")
    first = desktop.poll(lambda: node(d, "plan-area-name") or node(d, "plan-area-first") or node(d, "plan-area-add"),
                         10)
    if first and first["key"] != "plan-area-name":
        click_at(d, win, first)
    if desktop.poll(lambda: node(d, "plan-area-name"), 10):
        typed("Checkout")
        keys("Return")
    tool = desktop.poll(lambda: node(d, "plan-new-epic"), 10)
    if tool:
        click_at(d, win, tool)
    if desktop.poll(lambda: node(d, "plan-epic-naming"), 10):
        typed("Wallet")
        keys("Return")
    chip = lambda: next((n for n in under(root(d), "plan-epic-") if "Wallet" in texts(n)  # noqa: E731
                         and n["key"] not in ("plan-epic-naming", "plan-epic-name")), None)
    check(desktop.poll(chip, 15) is not None, "the Plan shows its new epic")
    for key in ("Escape", "Return"):
        prompted(d, "Rename Epic… (the Plan, the Tasks pane closed)", from_menu(d, win, chip, "Rename Epic…"), field,
                 EPICS, "Wallets", key, old="Wallet")


def checks(app, appdrive, env, repo):
    desktop.appdrive(appdrive, env, repo, [("board-do", "new", json.dumps({"name": BROKEN}))])
    with running(app, env) as (proc, d, win):
        d.data, d.win, d.heights = env["TANDREL_DATA_DIR"], win, {}
        desktop.open_recent(d, win, repo)
        desktop.wait_for("the shop's map", lambda: desktop.settled_frames(d), 90)
        item = menu_item(d, win, "Comment", "Add Comment")
        if item:
            write_comment(d, win, item, "Broken button")
        check(desktop.poll(lambda: comment_statuses(d.data) == ["open"], 30), "the comment is saved")
        keys("Escape")
        board_prompts(d, win)
        task_prompts(d, win)


def main():
    appdrive = sys.argv[4]
    return desktop.shop_main(check, "tandrel-prompt-keys-",
                             lambda app, env, shop, tmp: checks(app, appdrive, env, shop))


if __name__ == "__main__":
    sys.exit(main())
