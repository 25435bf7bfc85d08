#!/usr/bin/env python3
"""tandrel-app after a capture whose script failed: Capture › Heal Capture
With Agent… offers the agent the editor's settings hold, and when they are
changed to hold another while the sheet is open, it offers exactly that one,
whose check prepares its question with no refusal; done twice, the settings
changed back and forth, through the real X path.

Usage: heal_agents_test.py PATH/TO/tandrel-app"""
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ui"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drive import Checks, click_at, settle, settled  # noqa: E402
import desktop  # noqa: E402
from desktop import at, keys, running, texts  # noqa: E402
from capture_test import menu_choose, open_recent  # noqa: E402

check = Checks()
CONFIG = {"schema": "tandrel.project-capture/1", "command": ["sh", "-c", "exit 3"]}
AGENTS = {"my-agent": "/bin/true", "other-agent": "/bin/false"}


def words_of(d, key):
    return " ".join(texts(at(d, key)))


def hold_agent(home, name):
    """The editor's settings holding that one agent, written in place."""
    path = os.path.join(home, ".config", "zed", "settings.json")
    with open(path, "w") as f:
        json.dump({"agent_servers": {name: {"command": AGENTS[name], "args": []}}}, f)


def failed_capture(d, win):
    """Capture… approved: the script exits 3 and the capture ends failed."""
    keys("ctrl+r")
    approve = desktop.poll(lambda: settled(d, "capture-approve"), 60)
    check(approve is not None, "Capture… (Ctrl+R) shows the capture sheet")
    if approve is None:
        return False
    click_at(d, win, approve)
    settle(d, lambda: at(d, "capture-cancel-run") is not None, 10)
    desktop.wait_for("the capture's end", lambda: at(d, "capture-cancel-run") is None, 90)
    return True


def offered(d, name):
    """Whether the open sheet offers name alone, its check has prepared its
    question (the command it runs) and nothing is refused."""
    sheet = words_of(d, "capture-agent-sheet")
    return ("Heal capture with %s?" % name in sheet and AGENTS[name] in words_of(d, "capture-agent-runs") and
            at(d, "capture-agent-error") is None and not [o for o in AGENTS if o != name and o in sheet])


def heal_follows(d, win, home, was, now):
    """Heal Capture With Agent… offers the agent the settings hold; the
    settings changed to another while the sheet is open, it offers that one."""
    check(menu_choose(d, win, "Capture", "Heal Capture With Agent…"), "Capture › Heal Capture With Agent… is chosen")
    check(settle(d, lambda: offered(d, was), 20),
          "the sheet offers %s, prepared (%r, %r)" % (was, words_of(d, "capture-agent-sheet"),
                                                      words_of(d, "capture-agent-error")))
    hold_agent(home, now)
    check(settle(d, lambda: offered(d, now), 20),
          "after the settings change it offers %s alone, prepared, nothing refused (%r, %r)"
          % (now, words_of(d, "capture-agent-sheet"), words_of(d, "capture-agent-error")))
    keys("Escape")
    check(settle(d, lambda: at(d, "capture-agent-sheet") is None, 10), "Escape closes the sheet")


def main():
    app = sys.argv[1]
    if desktop.skipped(("xdotool",)):
        return 77
    with desktop.scratch("tandrel-heal-agents-") as tmp:
        env = desktop.environment(tmp)
        env["SDL_RENDER_DRIVER"] = "software"
        os.makedirs(os.path.join(tmp, "shop", ".tandrel"))
        repo, root = desktop.make_repo(tmp, "shop", {".tandrel/capture.json": json.dumps(CONFIG)})
        desktop.remember(env, [(repo, "shop", root)])
        home = os.path.join(tmp, "home")
        desktop.agent_servers(home, {})
        env["HOME"] = home
        hold_agent(home, "my-agent")
        with running(app, env) as (proc, d, win):
            open_recent(d, win, repo)
            if not failed_capture(d, win):
                return check.end()
            heal_follows(d, win, home, "my-agent", "other-agent")
            heal_follows(d, win, home, "other-agent", "my-agent")
    return check.end()


if __name__ == "__main__":
    sys.exit(main())
