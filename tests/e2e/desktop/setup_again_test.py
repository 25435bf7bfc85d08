#!/usr/bin/env python3
"""tandrel-app sets capture up with a scripted agent in its own worktree: the
set-up page's Prepare Brief and Give To…, the brief sheet's Start Agent, and
the agent writing a capture configuration whose script records two runs, so
the test passes with the files left uncommitted in the worktree. Then Capture ›
Set Up Capture… again: the first page comes back and still says where the
set-up is, with Show in Folder, and so do the brief page, Capture… (Ctrl+R)
and Explore New Screens' reason. The person then commits the files in the
worktree and comes back to the window: the brief, the first page and Capture…
say the set-up is on the branch, with Show in Folder; merges the branch into
the project and captures: Set Up Capture… once more tells of no set-up
elsewhere, on the page or the brief, and Capture… captures. Driven through
the real X path.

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
ON_BRANCH = "Capture is set up on the branch %s. Tandrel uses it once it is in this project." % BRANCH


def words_of(d, key):
    return " ".join(texts(at(d, key)))


def scripted_agent(home, tmp):
    """The scripted agent in the editor settings: its one turn writes a
    capture configuration whose script records two new runs of 27 steps at
    the commit captured."""
    make = " && ".join("python3 %s \"$TANDREL_TRACES_DIR\" %s-$$ \"$TANDREL_COMMIT\" 27" % (MAKE_RUN, run)
                       for run in ("r1", "r2"))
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
    if desktop.skipped(("xdotool", "git", "sqlite3")):
        return 77
    with desktop.scratch("tandrel-setup-again-") as tmp:
        env, repo, _ = desktop.repo_env(tmp)
        home = os.path.join(tmp, "home")
        scripted_agent(home, tmp)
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

            committed_checks(d, win, folder)
            merged_checks(d, win, repo, env["TANDREL_DATA_DIR"])
    return check.end()


def committed_checks(d, win, folder):
    """The agent's files committed in its worktree while the person was in
    another program: once the window has the focus again the brief, the first
    page and Capture… say the set-up is on the branch, with Show in Folder."""
    subprocess.run(desktop.GIT + ["add", ".tandrel"], cwd=folder, check=True)
    subprocess.run(desktop.GIT + ["commit", "-qm", "Capture set-up"], cwd=folder, check=True)
    desktop.away_and_back(win)
    check(settle(d, lambda: words_of(d, "setup-elsewhere") == ON_BRANCH, 20),
          "back in the window, the brief says the set-up is on the branch (%r)" % words_of(d, "setup-elsewhere"))
    check(at(d, "setup-elsewhere-folder") is not None, "with Show in Folder")
    if click(d, win, "setup-to-found"):
        check(settle(d, lambda: words_of(d, "setup-title") == "Set up shop", 20),
              "What Tandrel read shows the first page (%r)" % words_of(d, "setup-title"))
        check(settle(d, lambda: words_of(d, "setup-elsewhere") == ON_BRANCH, 20),
              "which says so too (%r)" % words_of(d, "setup-elsewhere"))
        check(at(d, "setup-elsewhere-folder") is not None, "with Show in Folder")
    held, said = desktop.capture_answer(d, ON_BRANCH)
    check(held, "Capture… says the set-up is on the branch (%r)" % said)


def runs_stored(data):
    """The ids of the runs the project's store holds, sorted."""
    got = subprocess.run(["sqlite3", desktop.store_of(data), "SELECT id FROM runs ORDER BY id"], capture_output=True,
                         text=True, timeout=20)
    return got.stdout.split() if got.returncode == 0 else []


def captured(d, win, data):
    """Capture… (Ctrl+R), trusting the project's capture through the capture
    sheet when it asks: whether it stored runs it had not and the Capture
    button tells of a passed capture."""
    before = runs_stored(data)
    keys("ctrl+r")
    approve = desktop.poll(lambda: settled(d, "capture-approve"), 10)
    if approve and approve.get("enabled", True):
        click_at(d, win, approve)
    stored = lambda: [r for r in runs_stored(data) if r not in before]  # noqa: E731
    tip = lambda: (at(d, "capture") or {}).get("tooltip", "")  # noqa: E731
    return settle(d, lambda: len(stored()) == 2 and "Last capture: 54 steps" in tip(), 60)


def merged_checks(d, win, repo, data):
    """The branch merged into the project and captured: Set Up Capture… says
    nothing of a set-up elsewhere, on the first page or the brief, and
    Capture… captures."""
    subprocess.run(desktop.GIT + ["merge", "-q", BRANCH], cwd=repo, check=True)
    check(captured(d, win, data), "Capture… captures the merged set-up and passes (%r)"
          % " ".join(texts(at(d, "capture-error"))))
    check(set_up_capture_from_menu(d, win), "Capture › Set Up Capture… is there after the capture")
    check(settle(d, lambda: words_of(d, "setup-title") == "Set up shop", 20),
          "Set Up Capture… shows the first page (%r)" % words_of(d, "setup-title"))
    check(settle(d, lambda: at(d, "setup-elsewhere") is None, 10),
          "which tells of no set-up elsewhere (%r)" % words_of(d, "setup-elsewhere"))
    if click(d, win, "setup-write-brief"):
        check(settle(d, lambda: at(d, "setup-form") is not None, 20) and at(d, "setup-elsewhere") is None,
              "nor does the brief (%r)" % words_of(d, "setup-elsewhere"))
    check(captured(d, win, data) and at(d, "capture-error") is None,
          "and Capture… captures again (%r)" % " ".join(texts(at(d, "capture-error"))))


if __name__ == "__main__":
    sys.exit(main())
