#!/usr/bin/env python3
"""tandrel-app under Xvfb with real X input over a captured shop: words typed
into the comment composer are checked by the program's spelling service, each
misspelt word drawn with a wavy red underline once the typing pauses; a right
click on a misspelt word offers the service's suggestions, and choosing one
puts it in the word's place. Done for two words in turn. Then 115 KB of
words, 45 % misspelt, pasted over the draft: after each typed key the pause
and the marks drawn again take no frame over 100 ms (the window's own record
of its longest frame, read through the driver).

Usage: spelling_test.py PATH/TO/tandrel-app PATH/TO/tandrel PATH/TO/make_map_runs.py"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ui"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drive import Checks, click_at, find, node, root, settle, xdo  # noqa: E402
import desktop  # noqa: E402
from shared import put_clipboard  # noqa: E402
from desktop import labelled, open_recent, running, typed  # noqa: E402

check = Checks()

TYPED = "Teh buton is wrnog here"
RIGHT = ["the", "map", "shows", "every", "screen", "of", "a", "journey", "with", "arrows", "between", "them"]
WRONG = ["teh", "mpa", "shwos", "evrey", "screne", "journy", "wiht", "arows", "betwen"]
LONGEST_MS = 100


def pasted_words(size):
    """Words to size bytes in one paragraph, 9 of every 20 misspelt."""
    words, n, w = [], 0, 0
    while n < size:
        word = WRONG[(w * 7) % len(WRONG)] if w % 20 < 9 else RIGHT[(w * 5) % len(RIGHT)]
        words.append(word)
        n += len(word) + 1
        w += 1
    return " ".join(words)


def composer_text(d):
    """What the composer's field holds, None while it is not open."""
    area = desktop.at(d, "tandrel-composer-text")
    if area is None:
        return None
    field = find(area, "prose-input") or {}
    return field.get("value", "")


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


def underlined(d, tmp, count):
    """The red runs under the composer's words once there are count of them."""
    shot = os.path.join(tmp, "spelling.png")

    def runs():
        area = desktop.at(d, "tandrel-composer-text")
        if area is None:
            return None
        d.shot(shot)
        got = red_runs(shot, area["bounds"])
        return got if len(got) == count else None
    return desktop.poll(runs, 10) or []


def replace(d, win, tmp, run, word, want):
    """A right click on the underlined word over run; the menu offers word,
    whose click makes the composer hold want."""
    xdo("mousemove", "--window", win, int((run[0] + run[1]) / 2), int(run[2] - 8))
    d.idle()
    xdo("click", 3)
    row = desktop.poll(lambda: labelled(root(d), word), 10)
    check(row is not None, "a right click on the underlined word offers %r" % word)
    if row is None:
        xdo("key", "Escape")
        return
    click_at(d, win, row)
    check(settle(d, lambda: composer_text(d) == want, 10),
          "choosing %r puts it in the word's place (%r)" % (word, composer_text(d)))


def checks(app, env, shop, tmp):
    with running(app, env) as (_, d, win):
        open_recent(d, win, shop)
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
        check(not red_runs(shot, desktop.at(d, "tandrel-composer-text")["bounds"]),
              "the empty composer shows no underline")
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
        took = longest_ms(d)
        check(took <= LONGEST_MS, "no frame over %d ms while the marks come back after %r (%.1f ms)"
              % (LONGEST_MS, key, took))


if __name__ == "__main__":
    sys.exit(desktop.shop_main(check, "tandrel-spelling-", checks, ("xdotool", "sqlite3", "convert", "xclip")))
