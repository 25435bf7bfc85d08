#!/usr/bin/env python3
"""tandrel-app under Xvfb with real X input: the set-up brief given to an
agent shows in its run pane as Markdown, as the agent's replies do. Folded,
the prompt shows the words its Markdown draws (no "## " or "```"); opened
by a click, its headings are headings, not lines starting "#". Opened and
folded by clicks, then by Return on the prompt the clicks gave the keys.

Usage: prompt_drawn_test.py PATH/TO/tandrel-app"""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "ui"))
sys.path.insert(0, HERE)
from drive import Checks, click_at, settle, settled  # noqa: E402
import desktop  # noqa: E402
from desktop import at, keys, running, texts, under  # noqa: E402
from capture_test import open_recent  # noqa: E402
from commands_test import palette_run  # noqa: E402
from setup_again_test import scripted_agent  # noqa: E402

check = Checks()
MARKS = re.compile(r"(^|\s)#{1,6} |```")


def prompt(d):
    """The run pane's folded or opened prompt (the first "run-more-" bubble), or None."""
    found = under(at(d, "run") or desktop.main_tree(d), "run-more-")
    return found[0] if found else None


def press_top(d, win, half):
    """A click on the prompt's first line (opened, a long brief reaches past
    the pane) once it holds still, on its start or end half: clicks in turn
    fall apart, each a click of its own, not a double click."""
    x, y, w, _ = desktop.wait_for("the prompt", lambda: settled(d, (prompt(d) or {}).get("key", "run-more-")),
                                  10)["bounds"]
    click_at(d, win, {"bounds": [x + half * w / 2, y, w / 2, 16]})


def main():
    app = sys.argv[1]
    if desktop.skipped(("xdotool",)):
        return 77
    with desktop.scratch("tandrel-prompt-drawn-") as tmp:
        env, repo, _ = desktop.repo_env(tmp)
        home = os.path.join(tmp, "home")
        scripted_agent(home, tmp)
        env["HOME"] = home
        with running(app, env) as (proc, d, win):
            open_recent(d, win, repo)
            palette_run(d, "Map")
            for key in ("setup-write-brief", "setup-give"):
                n = desktop.wait_for(key, lambda: settled(d, key), 30)
                click_at(d, win, n)
            start = desktop.wait_for("Start Agent", lambda: (settled(d, "brief-start") or {}).get("enabled", True)
                                     and settled(d, "brief-start"), 30)
            click_at(d, win, start)
            bubble = desktop.poll(lambda: prompt(d), 60)
            check(bubble is not None, "the run pane shows the brief it was given")
            if not bubble:
                return check.end()
            # By clicks, then by Return on the prompt the clicks left the keys with.
            for turn in ("", ", again"):
                folded = " ".join(texts(desktop.poll(lambda: at(d, "run-folded"), 10) or {}))
                check(folded and not MARKS.search(folded),
                      "folded, the brief shows its words, not its Markdown%s (%r)" % (turn, folded[:160]))
                if turn:
                    keys("Return")
                else:
                    press_top(d, win, 0)
                check(settle(d, lambda: at(d, "run-folded") is None, 10), "the brief opens" + turn)
                shown = texts(prompt(d) or {})
                marked = [t for t in shown if MARKS.search(t)]
                check(len(shown) > 3 and not marked,
                      "opened, it is drawn as Markdown: no text holds its marks%s (%r)" % (turn, marked[:3]))
                if turn:
                    keys("Return")
                else:
                    press_top(d, win, 1)
                check(settle(d, lambda: at(d, "run-folded") is not None, 10), "and folds again" + turn)
    return check.end()


if __name__ == "__main__":
    sys.exit(main())
