#!/usr/bin/env python3
"""tandrel-app under Xvfb: its window, a second start handing over its link,
Ctrl+Q and a hang-up quitting with the places saved, the bundled demo opened
from the start page (its map, a frame's inspector, the Tasks pane from the
palette's split, a frame link, the panes kept for the next start), and self-check
mode with and without a display. Input goes through the real X path with xdotool.

Usage: app_test.py PATH/TO/tandrel-app   (run by ctest under scripts/with-xvfb)"""
import json
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "ui"))
sys.path.insert(0, os.path.dirname(__file__))
from drive import Checks, click_at, find, node, settle, settled, stop, stored_panes, uniform, window_name, \
    xdo  # noqa: E402
import desktop  # noqa: E402
from desktop import start, texts  # noqa: E402

check = Checks()


def app_log(env):
    try:
        with open(os.path.join(env["TANDREL_CACHE_DIR"], "logs", "app.log")) as f:
            return f.read()
    except OSError:
        return ""


def wait_for(pred, seconds=20):
    return bool(desktop.poll(pred, seconds))


def x(*args):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=30).stdout


def quit_by_keys(proc):
    """Ctrl+Q through the X server; the program's exit status, None if it stays."""
    xdo("key", "ctrl+q")
    try:
        return proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        return None


def window_checks(app, env):
    proc, d, wid = start(app, env)
    try:
        check(wid != "", "xdotool finds the window titled Tandrel")
        info = x("xwininfo", "-id", wid)
        check("Width: 900" in info and "Height: 600" in info, "the start page's window is 900 x 600")
        hints = x("xprop", "-id", wid, "WM_NORMAL_HINTS")
        check("minimum size: 720 by 600" in hints, "its least size is 720 x 600 (%s)" % hints.strip())
        first = app_log(env).split("\n")[0]
        check(re.fullmatch(r"\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{6} start pid=%d" % proc.pid, first) is not None,
              "app.log's first line is the start line (%r)" % first)

        # A second start hands its link to the first and ends.
        second = subprocess.run([app, "tandrel://frame/f1?project=secret"], env=env, timeout=30)
        check(second.returncode == 0, "a second start with a link exits 0")
        logged = wait_for(lambda: 'open url "tandrel://frame/f1" (query of 14 bytes)' in app_log(env))
        check(logged, "the running program logs the handed link without its query")
        check("secret" not in app_log(env), "the query never reaches app.log")

        # A link the running program can't take ends the second start with its
        # reason and a failing status; no second program opens beside the first.
        windows = len(x("xdotool", "search", "--name", "^Tandrel$").split())
        for name, link in (("a link of 9,000 x's", "tandrel://frame/%s?project=%s" % ("x" * 9000, "a" * 40)),
                           ("a link holding a line break", "tandrel://frame/f1\n?project=%s" % ("a" * 40))):
            try:
                refused = subprocess.run([app, link], env=env, capture_output=True, text=True, timeout=30)
                code, said = refused.returncode, refused.stderr
            except subprocess.TimeoutExpired as e:
                code, said = None, e.stderr or ""
            check(code not in (None, 0), "a second start with %s exits non-zero (%r)" % (name, code))
            check("instance: couldn't hand the links to the running program: a link is not one line of at most 8 KiB"
                  in str(said), "it says why (%r)" % str(said)[-300:])
        check(proc.poll() is None and len(x("xdotool", "search", "--name", "^Tandrel$").split()) == windows,
              "the first program still runs, alone")
        upper = subprocess.run([app, "TANDREL://frame/f3?project=upper"], env=env, timeout=30)
        check(upper.returncode == 0, "a second start with a TANDREL:// link hands it over (%r)" % upper.returncode)
        check(wait_for(lambda: 'open url "tandrel://frame/f3" (query of 13 bytes)' in app_log(env)),
              "the running program follows a TANDREL:// link as tandrel://")

        # The desktop's own road: xdg-open finds the installed entry for tandrel:// links.
        entry = os.path.join(os.path.dirname(app), "tandrel.desktop")
        if shutil.which("xdg-open") and shutil.which("xdg-mime") and os.path.exists(entry):
            installer = os.path.join(os.path.dirname(__file__), "..", "..", "..", "scripts", "install-desktop-entry")
            subprocess.run([installer, os.path.dirname(os.path.dirname(os.path.dirname(app)))], env=env,
                           capture_output=True, timeout=30)
            subprocess.run(["xdg-open", "tandrel://frame/f2?project=demo"], env=env, capture_output=True, timeout=30)
            check(wait_for(lambda: 'open url "tandrel://frame/f2" (query of 12 bytes)' in app_log(env)),
                  "xdg-open of a tandrel:// link reaches the running program through the desktop entry")

        code = quit_by_keys(proc)
        check(code == 0, "Ctrl+Q quits with status 0 (%r)" % code)
        d.close()
    finally:
        stop(proc)
    path = os.path.join(env["TANDREL_DATA_DIR"], "window-state.json")
    try:
        text = open(path).read()
        mode = stat.S_IMODE(os.stat(path).st_mode)
        places = json.loads(text)
    except (OSError, ValueError) as e:
        text, mode, places = "", 0, {}
        print("window-state.json: %s" % e)
    check("start" in places and places["start"].get("width") == 900, "window-state.json holds the start page's place")
    check(mode == 0o600, "window-state.json has mode 600 (%o)" % mode)
    check(text != "" and not text.endswith("\n"), "window-state.json has no final line break")

    # A hang-up quits the same way.
    proc, d, wid = start(app, env)
    os.remove(path)
    proc.send_signal(signal.SIGHUP)
    try:
        code = proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        code = None
        stop(proc)
    d.close()
    check(code == 0, "kill -HUP quits with status 0 (%r)" % code)
    check(os.path.exists(path), "the places are saved on a hang-up")


def demo_ids(app):
    """The bundled demo's project key and its last stored frame's id."""
    resources = os.path.join(os.path.dirname(app), "resources", "demo")
    with open(os.path.join(resources, "demo.json")) as f:
        key = json.load(f)["id"]
    frame = subprocess.run(["sqlite3", os.path.join(resources, "data", "project.db"),
                            "select id from frames order by no desc limit 1"], capture_output=True, text=True,
                           timeout=30).stdout.strip()
    return key, frame


def selected_frames(d):
    return [f["key"] for f in desktop.map_frames(d) if f.get("value") == "Selected"]


def demo_checks(app, env, tmp):
    key, last = demo_ids(app)
    proc, d, wid = start(app, env)
    try:
        for way in ("open-project", "explore-demo", "join-session"):
            check(settle(d, lambda: node(d, way) is not None, 10), "the start page offers " + way)
        try:
            shown = desktop.open_demo(d, wid)
        except desktop.NotInTime as e:
            print(e)
            shown = []
        check(window_name(wid) not in ("", "Tandrel"), "the window takes the demo's name (%r)" % window_name(wid))
        check(len(shown) > 0, "the map pane shows the demo's frames")
        shot = os.path.join(tmp, "map.png")
        subprocess.run(["import", "-window", wid, shot], timeout=60)
        canvas = find(node(d, "pane-map") or {}, "tandrel-canvas")
        check(canvas is not None and not uniform(shot, canvas["bounds"]), "the map's picture is not one flat colour")
        if shown:
            settle(d, lambda: False, 0.8)  # the first fit settles
            first = find(node(d, "pane-map") or {}, shown[0]["key"]) or shown[0]
            click_at(d, wid, first, count=2)
            header = lambda: node(d, "inspector-header") or {}  # noqa: E731
            check(settle(d, lambda: any(" · " in w and " of " in w for w in texts(header())), 10),
                  "a frame's double click shows the inspector with its journey and step: %r" % texts(header()))
        # A frame link handed over by a second start selects that frame (one
        # the map shows: a screen captured twice shows one of its frames).
        if shown:
            last = shown[-1]["key"]
        before = selected_frames(d)
        subprocess.run([app, "tandrel://frame/%s?project=%s" % (last, key)], env=env, timeout=30)
        check(settle(d, lambda: len(selected_frames(d)) == 1 and selected_frames(d) != before, 20),
              "a frame link selects its frame (%r, was %r)" % (selected_frames(d), before))
        check(wait_for(lambda: 'open url "tandrel://frame/%s" (query of %d bytes)' % (last, len(key) + 8)
                       in app_log(env)), "the frame link is logged without its query")

        # The demo offers no Tasks pane ("Unavailable in demo"): the palette splits the map instead.
        xdo("key", "--window", wid, "ctrl+shift+p")
        d.idle()
        xdo("type", "--window", wid, "--delay", "20", "Split Down")
        d.idle()
        xdo("key", "--window", wid, "Return")
        check(settle(d, lambda: node(d, "pane-p1") is not None, 10),
              "Ctrl+Shift+P, Split Down and Return add a map pane")

        code = quit_by_keys(proc)
        check(code == 0, "Ctrl+Q quits the open demo with status 0 (%r)" % code)
        d.close()
    finally:
        stop(proc)
    try:
        places = json.load(open(os.path.join(env["TANDREL_DATA_DIR"], "window-state.json")))
    except (OSError, ValueError):
        places = {}
    check("start" in places and "main" in places, "window-state.json holds the start and main places (%r)" % places)
    check('"p1"' in (stored_panes(env["TANDREL_DATA_DIR"]) or ""), "the demo's app.json keeps the new pane")

    # The next start opens the demo with the same panes.
    proc, d, wid = start(app, env)
    try:
        try:
            desktop.open_demo(d, wid)
        except desktop.NotInTime as e:
            print(e)
        check(settle(d, lambda: node(d, "pane-p1") is not None, 10), "after a restart the demo shows the new pane again")
        d.close()
    finally:
        stop(proc)


def selfcheck(app, env, tmp):
    report = os.path.join(tmp, "report.json")
    quiet = dict(env, TANDREL_SELFCHECK=report)
    quiet.pop("DISPLAY", None)
    ran = subprocess.run([app], env=quiet, timeout=120)
    check(ran.returncode == 0, "self-check without a display exits 0 (%d)" % ran.returncode)
    try:
        text = open(report).read()
        r = json.loads(text)
    except (OSError, ValueError) as e:
        text, r = "", {}
        print("report: %s" % e)
    check(text.endswith("}\n"), "the report ends with one line break")
    check(r.get("ok") is True, "the report is ok (%s)" % text[:400])
    helper = r.get("helper", {})
    check(helper.get("exit") == 2 and "usage: tandrel" in helper.get("output", ""),
          "the helper ran and printed its usage with status 2")
    check(r.get("sqlite", {}).get("journalMode") == "wal", "the SQLite engine gives write-ahead logging")
    parser = r.get("parser", {})
    check("error" not in parser and parser.get("path", "").endswith("resources/bin/libtandrel-ts.so")
          and parser.get("version", "").startswith("tandrel-ts "),
          "the parsing library beside the helper loads (%r)" % parser)

    # Under the display: nothing shows while it checks.
    shown = dict(env, TANDREL_SELFCHECK=os.path.join(tmp, "shown.json"))
    shown.pop("TANDREL_UI_DRIVE", None)
    proc = subprocess.Popen([app], env=shown)
    visible = False
    while proc.poll() is None:
        if x("xdotool", "search", "--onlyvisible", "--name", "Tandrel").strip():
            visible = True
        time.sleep(0.05)
    check(proc.returncode == 0 and not visible, "self-check under a display shows no window")

    # A copy of the program with no resources beside it.
    alone = os.path.join(tmp, "alone")
    os.makedirs(alone)
    shutil.copy(app, os.path.join(alone, "tandrel-app"))
    report2 = os.path.join(tmp, "alone.json")
    ran = subprocess.run([os.path.join(alone, "tandrel-app")], env=dict(quiet, TANDREL_SELFCHECK=report2), timeout=120)
    try:
        r2 = json.load(open(report2))
    except (OSError, ValueError):
        r2 = {}
    check(ran.returncode == 0 and r2.get("ok") is False and r2.get("helper", {}).get("error", "") != "",
          "without a resources folder the report is not ok and says why")

    missing = dict(quiet, TANDREL_SELFCHECK=os.path.join(tmp, "missing", "r.json"))
    ran = subprocess.run([app], env=missing, timeout=120)
    check(ran.returncode == 1, "a report that cannot be written exits 1 (%d)" % ran.returncode)


def damaged_store_checks(app, env, tmp):
    """A recent project whose store is damaged opens to plain words and a
    Start Afresh that keeps the damaged file and opens the folder."""
    repo = os.path.join(tmp, "shop")
    os.makedirs(repo)
    git = ["git", "-C", repo, "-c", "user.name=T", "-c", "user.email=t@example.com"]
    subprocess.run(git + ["init", "-q"], check=True, timeout=30)
    with open(os.path.join(repo, "a.txt"), "w") as f:
        f.write("one\n")
    subprocess.run(git + ["add", "-A"], check=True, timeout=30)
    subprocess.run(git + ["commit", "-qm", "first"], check=True, timeout=30)
    root = subprocess.run(git + ["rev-list", "--max-parents=0", "HEAD"], capture_output=True, text=True,
                          timeout=30).stdout.strip()
    folder = os.path.join(env["TANDREL_DATA_DIR"], "projects", root)
    os.makedirs(folder, exist_ok=True)
    db = os.path.join(folder, "project.db")
    with open(db, "w") as f:
        f.write("this is no database")
    # Five more recent projects below it fill the 900 x 600 page: the failed
    # open's words and Start Afresh must still come into view to be clicked.
    others = []
    for i in range(5):
        other = os.path.join(tmp, "other%d" % i)
        os.makedirs(other, exist_ok=True)
        others.append({"path": other, "name": "other%d" % i, "rootCommit": "%040d" % i,
                       "openedAt": "2026-01-01T03:04:05Z"})
    with open(os.path.join(env["TANDREL_DATA_DIR"], "recents.json"), "w") as f:
        json.dump([{"path": repo, "name": "shop", "rootCommit": root, "openedAt": "2026-01-02T03:04:05Z"}] + others, f)
    proc, d, wid = start(app, env)
    try:
        recent = desktop.poll(lambda: settled(d, "recent-" + repo), 30)
        check(recent is not None, "the start page lists the recent project")
        if recent is None:
            return
        click_at(d, wid, recent)
        said = lambda: "".join(texts(node(d, "open-error") or {}))  # noqa: E731
        check(settle(d, lambda: said() == "Tandrel's data for shop is damaged.", 30),
              "the damaged store is said in plain words (%r)" % said())
        with open(db) as f:
            check(f.read() == "this is no database", "the damaged file is left as it was")
        afresh = desktop.poll(lambda: settled(d, "open-error-afresh"), 20)
        check(afresh is not None, "the notice offers Start Afresh")
        if afresh is None:
            return
        click_at(d, wid, find(afresh, "open-error-afresh") or afresh)
        check(desktop.poll(lambda: window_name(wid) not in ("", "Tandrel"), 40),
              "Start Afresh opens the project (%r)" % window_name(wid))
        kept = [n for n in os.listdir(folder) if n.startswith("project.db.damaged-")]
        check(len(kept) == 1, "the damaged file is kept beside the new store (%r)" % kept)
    finally:
        stop(proc)


def main():
    app = sys.argv[1]
    if desktop.skipped(("xdotool",)):
        return 77
    with desktop.scratch("tandrel-app-") as tmp:
        env = desktop.environment(tmp)
        env["SDL_RENDER_DRIVER"] = "software"
        window_checks(app, env)
        demo_checks(app, dict(env), tmp)
        damaged = desktop.environment(os.path.join(tmp, "damaged"))
        damaged["SDL_RENDER_DRIVER"] = "software"
        damaged_store_checks(app, damaged, os.path.join(tmp, "damaged"))
        selfcheck(app, env, tmp)
    return check.end()


if __name__ == "__main__":
    sys.exit(main())
