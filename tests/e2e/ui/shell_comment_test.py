"""The gallery's shell page in a real window under Xvfb, over a repository
with landed map runs: C, a click on a screen's picture, typed words and
Ctrl+Enter save a comment that the sqlite3 shell reads from the project's
store; its pin opens the thread, whose Copy Link puts the comment's
"tandrel://comment/" link on the X clipboard (read back with xclip).

Usage: shell_comment_test.py PATH/TO/tandrel-gallery PATH/TO/tandrel PATH/TO/make_map_runs.py"""
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
import drive  # noqa: E402
from drive import Drive, Checks, find, frames, root, stop, xdo  # noqa: E402

check = Checks()
TITLE = "Tandrel gallery: shell"


def land(tandrel, runs_script, tmp, env):
    """The shop repository with the map runs' first Android run ingested."""
    repo = os.path.join(tmp, "shop")
    os.makedirs(os.path.join(repo, "src"))
    git = ["git", "-c", "user.name=Test", "-c", "user.email=test@example.com"]
    with open(os.path.join(repo, "src", "a.txt"), "w") as f:
        f.write("one\n")
    subprocess.run(git + ["init", "-q", "."], cwd=repo, check=True)
    subprocess.run(git + ["add", "-A"], cwd=repo, check=True)
    subprocess.run(git + ["commit", "-qm", "first"], cwd=repo, check=True)
    head = subprocess.run(["git", "rev-parse", "HEAD"], cwd=repo, check=True, capture_output=True,
                          text=True).stdout.strip()
    runs = os.path.join(tmp, "runs")
    subprocess.run(["python3", runs_script, runs, head], check=True)
    subprocess.run([tandrel, "ingest", "--project", repo, os.path.join(runs, "and1")], env=env, check=True,
                   stdout=subprocess.DEVNULL, timeout=120)
    return repo


def stored(data):
    """(id, doc) of every comment in the project's store, by the sqlite3 shell."""
    out = []
    for db in glob.glob(os.path.join(data, "projects", "*", "project.db")):
        got = subprocess.run(["sqlite3", "-separator", "\t", db, "SELECT id, doc FROM comments ORDER BY no"],
                             capture_output=True, text=True, timeout=20)
        for line in got.stdout.splitlines():
            if "\t" in line:
                out.append(tuple(line.split("\t", 1)))
    return out


def until(test, wait=20.0):
    deadline = time.monotonic() + wait
    while True:
        got = test()
        if got or time.monotonic() > deadline:
            return got
        time.sleep(0.1)


def clipboard():
    out = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, text=True, timeout=10)
    return out.stdout


def main():
    gallery, tandrel, runs_script = sys.argv[1], sys.argv[2], sys.argv[3]
    for tool in ("sqlite3", "xclip", "xdotool"):
        if not shutil.which(tool):
            print("skipped: no " + tool)
            return 77
    tmp = tempfile.mkdtemp(prefix="tandrel-shell-comment-")
    data = os.path.join(tmp, "data")
    env = dict(os.environ, TANDREL_DATA_DIR=data, TANDREL_CACHE_DIR=os.path.join(tmp, "cache"), HOME=tmp)
    proc = None
    try:
        repo = land(tandrel, runs_script, tmp, env)
        sock = os.path.join(tmp, "drive", "ui.sock")
        proc = subprocess.Popen([gallery, "--page", "shell"],
                                env=dict(env, TANDREL_UI_DRIVE=sock, TANDREL_GALLERY_PROJECT=repo))
        d = Drive(sock, wait=30)
        d.idle()
        win = drive.focused_window(TITLE)
        check(win != "", "the window is found and focused")
        pane = lambda: find(root(d), "pane-map")  # noqa: E731
        check(drive.settle(d, lambda: pane() is not None and len(frames(pane())) > 0, 30),
              "the landed map shows frames")
        got = frames(pane() or {})
        if not got or not win:
            return check.end()
        drive.settle(d, lambda: False, 0.8)  # the first fit and the pictures settle
        b = frames(pane())[0]["bounds"]
        spot = (int(b[0] + b[2] / 2), int(b[1] + b[3] * 0.6))
        xdo("mousemove", "--window", win, spot[0], spot[1])
        d.idle()
        xdo("key", "c")
        d.idle()
        xdo("click", 1)
        composer = lambda: find(root(d), "tandrel-composer-text")  # noqa: E731
        check(drive.settle(d, lambda: composer() is not None, 10), "a click in comment mode opens the composer")
        subprocess.run(["xdotool", "type", "--delay", "15", "Broken button"], check=True, timeout=30)
        check(drive.settle(d, lambda: "Broken button" in str(composer())), "the typed words reach the composer")
        xdo("key", "ctrl+Return")
        check(drive.settle(d, lambda: composer() is None, 10), "Ctrl+Enter closes the composer")
        saved = until(lambda: [c for c in stored(data) if "Broken button" in c[1]])
        check(len(saved) == 1, "the sqlite3 shell reads the one saved comment: %r" % stored(data))
        if len(saved) != 1:
            return check.end()
        cid = saved[0][0]

        # The pin's disc sits on the spot, or off it by its reach up and right
        # on a wide picture; a click on it opens the comment's thread.
        reach = min(12 + 0.06 * b[2], 40.0)
        more = lambda: find(root(d), "thread-more")  # noqa: E731
        for x, y in (spot, (spot[0] + reach, spot[1] - reach), (spot[0] - reach, spot[1] - reach)):
            xdo("mousemove", "--window", win, int(x), int(y))
            d.idle()
            xdo("click", 1)
            if drive.settle(d, lambda: more() is not None, 5):
                break
        check(more() is not None, "a click on the pin opens the thread with its menu")
        if more() is None:
            return check.end()
        drive.click_at(d, win, more())
        check(drive.settle(d, lambda: find(root(d), "Copy Link") is not None, 10), "the thread's menu opens")
        item = find(root(d), "Copy Link")
        if item:
            drive.click_at(d, win, item)
        link = until(lambda: clipboard().strip() if clipboard().startswith("tandrel://") else "", 10)
        check(link == "tandrel://comment/" + cid, "Copy Link puts the comment's link on the X clipboard: %r" % link)
        d.close()
    finally:
        if proc:
            stop(proc)
        shutil.rmtree(tmp, ignore_errors=True)
    return check.end()


if __name__ == "__main__":
    sys.exit(main())
