#!/usr/bin/env python3
"""tandrel-app under Xvfb with real X input over a captured shop: a comment
open in its ticket shows one reply field at a time. A click on its pin
opens the pin box to edit it, the ticket keeping its Reply field; its
draft typed there, the pin's right-click › Reply makes the pin box take the
reply, and the ticket's field goes while it does; Escape closes the pin box
and the ticket's field comes back with its draft. A click on the pin of a
comment sent to an agent opens the pin box ready to reply, and the
ticket shows no field of its own. Done twice.

Usage: reply_field_test.py PATH/TO/tandrel-app PATH/TO/tandrel PATH/TO/make_map_runs.py PATH/TO/tandrel-appdrive"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ui"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drive import Checks, click_at, find, settle, xdo  # noqa: E402
import desktop  # noqa: E402
from desktop import at, keys, labelled, main_tree, open_recent, running, typed  # noqa: E402
from comment_edit_test import first_frame  # noqa: E402

check = Checks()

DRAFT = "A draft kept"


def pin_field(d):
    """The pin box's text field: ("Reply" or "Comment", its text), or None."""
    box = at(d, "tandrel-pinbox")
    field = find(box, "prose-input") if box else None
    return (field.get("label"), field.get("value", "")) if field else None


def ticket_reply(d):
    """The text of the ticket's Reply field, None while the ticket shows none."""
    ticket = at(d, "pane-ticket")
    reply = find(ticket, "thread-reply") if ticket else None
    field = find(reply, "prose-input") if reply else None
    return field.get("value", "") if field else None


def reply_fields(d):
    """How many reply fields the window shows: the pin box's and the ticket's."""
    pin = pin_field(d)
    return (1 if pin and pin[0] == "Reply" else 0) + (0 if ticket_reply(d) is None else 1)


def ticket_of(d, number):
    ticket = at(d, "pane-ticket")
    return ticket is not None and labelled(ticket, "Comment %d" % number) is not None


def pin_spot(d, win, frame, pin, opened):
    """Clicks the comment's pin (at its spot, or off it by the disc's reach)
    until opened() holds; the point that did, or None."""
    on = find(main_tree(d), frame)
    if on is None:
        return None
    b = on["bounds"]
    spot = (b[0] + b[2] * pin["x"], b[1] + b[3] * pin["y"])
    reach = min(12 + 0.06 * b[2], 40.0)
    for x, y in (spot, (spot[0] + reach, spot[1] - reach), (spot[0] - reach, spot[1] - reach)):
        xdo("mousemove", "--window", win, int(x), int(y))
        d.idle()
        xdo("click", 1)
        if settle(d, opened, 5):
            return (x, y)
    return None


def round_of(d, win, frame, pins, turn):
    say = "turn %d: " % turn
    desktop.wait_for("the map to settle", lambda: desktop.settled_frames(d), 30)
    # A click on the open comment's pin: the pin box edits it, the ticket keeps its field.
    spot = pin_spot(d, win, frame, pins[0], lambda: ticket_of(d, 1) and pin_field(d) is not None)
    check(spot is not None, say + "a click on comment 1's pin opens its pin box and its ticket")
    if spot is None:
        return
    check(pin_field(d)[0] == "Comment" and reply_fields(d) == 1,
          say + "the pin box edits the comment and the ticket's field is the one reply field (%r, %r)"
          % (pin_field(d), ticket_reply(d)))
    if turn == 1:
        click_at(d, win, find(find(at(d, "pane-ticket"), "thread-reply"), "prose-input"))
        typed(DRAFT)
    check(settle(d, lambda: ticket_reply(d) == DRAFT, 10),
          say + "the ticket's field holds the draft (%r)" % ticket_reply(d))

    # Right-click › Reply: the pin box takes the reply, the ticket's field goes.
    # The pin is found again where the map, fitted to the thread's screen, put it.
    desktop.wait_for("the map to settle", lambda: desktop.settled_frames(d), 30)
    spot = pin_spot(d, win, frame, pins[0], lambda: pin_field(d) is not None)
    check(spot is not None and ticket_reply(d) == DRAFT, say + "the pin box opens again, the draft kept")
    if spot is None:
        return
    xdo("mousemove", "--window", win, int(spot[0]), int(spot[1]))
    d.idle()
    xdo("click", 3)
    # The menu's row, keyed and labelled by its title (the Reply fields are labelled so too).
    row = desktop.poll(lambda: next((n for n in desktop.under(main_tree(d), "Reply") if n.get("label") == "Reply"
                                     and n.get("key") == "Reply"), None), 10)
    check(row is not None, say + "the pin's right-click menu offers Reply")
    if row is None:
        keys("Escape")
        return
    click_at(d, win, row)
    check(settle(d, lambda: (pin_field(d) or ("",))[0] == "Reply" and ticket_reply(d) is None, 10),
          say + "after Reply the pin box's field is the one reply field (%r, %r)" % (pin_field(d), ticket_reply(d)))
    check(reply_fields(d) == 1, say + "one reply field after Reply (%d)" % reply_fields(d))
    typed("x")
    check(settle(d, lambda: (pin_field(d) or ("", ""))[1].endswith("x"), 10),
          say + "what is typed goes to the pin box's field (%r)" % (pin_field(d),))
    keys("Escape")
    check(settle(d, lambda: pin_field(d) is None and ticket_reply(d) == DRAFT, 10),
          say + "Escape closes the pin box and the ticket's field comes back with its draft (%r)" % ticket_reply(d))

    # A comment sent to an agent: its pin box opens ready to reply.
    spot = pin_spot(d, win, frame, pins[1], lambda: ticket_of(d, 2) and pin_field(d) is not None)
    check(spot is not None, say + "a click on comment 2's pin opens its pin box and its ticket")
    if spot is None:
        return
    check(settle(d, lambda: (pin_field(d) or ("",))[0] == "Reply" and ticket_reply(d) is None, 10),
          say + "the pin box's field is the one reply field of comment 2 (%r, %r)" % (pin_field(d), ticket_reply(d)))
    keys("Escape")
    check(settle(d, lambda: pin_field(d) is None and ticket_reply(d) == "", 10),
          say + "Escape closes the pin box and the ticket shows its own field again (%r)" % ticket_reply(d))


def main():
    app, tandrel, runs_script, appdrive = sys.argv[1:5]
    if desktop.skipped(("xdotool", "sqlite3")):
        return 77
    with desktop.scratch("tandrel-reply-field-") as tmp:
        env, shop = desktop.shop_env(tmp, tandrel, runs_script)
        data = env["TANDREL_DATA_DIR"]
        frame = first_frame(appdrive, env, shop)
        check(frame != "", "the shop's map has a frame")
        first = desktop.comment_as(appdrive, env, shop, "Dana", frame, "The total is wrong") if frame else None
        second = desktop.comment_as(appdrive, env, shop, "Dana", frame, "The title is cut", 0.3, 0.25)
        check(first is not None and second is not None, "two comments are written")
        if first is None or second is None:
            return check.end()
        desktop.appdrive(appdrive, env, shop, [("comment-status", second["id"], "sent")])
        pins = [c["pin"] for c in desktop.stored_comments(data)]
        with running(app, env) as (_, d, win):
            open_recent(d, win, shop)
            for turn in (1, 2):
                round_of(d, win, frame, pins, turn)
    return check.end()


if __name__ == "__main__":
    sys.exit(main())
