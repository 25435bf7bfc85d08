#!/usr/bin/env python3
"""tandrel-app sets capture up with a scripted agent in its own worktree: the
set-up page's Prepare Brief and Give To…, the brief sheet's Start Agent, and
the agent writing a capture configuration whose script records two runs, so
the test passes with the files left uncommitted in the worktree. Then Capture ›
Set Up Capture… again: the first page comes back and still says where the
set-up is, with Show in Folder, and so do the brief page, Capture… (Ctrl+R)
and Explore New Screens' reason. Driven through the real X path.

Usage: setup_again_test.py PATH/TO/tandrel-app"""
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "ui"))
sys.path.insert(0, HERE)
from drive import Checks, click_at, settle, settled  # noqa: E402
import desktop  # noqa: E402
from desktop import at, texts, keys, running  # noqa: E402
from capture_test import open_recent  # noqa: E402
from commands_test import menu_row, palette_reason, palette_run  # noqa: E402

check = Checks()
AGENT = os.path.join(HERE, "..", "acp", "scripted_agent.py")
MAKE_RUN = os.path.join(HERE, "..", "..", "..", "src", "app", "testing", "make_run.py")
BRANCH = "tandrel/set-up-capture"
UNCOMMITTED = "Capture is set up in %s, not committed to the branch %s yet. Tandrel uses it once it is in this project."


def words_of(d, key):
    return " ".join(texts(at(d, key)))


def scripted_agent(home, tmp, commit):
    """The scripted agent in the editor settings: its one turn writes a
    capture configuration whose script records two runs of 27 steps."""
    make = " && ".join("python3 %s \"$TANDREL_TRACES_DIR\" %s %s 27" % (MAKE_RUN, run, commit) for run in ("r1", "r2"))
    config = {"schema": "tandrel.project-capture/1", "command": ["sh", "-c", make]}
    script = {"on": {"session/prompt": [[{"write": ".tandrel/capture.json", "text": json.dumps(config)},
                                         {"reply": {"stopReason": "end_turn"}}]]}}
    path = os.path.join(tmp, "agent.json")
    with open(path, "w") as f:
        json.dump(script, f)
    desktop.agent_servers(home, {"scripted": {"type": "custom", "command": sys.executable, "args": [AGENT, path]}})


def worktree_of(repo, branch):
    """The folder of the repository's worktree on that branch, or ""."""
    out = subprocess.run(["git", "worktree", "list", "--porcelain"], cwd=repo, capture_output=True, text=True).stdout
    folder = ""
    for line in out.splitlines():
        if line.startswith("worktree "):
            folder = line[len("worktree "):]
        elif line == "branch refs/heads/" + branch:
            return folder
    return ""


def click(d, win, key, wait=30):
    n = desktop.poll(lambda: settled(d, key), wait)
    check(n is not None, "%s is on show" % key)
    if n is not None:
        click_at(d, win, n)
    return n is not None


def set_up_capture_from_menu(d, win):
    """Capture › Set Up Capture… through the menu strip."""
    top = desktop.poll(lambda: settled(d, "fw-menubar-Capture"), 10)
    if not top:
        return False
    click_at(d, win, top)
    row = desktop.poll(lambda: menu_row(d, "Set Up Capture…"), 5)
    if not row or not row.get("enabled", True):
        keys("Escape")
        return False
    click_at(d, win, row)
    return True


def main():
    app = sys.argv[1]
    if desktop.skipped(("xdotool", "git")):
        return 77
    with desktop.scratch("tandrel-setup-again-") as tmp:
        env, repo, root = desktop.repo_env(tmp)
        home = os.path.join(tmp, "home")
        scripted_agent(home, tmp, root)
        env["HOME"] = home
        with running(app, env) as (proc, d, win):
            open_recent(d, win, repo)
            check(palette_run(d, "Map"), "the palette shows the map pane")
            if not (click(d, win, "setup-write-brief") and click(d, win, "setup-give")):
                return check.end()
            check(settle(d, lambda: words_of(d, "brief-works-where") == "branch " + BRANCH, 30),
                  "the agent is to work in its own worktree (%r)" % words_of(d, "brief-works-where"))
            start_agent = desktop.poll(lambda: (settled(d, "brief-start") or {}).get("enabled", True)
                                       and settled(d, "brief-start"), 30)
            check(start_agent is not None, "Start Agent is offered")
            if not start_agent:
                return check.end()
            click_at(d, win, start_agent)

            # The agent's files pass their test and stay uncommitted in its worktree.
            passed = desktop.poll(lambda: worktree_of(repo, BRANCH) and "Capture passed: 2 runs, 54 steps" in
                                  " ".join(texts(desktop.main_tree(d))), 120)
            check(passed, "the run's pane shows the passed test")
            folder = worktree_of(repo, BRANCH)
            check(folder != "", "the agent worked in a worktree on " + BRANCH)
            status = subprocess.run(["git", "status", "--porcelain"], cwd=folder or repo, capture_output=True,
                                    text=True).stdout
            check(".tandrel/" in status, "its files are uncommitted there (%r)" % status)
            words = UNCOMMITTED % (os.path.join(folder, ".tandrel"), BRANCH)

            # Set capture up again: the first page, and where the set-up is.
            check(set_up_capture_from_menu(d, win), "Capture › Set Up Capture… is there")
            check(settle(d, lambda: words_of(d, "setup-title") == "Set up shop", 20),
                  "Set Up Capture… goes back to the first page (%r)" % words_of(d, "setup-title"))
            check(settle(d, lambda: words_of(d, "setup-elsewhere") == words, 30),
                  "which says where the passed set-up is (%r)" % words_of(d, "setup-elsewhere"))
            check(settle(d, lambda: at(d, "setup-elsewhere-folder") is not None, 10),
                  "with Show in Folder")
            if click(d, win, "setup-write-brief"):
                check(settle(d, lambda: words_of(d, "setup-elsewhere") == words, 20),
                      "and so does the brief (%r)" % words_of(d, "setup-elsewhere"))

            held, said = desktop.capture_answer(d, words)
            check(held, "Capture… says where the set-up is, not that there is none (%r)" % said)

            off, why = palette_reason(d, "Explore New Screens With Agent…")
            check(off and words in why, "Explore New Screens is off for that reason (%r, %r)" % (off, why))

            # The Capture menu gives the same reason under its row, wrapped, not as wide as the window.
            top = desktop.poll(lambda: settled(d, "fw-menubar-Capture"), 10)
            if top:
                click_at(d, win, top)
                row = desktop.poll(lambda: menu_row(d, "Explore New Screens With Agent…"), 5) or {}
                menu = at(d, "fw-menubar-menu-Capture") or {}
                check(words in " ".join(texts(row)), "the Capture menu's row says why (%r)" % texts(row))
                width = (menu.get("bounds") or [0, 0, 0, 0])[2]
                check(0 < width < 560, "and the menu stays narrow (%r)" % width)
                keys("Escape")
    return check.end()


if __name__ == "__main__":
    sys.exit(main())
