#!/usr/bin/env python3
"""tandrel-app under Xvfb with real X input over a captured shop: words typed
into the comment composer are checked by the program's spelling service, each
misspelt word drawn with a wavy red underline once the typing pauses; a right
click on a misspelt word offers the service's suggestions, and choosing one
puts it in the word's place. Done for two words in turn; then in a thread's
Reply field, the pin box's Reply field, an epic's Why, a note in the Plan's
Inbox and a board's new note, one word's suggestion
chosen by a click and the next one's walked to with Down and Return, each
time what is typed next landing in the same field, still open. In the
composer, 115 KB of words, 45 % misspelt, pasted over the draft: after each
typed key the key reaches it and the marks come back, and the window's own
record of its longest frame meanwhile is told (bench/prose_marks holds the figure).

Usage: spelling_test.py PATH/TO/tandrel-app PATH/TO/tandrel PATH/TO/make_map_runs.py PATH/TO/tandrel-appdrive"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ui"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drive import Checks, click_at, find, node, root, settle, settled, xdo  # noqa: E402
import desktop  # noqa: E402
from shared import put_clipboard  # noqa: E402
from desktop import labelled, open_recent, running, typed  # noqa: E402
from commands_test import palette_run  # noqa: E402
from drawn_test import new_board  # noqa: E402
from plan_first_test import add_epic, opens  # noqa: E402

check = Checks()

TYPED = "Teh buton is wrnog here"
COMPOSER, REPLY, WHY, NOTE = "tandrel-composer-text", "thread-reply", "plan-page-why-field", "board-note-field"
PIN, INBOX = "tandrel-pinbox", "plan-note-words"
RIGHT = ["the", "map", "shows", "every", "screen", "of", "a", "journey", "with", "arrows", "between", "them"]
WRONG = ["teh", "mpa", "shwos", "evrey", "screne", "journy", "wiht", "arows", "betwen"]


def pasted_words(size):
    """Words to size bytes in one paragraph, 9 of every 20 misspelt."""
    words, n, w = [], 0, 0
    while n < size:
        word = WRONG[(w * 7) % len(WRONG)] if w % 20 < 9 else RIGHT[(w * 5) % len(RIGHT)]
        words.append(word)
        n += len(word) + 1
        w += 1
    return " ".join(words)


def field_text(d, key):
    """What the prose field inside the element of that key holds, None while it is not open."""
    area = desktop.at(d, key)
    if area is None:
        return None
    field = find(area, "prose-input") or {}
    return field.get("value", "")


def composer_text(d):
    return field_text(d, COMPOSER)


def red_runs(shot, box):
    """The runs of columns of box (x, y, w, h) in the screenshot holding a red
    pixel, each (first x, last x, lowest y of its red), left to right."""
    x0, y0, w, h = (int(v) for v in box)
    out = subprocess.run(["convert", shot, "-crop", "%dx%d+%d+%d" % (w, h, x0, y0), "+repage", "-depth", "8",
                          "txt:-"], capture_output=True, text=True, timeout=60).stdout
    red = {}
    for line in out.splitlines()[1:]:
        where, _, rest = line.partition(":")
        try:
            x, y = (int(v) for v in where.split(","))
            r, g, b = (int(float(v)) for v in rest.split("(")[1].split(")")[0].split(",")[:3])
        except (ValueError, IndexError):
            continue
        if r - max(g, b) > 70:
            red[x] = max(red.get(x, 0), y)
    runs = []
    for x in sorted(red):
        if runs and x - runs[-1][1] <= 3:
            runs[-1] = (runs[-1][0], x, max(runs[-1][2], red[x]))
        else:
            runs.append((x, x, red[x]))
    return [(x0 + a, x0 + b, y0 + y) for a, b, y in runs if b - a >= 6]


def underlined(d, tmp, count, key=None):
    """The red runs under the words of the field of that key (the composer's
    unless told) once there are count of them."""
    key = key or COMPOSER
    shot = os.path.join(tmp, "spelling.png")

    def runs():
        area = desktop.at(d, key)
        if area is None:
            return None
        d.shot(shot)
        got = red_runs(shot, area["bounds"])
        return got if len(got) == count else None
    return desktop.poll(runs, 10) or []


def menu_rows(d):
    """The titles of the suggestions menu's rows, top to bottom ([] while it is closed)."""
    menus = desktop.under(desktop.main_tree(d), "prose-suggestions")
    if not menus:
        return []
    menu = menus[0]
    return [n["label"] for n in desktop.under(menu, "") if n.get("label") and n.get("key") == n.get("label")]


def replace(d, win, tmp, run, word, want, key=None, by_keys=False):
    """A right click on the underlined word over run; the menu offers word,
    whose choice (a click, or Down to it and Return) makes the field of that
    key (the composer's unless told) hold want; whether it did."""
    key = key or COMPOSER
    xdo("mousemove", "--window", win, int((run[0] + run[1]) / 2), int(run[2] - 8))
    d.idle()
    xdo("click", 3)
    row = desktop.poll(lambda: labelled(root(d), word), 10)
    check(row is not None, "%s: a right click on the underlined word offers %r" % (key, word))
    if row is None:
        xdo("key", "Escape")
        return False
    if by_keys:
        rows = menu_rows(d)
        check(word in rows, "%s: the menu's rows hold %r (%r)" % (key, word, rows))
        if word not in rows:
            xdo("key", "Escape")
            return False
        desktop.keys(*(["Down"] * (rows.index(word) + 1) + ["Return"]))
    else:
        click_at(d, win, row)
    done = settle(d, lambda: field_text(d, key) == want, 10)
    check(done, "%s: choosing %r%s puts it in the word's place (%r)" %
          (key, word, " by the keys" if by_keys else "", field_text(d, key)))
    return done


def typed_on(d, key, more, want):
    """More typed at once after a choice lands in the same field, still open,
    after the word put in (want)."""
    typed(more)
    check(settle(d, lambda: field_text(d, key) == want, 10),
          "%s: what is typed next lands in the same field after the word (%r)" % (key, field_text(d, key)))


def mend_both(d, win, tmp, key):
    """The words typed into the open field of that key; the last misspelt word
    mended by a click on its suggestion, the second by the keys, and more
    typed after each."""
    typed(TYPED)
    check(settle(d, lambda: field_text(d, key) == TYPED, 10), "%s: the words reach the field" % key)
    runs = underlined(d, tmp, 3, key)
    check(len(runs) == 3, "%s: the three misspelt words are underlined: %r" % (key, runs))
    if len(runs) != 3:
        return
    first = "Teh buton is wrong here"
    if not replace(d, win, tmp, runs[2], "wrong", first, key):
        return
    typed_on(d, key, " now", "Teh buton is wrong now here")
    runs = underlined(d, tmp, 2, key)
    check(len(runs) == 2, "%s: two misspelt words are underlined after the first is mended: %r" % (key, runs))
    if len(runs) != 2:
        return
    if replace(d, win, tmp, runs[1], "button", "Teh button is wrong now here", key, by_keys=True):
        typed_on(d, key, "!", "Teh button! is wrong now here")


def composer(d, win, tmp):
    """The composer opened on a screen: its words checked, two suggestions chosen."""
    frame = desktop.wait_for("the shop's map", lambda: desktop.settled_frames(d), 90)[0]
    click_at(d, win, node(d, "fw-menubar-Comment"))
    add = desktop.wait_for("Add Comment", lambda: labelled(node(d, "fw-menubar-menu-Comment") or {},
                                                            "Add Comment"), 10)
    click_at(d, win, add)
    b = frame["bounds"]
    xdo("mousemove", "--window", win, int(b[0] + b[2] / 2), int(b[1] + b[3] * 0.6))
    d.idle()
    xdo("click", 1)
    check(settle(d, lambda: composer_text(d) == "", 10), "a click on a screen opens the composer")
    shot = os.path.join(tmp, "empty.png")
    d.shot(shot)
    check(not red_runs(shot, desktop.at(d, COMPOSER)["bounds"]), "the empty composer shows no underline")
    typed(TYPED)
    check(settle(d, lambda: composer_text(d) == TYPED, 10), "the words reach the composer")
    runs = underlined(d, tmp, 3)
    check(len(runs) == 3, "the three misspelt words are underlined: %r" % runs)
    if len(runs) != 3:
        return
    replace(d, win, tmp, runs[2], "wrong", "Teh buton is wrong here")
    # The text is checked again: two words left underlined.
    runs = underlined(d, tmp, 2)
    check(len(runs) == 2, "two misspelt words are underlined after the first is mended: %r" % runs)
    if len(runs) == 2:
        replace(d, win, tmp, runs[1], "button", "Teh button is wrong here")
    big_text(d, tmp)
    xdo("key", "ctrl+a", "BackSpace")
    settle(d, lambda: composer_text(d) == "", 10)
    desktop.keys("Escape")
    settle(d, lambda: composer_text(d) is None, 10)


def thread_reply(d, win, tmp, frame, pin):
    """The thread's Reply field of the comment whose pin is clicked."""
    if not desktop.click_pin(d, win, frame, pin["x"], pin["y"], lambda: desktop.at(d, REPLY) is not None):
        check(False, "a click on the comment's pin opens its thread with its Reply field")
        return
    click_at(d, win, find(desktop.at(d, REPLY), "prose-input"))
    mend_both(d, win, tmp, REPLY)
    check(desktop.at(d, "pane-ticket") is not None, "the ticket stays open")


def pin_reply(d, win, tmp, frame, pin):
    """The pin box's Reply field, opened by the pin's right-click › Reply."""
    desktop.wait_for("the map to settle", lambda: desktop.settled_frames(d), 30)
    box = lambda: desktop.at(d, PIN) is not None  # noqa: E731
    if not desktop.click_pin(d, win, frame, pin["x"], pin["y"], box):
        check(False, "a click on the comment's pin opens its pin box")
        return
    # The right button where the left one found the pin.
    xdo("click", 3)
    row = desktop.poll(lambda: next((n for n in desktop.under(desktop.main_tree(d), "Reply")
                                     if n.get("key") == "Reply" and n.get("label") == "Reply"), None), 10)
    if row is None:
        check(False, "the pin's right-click menu offers Reply")
        desktop.keys("Escape")
        return
    click_at(d, win, row)
    if not settle(d, lambda: field_text(d, PIN) == "", 10):
        check(False, "Reply opens the pin box's empty Reply field (%r)" % field_text(d, PIN))
        return
    mend_both(d, win, tmp, PIN)
    desktop.keys("Escape")
    settle(d, lambda: desktop.at(d, PIN) is None, 10)


def epic_why(d, win, tmp):
    """The Why field of the epic's page in the Plan pane."""
    click_at(d, win, desktop.wait_for("the Plan button", lambda: settled(d, "toggle-plan"), 30))
    if not opens(d, win, "the epic's Why: "):
        check(False, "a click on the epic in the Plan opens its page")
        return
    click_at(d, win, desktop.wait_for("the epic's Why", lambda: settled(d, "plan-page-why"), 10))
    if not settle(d, lambda: field_text(d, WHY) == "", 10):
        check(False, "a click on the epic's Why opens its field")
        return
    mend_both(d, win, tmp, WHY)
    click_at(d, win, desktop.at(d, "plan-page-back"))
    settle(d, lambda: desktop.at(d, "plan-page-title") is None, 10)


def inbox_note(d, win, tmp):
    """A note in the Plan's Inbox, opened by its Add Note."""
    seg = desktop.poll(lambda: next((n for n in desktop.under(desktop.at(d, "plan-track") or {}, "")
                                     if n.get("role") == "button" and str(n.get("label", "")).startswith("Inbox")),
                                    None), 10)
    if seg is None:
        check(False, "the Plan's header offers Inbox")
        return
    click_at(d, win, seg)
    add = desktop.poll(lambda: settled(d, "plan-note-add"), 10)
    if add is None:
        check(False, "the Inbox offers Add Note")
        return
    click_at(d, win, add)
    if not settle(d, lambda: field_text(d, INBOX) == "", 10):
        check(False, "Add Note opens the note's field")
        return
    mend_both(d, win, tmp, INBOX)
    desktop.keys("Escape")


def board_note(d, win, tmp):
    """A new note's field on a new board."""
    if not new_board(d, "Notes"):
        check(False, "New Board… opens a board")
        return
    if not (palette_run(d, "Add Note…") and settle(d, lambda: field_text(d, NOTE) == "", 10)):
        check(False, "Add Note… opens the note's field")
        return
    mend_both(d, win, tmp, NOTE)


def marked(d, tmp):
    """Whether the composer shows red marks under its words."""
    shot = os.path.join(tmp, "big.png")
    area = desktop.at(d, "tandrel-composer-text")
    if area is None:
        return False
    d.shot(shot)
    return len(red_runs(shot, area["bounds"])) > 0


def longest_ms(d):
    """The window's longest frame since last asked, in milliseconds."""
    return d.send(cmd="presented")["longestNs"] / 1e6


def big_text(d, tmp):
    text = pasted_words(115 * 1024)
    put_clipboard(text)
    xdo("key", "ctrl+a", "ctrl+v")
    check(settle(d, lambda: composer_text(d) == text, 20), "the 115 KB paste reaches the composer")
    check(desktop.poll(lambda: marked(d, tmp), 20), "the pasted text's misspelt words are marked")
    for key, want in (("x", text + "x"), ("y", text + "xy")):
        xdo("key", key)
        check(settle(d, lambda: composer_text(d) == want, 20), "the key %r reaches the composer" % key)
        # From the typed key's frame on: the pause, the check and its marks.
        longest_ms(d)
        check(desktop.poll(lambda: marked(d, tmp), 20), "the marks come back after the pause")
        # Told, not held to a bound: the figure depends on the machine and its
        # load (bench/prose_marks measures it against a floor).
        print("note the longest frame while the marks came back after %r: %.1f ms" % (key, longest_ms(d)))


def main():
    appdrive = sys.argv[4]

    def run(app, env, shop, tmp):
        data = env["TANDREL_DATA_DIR"]
        add_epic(appdrive, env, shop)
        frame = desktop.stored_comments(data)[0]["frameId"]
        pin = desktop.stored_comments(data)[0]["pin"]
        with running(app, env) as (_, d, win):
            open_recent(d, win, shop)
            composer(d, win, tmp)
            thread_reply(d, win, tmp, frame, pin)
            pin_reply(d, win, tmp, frame, pin)
            epic_why(d, win, tmp)
            inbox_note(d, win, tmp)
            board_note(d, win, tmp)
    return desktop.shop_main(check, "tandrel-spelling-", run, ("xdotool", "sqlite3", "convert", "xclip"))


if __name__ == "__main__":
    sys.exit(main())
