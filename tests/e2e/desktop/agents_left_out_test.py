#!/usr/bin/env python3
"""tandrel-app with two agents in the editor settings whose names are no plain
id and one whose command is nowhere: the set-up page's Agent row counts the two
as left out, with why, never calls the third ready, and its Add Agent… opens
the sheet, which counts them too. Driven through the real X path.

Usage: agents_left_out_test.py PATH/TO/tandrel-app"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ui"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drive import Checks, click_at, settle, settled  # noqa: E402
import desktop  # noqa: E402
from desktop import at, running, texts  # noqa: E402
from capture_test import open_recent  # noqa: E402
from commands_test import palette_run  # noqa: E402

check = Checks()
WHY = ("its name isn't a plain id (1 to 64 lower-case letters, digits, dots, underscores or hyphens, "
       "starting with a letter or digit)")


def words_of(d, key):
    return " ".join(texts(at(d, key)))


def main():
    app = sys.argv[1]
    if desktop.skipped(("xdotool",)):
        return 77
    with desktop.scratch("tandrel-agents-left-out-") as tmp:
        env, repo, _ = desktop.repo_env(tmp)
        home = os.path.join(tmp, "home")
        desktop.agent_servers(home, {"MyAgent": {"command": "a"}, "my agent": {"command": "b"},
                                     "gone": {"command": "no-such-agent-program"}})
        env["HOME"] = home
        with running(app, env) as (proc, d, win):
            open_recent(d, win, repo)
            check(palette_run(d, "Map"), "the palette shows the map pane")
            want = "None configured · 2 left out"
            check(settle(d, lambda: words_of(d, "setup-fact-Agent-value") == want, 30),
                  "the set-up page's Agent row counts the agents left out and calls none ready (%r)" % words_of(d, "setup-fact-Agent-value"))
            tip = (at(d, "setup-fact-Agent-value") or {}).get("tooltip", "")
            check(tip == "MyAgent: %s\nmy agent: %s" % (WHY, WHY), "and says why (%r)" % tip)

            pill = desktop.poll(lambda: settled(d, "setup-add-agent"), 20)
            check(pill is not None, "the Agent row offers Add Agent…")
            if pill is None:
                return check.end()
            click_at(d, win, pill)
            want = "2 configured agents were left out"
            check(settle(d, lambda: words_of(d, "add-agent-left-out") == want, 30),
                  "Add Agent… counts them (%r)" % words_of(d, "add-agent-left-out"))
            tip = (at(d, "add-agent-left-out") or {}).get("tooltip", "")
            check(tip == "MyAgent: %s\nmy agent: %s" % (WHY, WHY), "and says why there too (%r)" % tip)
    return check.end()


if __name__ == "__main__":
    sys.exit(main())
