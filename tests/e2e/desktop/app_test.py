#!/usr/bin/env python3
"""tandrel-app under Xvfb: its window, a second start handing over its link,
Ctrl+Q and a hang-up quitting with the places saved, and self-check mode with
and without a display. Input goes through the real X path with xdotool.

Usage: app_test.py PATH/TO/tandrel-app   (run by ctest under scripts/with-xvfb)"""
import json
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "ui"))
from drive import Drive, Checks, focused_window, stop  # noqa: E402

check = Checks()


def environment(tmp):
    runtime = os.path.join(tmp, "runtime")
    os.makedirs(runtime, mode=0o700)
    env = dict(os.environ)
    env.update({
        "TANDREL_DATA_DIR": os.path.join(tmp, "data"),
        "TANDREL_CACHE_DIR": os.path.join(tmp, "cache"),
        "XDG_DATA_HOME": os.path.join(tmp, "xdg-data"),
        "XDG_CONFIG_HOME": os.path.join(tmp, "xdg-config"),
        "XDG_CACHE_HOME": os.path.join(tmp, "xdg-cache"),
        "XDG_RUNTIME_DIR": runtime,
        "TANDREL_NO_UPDATES": "1",
        "SDL_RENDER_DRIVER": "software",
        "TANDREL_UI_DRIVE": os.path.join(tmp, "drive", "ui.sock"),
    })
    env.pop("TANDREL_SELFCHECK", None)
    return env


def app_log(env):
    try:
        with open(os.path.join(env["TANDREL_CACHE_DIR"], "logs", "app.log")) as f:
            return f.read()
    except OSError:
        return ""


def wait_for(pred, seconds=20):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if pred():
            return True
        time.sleep(0.1)
    return pred()


def x(*args):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=30).stdout


def start(app, env):
    proc = subprocess.Popen([app], env=env)
    d = Drive(env["TANDREL_UI_DRIVE"], wait=30)
    d.idle()
    wid = focused_window("^Tandrel$")
    return proc, d, wid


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

        # The desktop's own road: xdg-open finds the installed entry for tandrel:// links.
        entry = os.path.join(os.path.dirname(app), "tandrel.desktop")
        if shutil.which("xdg-open") and shutil.which("xdg-mime") and os.path.exists(entry):
            installer = os.path.join(os.path.dirname(__file__), "..", "..", "..", "scripts", "install-desktop-entry")
            subprocess.run([installer, os.path.dirname(os.path.dirname(os.path.dirname(app)))], env=env,
                           capture_output=True, timeout=30)
            subprocess.run(["xdg-open", "tandrel://frame/f2?project=demo"], env=env, capture_output=True, timeout=30)
            check(wait_for(lambda: 'open url "tandrel://frame/f2" (query of 12 bytes)' in app_log(env)),
                  "xdg-open of a tandrel:// link reaches the running program through the desktop entry")

        x("xdotool", "key", "ctrl+q")
        try:
            code = proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            code = None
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


def main():
    app = sys.argv[1]
    if not shutil.which("xdotool") or not os.environ.get("DISPLAY"):
        print("needs xdotool and a display")
        return 77
    tmp = tempfile.mkdtemp(prefix="tandrel-app-")
    try:
        env = environment(tmp)
        window_checks(app, env)
        selfcheck(app, env, tmp)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return check.end()


if __name__ == "__main__":
    sys.exit(main())
