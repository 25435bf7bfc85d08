#!/usr/bin/env python3
"""tandrel-app with a capture set-up that passed in the agent's worktree
and is not in the project yet: its files committed on the branch
tandrel/set-up-capture, or (with the argument "uncommitted") left
uncommitted in the worktree folder. The set-up page says where the set-up
really is and when it is used (with Show in Folder for the worktree's files), Capture…
answers the same rather than that there is no set-up, and the palette's
Explore New Screens With Agent… is off for that reason. Once the branch is
merged outside the program, the page no longer says so. Driven through
the real X path.

Usage: setup_branch_test.py PATH/TO/tandrel-app [uncommitted]"""
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ui"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drive import Checks, settle  # noqa: E402
import desktop  # noqa: E402
from desktop import at, texts, keys, typed, running  # noqa: E402
from capture_test import open_recent  # noqa: E402
from commands_test import palette_row  # noqa: E402

check = Checks()
BRANCH = "tandrel/set-up-capture"
ON_BRANCH = "Capture is set up on the branch %s. Tandrel uses it once it is in this project." % BRANCH
UNCOMMITTED = "Capture is set up in %s, not committed to the branch %s yet. Tandrel uses it once it is in this project."
CONFIG = '{"schema": "tandrel.project-capture/1", "command": ["true"]}'


def agent_worktree(repo, worktree, commit):
    """The agent's worktree on its branch, holding the capture files, committed there or not."""
    subprocess.run(["git", "worktree", "add", "-q", "-b", BRANCH, worktree], cwd=repo, check=True)
    os.makedirs(os.path.join(worktree, ".tandrel"))
    with open(os.path.join(worktree, ".tandrel", "capture.json"), "w") as f:
        f.write(CONFIG)
    if commit:
        subprocess.run(["git", "add", ".tandrel"], cwd=worktree, check=True)
        subprocess.run(["git", "-c", "user.name=agent", "-c", "user.email=agent@example.com", "commit", "-qm",
                        "capture set-up"], cwd=worktree, check=True)


def seed_setup(data, root, worktree):
    """The project's app.json as a set-up run in a worktree leaves it once its test passed."""
    folder = os.path.join(data, "projects", root)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "app.json"), "w") as f:
        json.dump({"setup": {"step": "ready", "agent": "Claude Code", "folder": worktree, "branch": BRANCH,
                             "check": {"passed": True, "journeys": 1, "walked": 1, "states": 3}}}, f)


def words_of(d, key):
    return " ".join(texts(at(d, key)))


def main():
    app = sys.argv[1]
    uncommitted = len(sys.argv) > 2 and sys.argv[2] == "uncommitted"
    if desktop.skipped(("xdotool",)):
        return 77
    with desktop.scratch("tandrel-setup-branch-") as tmp:
        env, repo, root = desktop.repo_env(tmp)
        worktree = os.path.join(tmp, "worktrees", "set-up")
        agent_worktree(repo, worktree, not uncommitted)
        WORDS = UNCOMMITTED % (os.path.join(worktree, ".tandrel"), BRANCH) if uncommitted else ON_BRANCH
        seed_setup(env["TANDREL_DATA_DIR"], root, worktree)
        with running(app, env) as (proc, d, win):
            open_recent(d, win, repo)
            check(settle(d, lambda: WORDS in words_of(d, "setup-elsewhere"), 30),
                  "the set-up page says where the set-up is (%r)" % words_of(d, "setup-elsewhere"))
            check("Capture is ready" in words_of(d, "setup-title"),
                  "beside its passed test (%r)" % words_of(d, "setup-title"))
            check(at(d, "setup-elsewhere-folder") is not None,
                  "with Show in Folder for the files in the worktree, committed there or not")

            held, said = desktop.capture_answer(d, WORDS)
            check(held, "Capture… says where the set-up is, not that there is none (%r)" % said)

            title = "Explore New Screens With Agent…"
            keys("ctrl+shift+p")
            settle(d, lambda: at(d, "palette-query") is not None, 10)
            typed("Explore New Screens")
            settle(d, lambda: palette_row(at(d, "palette-list"), title) is not None, 10)
            row = palette_row(at(d, "palette-list"), title) or {}
            why = row.get("reason") or " ".join(texts(row))
            check(row.get("enabled", True) is False and WORDS in why,
                  "the palette's Explore New Screens is off for that reason (%r, %r)" % (row.get("enabled"), why))
            keys("Escape")
            if not uncommitted:
                # The branch merged by hand outside the program: the project
                # captures with it now, and the page follows the commit.
                subprocess.run(["git", "-c", "user.name=person", "-c", "user.email=person@example.com", "merge",
                                "-q", "--no-ff", "-m", "merge the capture set-up", BRANCH], cwd=repo, check=True)
                check(settle(d, lambda: at(d, "setup-elsewhere") is None, 30),
                      "once merged outside the program, the page no longer says the set-up is on its branch (%r)" %
                      words_of(d, "setup-elsewhere"))
    return check.end()


if __name__ == "__main__":
    sys.exit(main())
