#!/usr/bin/env python3
"""tandrel-app under Xvfb over a project of one 25,000-step journey, opened from
the start page with the real pointer: the window keeps answering its driver
while the map opens and settles, its map shows frames and its header counts
the cut journey's screens, and it keeps answering while a 7-step run is
ingested into the open project, whose journeys then show, the header counting
the journey left off. How soon it answers is the benchmark's figure (bench/shell_big_project),
not this test's.

Usage: big_map_test.py PATH/TO/tandrel-app PATH/TO/tandrel PATH/TO/make_map_runs.py"""
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ui"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drive import Checks, click_at, find  # noqa: E402
import desktop  # noqa: E402

check = Checks()
STEPS = 25000


def header_words(d):
    """The texts of the map's header."""
    return desktop.texts(find(desktop.main_tree(d), "canvas-header") or {})


def answers_while(d, busy, seconds):
    """Idle asked of the driver again and again for the seconds or while busy()
    holds; how many times it answered (the driver fails a call it does not
    answer in 20 s)."""
    answered = 0
    end = time.monotonic() + seconds
    while time.monotonic() < end or busy():
        d.idle()
        answered += 1
        time.sleep(0.05)
    return answered


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    app, tandrel, runs_script = sys.argv[1:]
    with desktop.scratch("tandrel-big-map-") as tmp:
        env = desktop.environment(tmp)
        repo, head = desktop.make_repo(tmp, "big")
        subprocess.run(["python3", runs_script, os.path.join(tmp, "runs"), head, "many", str(STEPS)], check=True)
        subprocess.run([tandrel, "ingest", "--project", repo, os.path.join(tmp, "runs", "many")], env=env,
                       check=True, stdout=subprocess.DEVNULL, timeout=300)
        subprocess.run(["python3", runs_script, os.path.join(tmp, "shop"), head], check=True)
        desktop.remember(env, [(repo, "big", head)])
        with desktop.running(app, env) as (proc, d, win):
            key = "recent-" + repo
            row = desktop.wait_for("the start page's row of the big project", lambda: desktop.settled(d, key), 30)
            click_at(d, win, row)
            answered = answers_while(d, lambda: not desktop.map_frames(d), 10)
            check(answered > 0, "the window answers while the map opens")
            frames = desktop.wait_for("the big project's map", lambda: desktop.settled_frames(d), 120)
            check(len(frames) > 0, "the map shows frames of the long journey")
            # The header says at the opening zoom what the budget cut, in the cut journey's own words.
            cut = desktop.poll(lambda: [w for w in header_words(d) if re.fullmatch(r"[\d,]+ of 25,000 screens", w)], 30)
            check(bool(cut), "the header counts the cut journey's screens (%r)" % header_words(d))

            ingest = subprocess.Popen([tandrel, "ingest", "--project", repo, os.path.join(tmp, "shop", "and1")],
                                      env=env, stdout=subprocess.DEVNULL)
            answered = answers_while(d, lambda: ingest.poll() is None, 3)
            check(ingest.wait(timeout=300) == 0, "the 7-step run lands")
            check(answered > 0, "the window answers while a run lands")
            # The budget leaves the shop's journeys off the map, and so off the
            # sidebar's tree; the filter still finds them in the open project.
            desktop.keys("ctrl+f")
            d.idle()
            desktop.typed("Checkout")
            shown = desktop.poll(lambda: {"Checkout", "Pay"} <= set(desktop.texts(desktop.main_tree(d))), 60)
            check(shown, "the filter finds the landed run's journey in the open project")
            desktop.keys("Escape")
            # The shop's journeys now come after the cut one, left off: the header says how many.
            left = desktop.poll(lambda: [w for w in header_words(d) if re.fullmatch(
                r"[\d,]+ of [\d,]+ screens · [\d,]+ journeys? left off", w)], 30)
            check(bool(left), "the header counts the journey left off (%r)" % header_words(d))
            d.idle()
    return check.end()


if __name__ == "__main__":
    sys.exit(main())
