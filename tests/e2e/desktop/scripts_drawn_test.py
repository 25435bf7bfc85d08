#!/usr/bin/env python3
"""tandrel-app under Xvfb with real X input over one project whose folder,
section, journey, screens, board and comment are named in Japanese, Chinese,
Korean, Devanagari, Thai, Arabic, Hebrew and emoji (a family joined by
zero-width joiners, flags), landed by tandrel ingest and written to by
tandrel-appdrive as another person: in screenshots taken through the X
server, each name draws ink across the width it is laid out to, with no
blank run, in the sidebar, on the map's labels, in the inspector's title and
in the comment's thread; and a screen named in private-use characters
(U+E000), which no face holds, draws visible boxes.

Usage: scripts_drawn_test.py PATH/TO/tandrel-app PATH/TO/tandrel PATH/TO/make_map_runs.py PATH/TO/tandrel-appdrive"""
import contextlib
import json
import os
import subprocess
import sys
import time
import unicodedata

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ui"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drive import Checks, click_at, find, settle, settled  # noqa: E402
import desktop  # noqa: E402
from desktop import at, main_tree, under  # noqa: E402
from commands_test import palette_run, stable  # noqa: E402
from drawn_test import picture  # noqa: E402

check = Checks()

FOLDER = "東京ショップ"
SECTION = "北京商店"
JOURNEY = "旅程 यात्रा"
SCREENS = ["東京タワー 漢字", "서울상점", "नमस्ते दुनिया", "หน้าแรกของร้าน", "الصفحة الرئيسية", "דף הבית",
           "\U0001F3E0\U0001F6D2", "\ue000\ue000\ue000"]
BOARD = "看板 보드 \U0001F1EB\U0001F1F7"
FAMILY = "\U0001F468\u200d\U0001F469\u200d\U0001F467\u200d\U0001F466"
COMMENT = "家族 " + FAMILY + " 旗 \U0001F1EF\U0001F1F5\U0001F1F0\U0001F1F7"
AUTHOR = "김민준"


def build_project(tandrel, appdrive, runs_script, tmp, env):
    """The project, landed with one journey through every screen, its board
    and a comment on the first screen written by another person; its path."""
    # A screen's key is what the Screens tab lists: the name too.
    steps = [{"id": "s%d" % i, "screen": name, "name": name} for i, name in enumerate(SCREENS)]
    repo = desktop.land_named(tandrel, runs_script, tmp, env, FOLDER, [("scenario/shop", JOURNEY, SECTION, steps)])
    drive = lambda *acts: desktop.appdrive(appdrive, env, repo, acts, person=AUTHOR)  # noqa: E731
    frames = [f["id"] for f in drive(("map",))[-1]["map"]["frames"]]
    drive(("comment-add", json.dumps({"frameId": frames[0], "x": 0.5, "y": 0.5, "text": COMMENT})),
          ("board-do", "new", json.dumps({"name": BOARD})))
    return repo


class Screen:
    """One screenshot of the window through the X server."""

    def __init__(self, win, path):
        subprocess.run(["import", "-window", win, path], check=True, timeout=60)
        self.w, self.h, self.data = picture(path)

    def pixel(self, x, y):
        i = (y * self.w + x) * 3
        return self.data[i:i + 3]

    def ground(self, x0, y0, x1, y1):
        """The commonest colour of a box."""
        counts = {}
        for y in range(y0, y1):
            for x in range(x0, x1):
                p = self.pixel(x, y)
                counts[p] = counts.get(p, 0) + 1
        return max(counts, key=counts.get)

    def box(self, x0, y0, x1, y1):
        return (max(0, int(x0)), max(0, int(y0)), min(self.w, int(round(x1))), min(self.h, int(round(y1))))

    def inked(self, x, y0, y1, ground):
        return any(max(abs(a - b) for a, b in zip(self.pixel(x, y), ground)) > 48 for y in range(y0, y1))

    def first_ink(self, x0, y0, x1, y1):
        """The first column of a box with ink on its ground (x1 when none has)."""
        x0, y0, x1, y1 = self.box(x0, y0, x1, y1)
        if x1 <= x0 or y1 <= y0:
            return x1
        ground = self.ground(x0, y0, x1, y1)
        return next((x for x in range(x0, x1) if self.inked(x, y0, y1, ground)), x1)

    def blank_run(self, x0, y0, x1, y1):
        """The widest run of columns between x0 and x1 whose pixels from y0
        to y1 are all the ground's (the box's commonest colour), and the
        columns looked at."""
        x0, y0, x1, y1 = self.box(x0, y0, x1, y1)
        if x1 <= x0 or y1 <= y0:
            return 0, 0
        ground = self.ground(x0, y0, x1, y1)
        widest = run = 0
        for x in range(x0, x1):
            run = 0 if self.inked(x, y0, y1, ground) else run + 1
            widest = max(widest, run)
        return widest, x1 - x0


def texts_named(n, name):
    """The text elements under n whose drawn text is name."""
    return [t for t in under(n or {}, "") if t.get("kind") == "text" and t.get("text") == name]


def drawn(shot, shoot, holds):
    """Whether holds(shot) is true of the shot or of one taken again within
    3 s, and the last answer: the X server may get a frame later than the
    window's tree tells of it on a loaded machine."""
    deadline = time.monotonic() + 3
    while True:
        got = holds(shot)
        if got[0] or time.monotonic() > deadline:
            return got
        time.sleep(0.25)
        shot = shoot()


def inked(shot, shoot, what, node):
    """Whether a text element drew ink across the width its text is laid out
    to: no run of blank columns wider than a space and its letters' sides
    (half the line's height) from its first ink to its text's end."""
    if node is None:
        check(False, "%s shows" % what)
        return
    size = node.get("text_size")
    if not size:
        check(False, "%s tells the size its text is laid out to" % what)
        return
    w, h = size
    # A right-to-left text may stand at its box's right: its width from its first ink.
    x0, y, bw, _ = node["bounds"]

    def holds(shot):
        x = shot.first_ink(x0, y, x0 + bw, y + h)
        widest, seen = shot.blank_run(x, y, x + w, y + h)
        return w > 8 and widest <= max(5, h / 2), widest, seen

    ok, widest, seen = drawn(shot, shoot, holds)
    check(ok, "%s draws ink across its %.0f points (widest blank run %d of %d columns)" % (what, w, widest, seen))


def least_width(name, size):
    """Less than the width a text takes at a size: its wide (CJK) characters a
    size each, the rest a third of it, marks nothing."""
    w = 0
    for c in name:
        if unicodedata.category(c) in ("Mn", "Me", "Cf"):
            continue
        w += size * (0.9 if unicodedata.east_asian_width(c) in ("W", "F") else 0.3)
    return w


def labels_inked(shot, shoot, frames):
    """Each frame's label on the map (11 points, its baseline 11.9 above the
    frame's top, from one point in) draws ink across the width its name
    needs at least."""
    for f in frames:
        name = f.get("label", "")
        x, y, w, _ = f["bounds"]
        width = min(least_width(name, 11), w - 16)

        def holds(shot):
            widest, seen = shot.blank_run(x + 1, y - 22, x + 1 + width, y - 8)
            return width > 8 and widest <= 8, widest, seen

        ok, widest, seen = drawn(shot, shoot, holds)
        check(ok, "the map's label %r draws ink across its first %.0f points (widest blank run %d of %d columns)"
              % (name, width, widest, seen))


def sidebar_tab(d, win, label):
    tab = desktop.labelled(at(d, "sidebar-tabs") or {}, label)
    check(tab is not None, "the sidebar has its %s tab" % label)
    if tab:
        click_at(d, win, tab)
        stable(d)


def drawn_env(tmp):
    """The programs' environment: software drawing, and no git set-up of the machine's."""
    env = desktop.environment(tmp)
    env.update(SDL_RENDER_DRIVER="software", HOME=tmp, GIT_CONFIG_GLOBAL="/dev/null", GIT_CONFIG_NOSYSTEM="1")
    return env


@contextlib.contextmanager
def opened(app, env, repo, tmp):
    """The program on a landed project from its start page, the map
    settled: (the drive, the window, a function taking a new screenshot,
    the map's frames)."""
    shots = iter(range(100))
    with desktop.running(app, env) as (_, d, win):
        shoot = lambda: Screen(win, os.path.join(tmp, "shot%d.png" % next(shots)))  # noqa: E731
        desktop.wait_for("the start page's row", lambda: settled(d, "recent-" + repo), 30)
        desktop.open_recent(d, win, repo)
        frames = desktop.wait_for("the map's frames", lambda: desktop.settled_frames(d), 60)
        stable(d)
        yield d, win, shoot, frames


def checks(app, tandrel, runs_script, appdrive, tmp):
    env = drawn_env(tmp)
    repo = build_project(tandrel, appdrive, runs_script, tmp, env)
    with opened(app, env, repo, tmp) as (d, win, shoot, frames):

        # The sidebar: the project's name, the section and the journey, each
        # screen on the Screens tab and the board on the Boards tab.
        shot = shoot()
        sidebar = at(d, "sidebar-box")
        inked(shot, shoot, "the sidebar's project name", find(sidebar or {}, "project-name"))
        for what, name in (("section", SECTION), ("journey", JOURNEY)):
            got = texts_named(sidebar, name)
            inked(shot, shoot, "the sidebar's %s %r" % (what, name), got[0] if got else None)
        # The map's labels, at the fit the project opens with.
        check(sorted(f.get("label") for f in frames) == sorted(SCREENS),
              "the map shows every screen (%r)" % [f.get("label") for f in frames])
        labels_inked(shot, shoot, frames)
        sidebar_tab(d, win, "Screens")
        shot = shoot()
        for name in SCREENS:
            got = texts_named(at(d, "sidebar-box"), name)
            inked(shot, shoot, "the Screens tab's row %r" % name, got[0] if got else None)
        sidebar_tab(d, win, "Boards")
        desktop.poll(lambda: texts_named(at(d, "sidebar-box"), BOARD), 10)
        shot = shoot()
        got = texts_named(at(d, "sidebar-box"), BOARD)
        inked(shot, shoot, "the Boards tab's row %r" % BOARD, got[0] if got else None)
        sidebar_tab(d, win, "Journeys")

        # The inspector's title, for each screen opened with a double click
        # on the fitted map.
        for name in SCREENS:
            palette_run(d, "Zoom to Fit")
            stable(d)
            frame = next((f for f in desktop.map_frames(d) if f.get("label") == name), None)
            if frame is None:
                check(False, "the fitted map shows the screen %r" % name)
                continue
            # Above the middle, where the comment's pin is on the first.
            x, y, w, h = frame["bounds"]
            click_at(d, win, {"bounds": [x, y, w, h / 2]}, count=2)
            title = lambda: texts_named(at(d, "inspector-title-line"), name)  # noqa: E731
            settle(d, title, 15)
            stable(d)
            got = title()
            inked(shoot(), shoot, "the inspector's title %r" % name, got[0] if got else None)

        # The comment's thread, opened from its pin on the first screen.
        palette_run(d, "Zoom to Fit")
        stable(d)
        first = next((f for f in desktop.map_frames(d) if f.get("label") == SCREENS[0]), None)
        thread = lambda: texts_named(at(d, "thread-text"), COMMENT)  # noqa: E731
        check(first is not None and desktop.click_pin(d, win, first["key"], 0.5, 0.5, thread),
              "the comment's pin opens its thread")
        stable(d)
        got = thread()
        inked(shoot(), shoot, "the thread's comment %r" % COMMENT, got[0] if got else None)
        shot = shoot()
        for n in texts_named(main_tree(d), AUTHOR) or [None]:
            inked(shot, shoot, "the thread's author %r" % AUTHOR, n)


def main():
    app, tandrel, runs_script, appdrive = sys.argv[1:5]
    return desktop.scratch_main(check, "tandrel-scripts-", lambda tmp: checks(app, tandrel, runs_script, appdrive, tmp),
                                tools=("xdotool", "import"))


if __name__ == "__main__":
    sys.exit(main())
