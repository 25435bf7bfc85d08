#!/usr/bin/env python3
"""tandrel-app under Xvfb with real X input over a project whose journey is
named with an emoji newer than the one-colour faces (a compass) and whose
screen holds another person's comment of emoji sequences. In screenshots
taken through the X server: the journey's name ends in the compass drawn in
colour at the text's size (not a box, not the colour face's 109 pixels); the
thread's comment selected with a triple click and a reply field's text
(a house, a flag, two people joined by a zero-width joiner, a thumb with a
skin tone) selected with Ctrl+A are highlighted over each cluster and each
space between, with no gap, and the copy takes the whole text.

Usage: emoji_drawn_test.py PATH/TO/tandrel-app PATH/TO/tandrel PATH/TO/make_map_runs.py PATH/TO/tandrel-appdrive"""
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ui"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drive import Checks, click_at, find, node, settle  # noqa: E402
import desktop  # noqa: E402
from desktop import at, keys  # noqa: E402
from commands_test import stable  # noqa: E402
from scripts_drawn_test import drawn_env, opened, texts_named  # noqa: E402

check = Checks()

COMPASS = "\U0001F9ED"
JOURNEY = "Route " + COMPASS
FAMILY = "\U0001F468\u200d\U0001F469\u200d\U0001F467\u200d\U0001F466"
COMMENT = "家族 " + FAMILY + " 旗 \U0001F1EF\U0001F1F5\U0001F1F0\U0001F1F7"
REPLY = "x\U0001F3E0 y \U0001F1EF\U0001F1F5 z \U0001F468\u200d\U0001F469 w \U0001F44D\U0001F3FD v"


def build_project(tandrel, appdrive, runs_script, tmp, env):
    steps = [{"id": "s%d" % i, "screen": name, "name": name} for i, name in enumerate(("Home", "Cart"))]
    repo = desktop.land_named(tandrel, runs_script, tmp, env, "Emoji shop", [("scenario/shop", JOURNEY, "Shop", steps)])
    drive = lambda *acts: desktop.appdrive(appdrive, env, repo, acts, person="Dana")  # noqa: E731
    frames = [f["id"] for f in drive(("map",))[-1]["map"]["frames"]]
    drive(("comment-add", json.dumps({"frameId": frames[0], "x": 0.5, "y": 0.5, "text": COMMENT})))
    return repo


def differs(a, b):
    return max(abs(x - y) for x, y in zip(a, b)) > 12


def highlight(before, after, box):
    """The columns of a box where the second shot differs from the first
    (what a selection painted), and the runs of inked columns of the first
    (its clusters, a space or more apart), in window pixels."""
    x0, y0, x1, y1 = before.box(*box)
    x1, y1 = min(x1, after.w), min(y1, after.h)
    lit = {x for x in range(x0, x1) if any(differs(before.pixel(x, y), after.pixel(x, y)) for y in range(y0, y1))}
    ground = before.ground(x0, y0, x1, y1)
    inked = [x for x in range(x0, x1) if before.inked(x, y0, y1, ground)]
    runs = []
    for x in inked:
        if runs and x - runs[-1][1] <= 2:
            runs[-1][1] = x
        else:
            runs.append([x, x])
    return lit, runs


def covered(what, lit, runs):
    """Each cluster (a run of inked columns) is lit but for a column or so
    (a colour glyph's opaque middle may hide the highlight under it; a skin
    tone left out left half its thumb's columns dark) and every column
    between two of them (their spaces) is lit."""
    check(len(runs) >= 2, "%s: the text shows (%d runs of ink)" % (what, len(runs)))
    for i, (a, b) in enumerate(runs):
        share = sum(1 for x in range(a, b + 1) if x in lit) / (b - a + 1)
        check(share >= 0.85, "%s: the highlight covers the cluster at x %d-%d (%.0f%% of its columns)"
              % (what, a, b, share * 100))
        if i + 1 < len(runs):
            gap = [x for x in range(b + 1, runs[i + 1][0]) if x not in lit]
            check(not gap, "%s: the highlight covers the space at x %d-%d (unlit %s)"
                  % (what, b + 1, runs[i + 1][0] - 1, gap[:8]))


def compass_drawn(shot, n):
    """The journey's name ends in the compass in colour, as tall as its
    text's line or so: ink rows and coloured pixels of the name's last
    line-height of columns, looked at a line above and below it too."""
    x, y, bw, bh = n["bounds"]
    w, h = n["text_size"]
    end = x + min(w, bw)
    x0, y0, x1, y1 = shot.box(end - 1.3 * h, y - h, end + 1, y + bh + h)
    ground = shot.ground(x0, y0, x1, y1)
    rows = [yy for yy in range(y0, y1) if any(
        max(abs(a - b) for a, b in zip(shot.pixel(xx, yy), ground)) > 48 for xx in range(x0, x1))]
    coloured = sum(1 for yy in range(y0, y1) for xx in range(x0, x1)
                   if max(shot.pixel(xx, yy)) - min(shot.pixel(xx, yy)) > 60)
    tall = rows[-1] - rows[0] + 1 if rows else 0
    return 0.6 * h <= tall <= 1.4 * h and coloured >= h, tall, coloured, h


def checks(app, tandrel, runs_script, appdrive, tmp):
    env = drawn_env(tmp)
    repo = build_project(tandrel, appdrive, runs_script, tmp, env)
    with opened(app, env, repo, tmp) as (d, win, shoot, _):

        # The journey's name in the sidebar ends in the compass, in colour.
        got = texts_named(at(d, "sidebar-box"), JOURNEY)
        check(bool(got) and "text_size" in got[0], "the sidebar shows the journey %r" % JOURNEY)
        if got and "text_size" in got[0]:
            ok, tall, coloured, h = compass_drawn(shoot(), got[0])
            check(ok, "the journey's compass draws in colour at its text's size (ink %d rows tall, %d coloured "
                  "pixels, the line %.0f)" % (tall, coloured, h))

        # The comment's thread, opened from its pin: a triple click selects
        # the comment's text, highlighted over each cluster.
        frame = next((f for f in desktop.map_frames(d) if f.get("label") == "Home"), None)
        thread = lambda: texts_named(at(d, "thread-text"), COMMENT)  # noqa: E731
        check(frame is not None and desktop.click_pin(d, win, frame["key"], 0.5, 0.5, thread),
              "the comment's pin opens its thread")
        stable(d)
        if thread():
            text = thread()[0]
            x, y, w, h = text["bounds"]
            box = (x - 2, y, x + text["text_size"][0] + 3, y + text["text_size"][1])
            before = shoot()
            click_at(d, win, text, count=3)
            stable(d)
            after = shoot()
            lit, runs = highlight(before, after, box)
            covered("the thread's comment after a triple click", lit, runs)

        # The Reply field: pasted, then Ctrl+A.
        reply = lambda: find(node(d, "thread-reply") or {}, "prose-input")  # noqa: E731
        check(reply() is not None, "the thread has its Reply field")
        if reply() is None:
            return
        click_at(d, win, reply())
        subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=REPLY.encode(), check=True, timeout=10)
        keys("ctrl+v")
        # A field's dump tells what it draws only where that differs from its value.
        shown = lambda: (reply() or {}).get("shown") or (reply() or {}).get("value", "")  # noqa: E731
        check(settle(d, lambda: shown() == REPLY, 10), "the Reply field holds the pasted text (%r)" % shown())
        stable(d)
        field = reply()
        x, y, w, h = field["bounds"]
        box = (x + 3, y + 3, x + w - 3, y + h - 3)
        before = shoot()
        keys("ctrl+a")
        stable(d)
        after = shoot()
        lit, runs = highlight(before, after, box)
        covered("the Reply field after Ctrl+A", lit, runs)
        # What the highlight covers is what a copy takes: all of it.
        keys("ctrl+c")
        copied = lambda: subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True,  # noqa: E731
                                        timeout=10).stdout.decode("utf-8", "replace")
        check(desktop.poll(lambda: copied() == REPLY, 10), "Ctrl+C copies the whole text (%r)" % copied())


def main():
    app, tandrel, runs_script, appdrive = sys.argv[1:5]
    return desktop.scratch_main(check, "tandrel-emoji-", lambda tmp: checks(app, tandrel, runs_script, appdrive, tmp),
                                tools=("xdotool", "import", "xclip"))


if __name__ == "__main__":
    sys.exit(main())
