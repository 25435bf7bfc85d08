#!/usr/bin/env python3
"""tandrel-app's capture set-up under Xvfb, driven through the real X path.
The project captures through a core the person added to the data folder's
cores (the test cores' mirror core, which walks by hand and asks for a
secret during a capture). Record by Hand… shows the walk question, with
Trust and Start before any trust; once trusted its Start walks, with the
device's picture and a tap on it recorded, Stop ends the walk and Record
Again asks anew. The capture set-up offers Record by hand among what a
capture covers and starts a walk from it. A core's question during a
capture shows the ask sheet: Continue hands the typed value to the core,
Stop Capture and dismissing the sheet decline. With "refused-picture", the
core's first picture is too big: the walk's panel says so and stops asking.
With "kept-log", a passing capture's Capture Log pane, kept over a restart
and over closing the project, says no capture has run since it opened.

Usage: capture_test.py PATH/TO/tandrel-app [refused-picture | kept-log]"""
import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ui"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drive import Checks, click_at, find, settle, settled, stop, xdo  # noqa: E402
import desktop  # noqa: E402
from desktop import at, texts, keys, typed, running  # noqa: E402

check = Checks()

# The core's walks: a whole-app capture on the emulator, and the walks by
# hand the model adds for its mirror targets. Every capture job asks for a
# secret first and lands one run.
SCENARIO = {
    "capabilities": ["detect", "capture", "mirror/frame", "mirror/input"],
    "detect": {
        "stack": "mirror",
        "targets": [
            {"id": "emulator", "name": "Emulator", "platform": "android", "kind": "emulator"},
            {"id": "android-mirror", "name": "Android emulator", "platform": "android", "kind": "mirror"},
        ],
        "walks": [
            {"id": "home", "name": "Whole app", "intent": "Every screen", "targets": ["emulator"],
             "default": True, "whole": True, "platforms": ["android"]},
        ],
    },
    "jobOptions": {"askSecret": "Test account password", "runs": 1},
    "mirror": {},
}


def core_calls(log, method):
    """The params of every call of the method the core logged."""
    out = []
    try:
        with open(log) as f:
            for line in f:
                try:
                    c = json.loads(line)
                except ValueError:
                    continue
                if c.get("method") == method:
                    out.append(c.get("params"))
    except OSError:
        pass
    return out


def click_key(d, win, key, wait=20):
    """Clicks the element once it holds its place; False when it never shows."""
    n = desktop.poll(lambda: settled(d, key), wait)
    if not n:
        return False
    click_at(d, win, n)
    return True


def open_recent(d, win, repo):
    for _ in range(3):
        card = desktop.wait_for("the recent project's card", lambda: settled(d, "recent-" + repo), 30)
        click_at(d, win, card)
        if desktop.poll(lambda: at(d, "recent-" + repo) is None, 20):
            break
    desktop.wait_for("the project's window", lambda: at(d, "recent-" + repo) is None, 30)


def mirror_words(d):
    return " ".join(texts(at(d, "mirror-panel")))


def label_of(d, key):
    n = at(d, key) or {}
    return n.get("label", "")


def question_checks(d, win):
    """Record by Hand… before any trust: the walk question names the build,
    what the machine lacks, What runs, and Trust and Start; Cancel closes."""
    keys("ctrl+shift+r")
    check(settle(d, lambda: at(d, "mirror-line") is not None, 30),
          "Record by Hand… shows the walk question (%r)" % mirror_words(d))
    line = " ".join(texts(at(d, "mirror-line")))
    check(line.startswith("Builds ") and "on a temporary emulator" in line, "its build line (%r)" % line)
    check(at(d, "mirror-what-runs") is not None, "its What runs disclosure")
    start = at(d, "mirror-start") or {}
    check(start.get("label") == "Trust and start recording by hand" and "Trust and Start" in texts(start),
          "before trust the start reads Trust and Start (%r, %r)" % (start.get("label"), texts(start)))
    check(at(d, "mirror-close") is None, "while the question shows the header has no Close")
    check(click_key(d, win, "mirror-cancel") and settle(d, lambda: at(d, "mirror-panel") is None, 10),
          "Cancel closes the panel")


def ask_checks(d, win, log):
    """A core's question during a capture: the ask sheet shows, and Continue,
    Stop Capture and closing the sheet each reach the core."""
    def capture_ends():
        return desktop.wait_for("the capture's end", lambda: at(d, "capture-cancel-run") is None, 60)

    def asked():
        """Capture… (Ctrl+R) until the core's question shows: a capture that
        needs approval opens the capture sheet, whose Trust and Capture is
        pressed; while the project is still being looked at the sheet says
        so, and is closed to try again."""
        deadline = time.monotonic() + 90
        while time.monotonic() < deadline:
            keys("ctrl+r")
            got = desktop.poll(lambda: at(d, "ask-value") is not None or settled(d, "capture-approve")
                               or at(d, "capture-cancel") is not None, 30)
            if at(d, "ask-value") is not None:
                return True
            approve = settled(d, "capture-approve")
            if approve and approve.get("enabled", True):
                click_at(d, win, approve)
                if settle(d, lambda: at(d, "ask-value") is not None, 30):
                    return True
            elif got and at(d, "capture-cancel") is not None:
                click_key(d, win, "capture-cancel")
                settle(d, lambda: at(d, "capture-sheet") is None, 10)
        return False

    check(asked(), "the first capture, trusted through the capture sheet, asks: the ask sheet shows")
    prompt = " ".join(texts(at(d, "ask-prompt")))
    check(prompt == "Test account password", "the sheet shows the core's prompt (%r)" % prompt)
    answer = at(d, "ask-answer") or {}
    check(answer.get("enabled", True) is False, "Continue waits for a value")
    typed("hunter2")
    check(settle(d, lambda: (at(d, "ask-answer") or {}).get("enabled", True), 10), "a typed value enables Continue")
    check(click_key(d, win, "ask-answer") and settle(d, lambda: at(d, "ask-sheet") is None, 10),
          "Continue closes the sheet")
    got = desktop.poll(lambda: core_calls(log, "secret/answer"), 20) or []
    check(got == [{"value": "hunter2"}], "the core got the typed value (%r)" % got)
    capture_ends()

    # Trusted now, the capture starts at once.
    check(asked() and not (at(d, "ask-value") or {}).get("value"),
          "the next capture's question shows the sheet again, empty (%r)" % (at(d, "ask-value") or {}).get("value"))
    check(click_key(d, win, "ask-decline") and settle(d, lambda: at(d, "ask-sheet") is None, 10),
          "Stop Capture closes the sheet")
    got = desktop.poll(lambda: core_calls(log, "secret/answer")[1:], 20) or []
    check(len(got) == 1 and got[0].get("code") == -32001 and "declined" in got[0].get("message", ""),
          "Stop Capture declines to the core (%r)" % got)
    capture_ends()

    check(asked(), "a third capture asks again")
    typed("kept")
    settle(d, lambda: (at(d, "ask-value") or {}).get("value") == "kept", 10)
    keys("Escape")
    check(settle(d, lambda: at(d, "ask-sheet") is None, 10), "Escape dismisses the sheet")
    got = desktop.poll(lambda: core_calls(log, "secret/answer")[2:], 20) or []
    check(len(got) == 1 and got[0].get("code") == -32001,
          "dismissing declines, and what was typed is not sent (%r)" % got)
    capture_ends()


def walk_checks(d, win, log):
    """Once trusted, Record by Hand…'s Start walks the device: its picture,
    a tap on it recorded as a step, Stop, then Record Again."""
    keys("ctrl+shift+r")
    check(settle(d, lambda: at(d, "mirror-start") is not None, 30), "Record by Hand… asks again (%r)"
          % mirror_words(d))
    start = at(d, "mirror-start") or {}
    check(start.get("label") == "Start recording by hand" and start.get("enabled", True),
          "trusted, it reads Start and nothing lacks (%r)" % mirror_words(d))
    check(click_key(d, win, "mirror-start"), "Start is pressed")
    check(settle(d, lambda: "Recording" in " ".join(texts(at(d, "mirror-status"))), 30),
          "the walk shows the device and records (%r)" % mirror_words(d))
    check(label_of(d, "mirror-device").startswith("Device frame 1"), "the device's first frame is drawn (%r)"
          % label_of(d, "mirror-device"))
    # The frame's button "OK" lies at the picture's top.
    box = desktop.poll(lambda: settled(d, "mirror-device"), 10)
    if box:
        x, y, w, h = box["bounds"]
        xdo("mousemove", "--window", win, int(x + w * 0.5), int(y + h * 0.12))
        d.idle()
        xdo("click", 1)
    check(settle(d, lambda: len(core_calls(log, "mirror/input")) == 1, 20), "a click on the picture taps the device")
    check(settle(d, lambda: "1 step" in mirror_words(d) or "Tapped" in mirror_words(d), 20),
          "and the panel counts the step (%r)" % mirror_words(d))
    check(click_key(d, win, "mirror-stop") and settle(d, lambda: "Ended" in mirror_words(d), 30),
          "Stop ends the walk (%r)" % mirror_words(d))
    check(click_key(d, win, "mirror-again") and settle(d, lambda: at(d, "mirror-start") is not None, 30),
          "Record Again asks the walk question anew (%r)" % mirror_words(d))
    check(click_key(d, win, "mirror-cancel") and settle(d, lambda: at(d, "mirror-panel") is None, 10),
          "and its Cancel closes the panel")


def sheet_choice_checks(d, win, log):
    """The capture set-up offers Record by hand among what a capture covers;
    chosen, its Capture starts a walk by hand."""
    check(click_key(d, win, "capture-wrap"), "the sidebar's Capture opens the capture set-up")
    check(settle(d, lambda: at(d, "capture-walks") is not None, 30), "it offers what a capture covers")
    segment = find(at(d, "capture-walks") or {}, "1") or {}
    words = texts(segment)
    check(words == ["Record by hand"], "the second choice is Record by hand (%r)" % words)
    # The choice shows by what it starts: the segments tell no chosen state.
    if segment:
        click_at(d, win, segment)
    d.idle()
    before = len(core_calls(log, "capture"))
    check(click_key(d, win, "capture-go"), "its Capture is pressed")
    check(settle(d, lambda: at(d, "mirror-stop") is not None, 30),
          "Capture with Record by hand chosen starts a walk by hand in its panel (%r)" % mirror_words(d))
    calls = core_calls(log, "capture")[before:]
    check(len(calls) == 1 and calls[0].get("target") == "android-mirror",
          "the core's capture job runs on the mirror target (%r)" % calls)
    check(settle(d, lambda: "Recording" in " ".join(texts(at(d, "mirror-status"))), 30),
          "the device is shown (%r)" % mirror_words(d))
    check(click_key(d, win, "mirror-stop") and settle(d, lambda: "Ended" in mirror_words(d), 30), "Stop ends it")
    click_key(d, win, "mirror-close")
    settle(d, lambda: at(d, "mirror-panel") is None, 10)


def refused_picture_checks(d, win, log):
    """A walk whose first picture the core names is refused (33 MiB): the
    panel says why instead of staying on Starting, and the frame is not
    asked for again."""
    def started():
        """A capture first, trusted through the capture sheet (as the walk
        in the full run follows one), then Record by Hand…'s Start."""
        deadline = time.monotonic() + 90
        while time.monotonic() < deadline and not core_calls(log, "capture"):
            keys("ctrl+r")
            approve = desktop.poll(lambda: settled(d, "capture-approve"), 30)
            if approve and approve.get("enabled", True):
                click_at(d, win, approve)
                desktop.poll(lambda: core_calls(log, "capture"), 20)
            elif at(d, "capture-cancel") is not None:
                click_key(d, win, "capture-cancel")
                settle(d, lambda: at(d, "capture-sheet") is None, 10)
        desktop.wait_for("the capture's end", lambda: at(d, "capture-cancel-run") is None, 60)
        keys("ctrl+shift+r")
        start = desktop.poll(lambda: settled(d, "mirror-start"), 30)
        if not start or not start.get("enabled", True):
            return False
        click_at(d, win, start)
        return settle(d, lambda: at(d, "mirror-stop") is not None, 30)

    check(started(), "Record by Hand…'s Start starts a walk (%r)" % mirror_words(d))
    check(settle(d, lambda: "can't be shown" in " ".join(texts(at(d, "mirror-error"))), 30),
          "the panel shows the refusal (%r)" % mirror_words(d))
    words = " ".join(texts(at(d, "mirror-error")))
    check("is over 33554432 bytes" in words, "it names what was refused (%r)" % words)
    calls = core_calls(log, "mirror/frame")
    check(len(calls) == 1, "the frame was asked for once (%d)" % len(calls))
    check(click_key(d, win, "mirror-stop") and settle(d, lambda: "Ended" in mirror_words(d), 30),
          "Stop ends the walk (%r)" % mirror_words(d))
    check(len(core_calls(log, "mirror/frame")) == 1, "and nothing asked for a frame since")


def capture_log(d):
    return " ".join(texts(at(d, "pane-capture")))


def kept_log_checks(app, env, repo):
    """A passing capture, then Capture \u203a Capture Log: the pane kept over
    Ctrl+Q and a start again, and over Close Project and opening it again,
    has no capture to tell of and says so; it never reads "Failed"."""
    with running(app, env) as (proc, d, win):
        open_recent(d, win, repo)
        keys("ctrl+r")
        approve = desktop.poll(lambda: settled(d, "capture-approve"), 60)
        check(approve is not None, "Capture\u2026 (Ctrl+R) shows the capture sheet")
        if approve:
            click_at(d, win, approve)
        settle(d, lambda: at(d, "capture-cancel-run") is not None, 10)
        desktop.wait_for("the capture's end", lambda: at(d, "capture-cancel-run") is None, 90)
        check(menu_choose(d, win, "Capture", "Capture Log"), "Capture \u203a Capture Log is chosen")
        words = lambda: " ".join(texts(at(d, "capture-end-words")))  # noqa: E731
        check(settle(d, lambda: words().startswith("Passed in "), 20), "the pane tells the pass (%r)" % words())
        keys("ctrl+q")
        check(proc.wait(timeout=30) == 0, "Ctrl+Q quits")
    told = "No capture has run since the project opened."
    with running(app, env) as (proc, d, win):
        open_recent(d, win, repo)
        check(settle(d, lambda: told in capture_log(d), 30),
              "started again, the kept pane says no capture has run (%r)" % capture_log(d))
        check("Failed" not in capture_log(d) and at(d, "capture-end-words") is None,
              "and tells no failure (%r)" % capture_log(d))
        check(menu_choose(d, win, "File", "Close Project"), "File \u203a Close Project is chosen")
        open_recent(d, win, repo)
        check(settle(d, lambda: told in capture_log(d), 30),
              "opened again, the kept pane says so again (%r)" % capture_log(d))
        check("Failed" not in capture_log(d), "and tells no failure (%r)" % capture_log(d))


def menu_choose(d, win, title, row):
    """Opens the menu bar's menu and clicks its row with that title."""
    top = desktop.poll(lambda: settled(d, "fw-menubar-" + title), 20)
    if not top:
        return False
    click_at(d, win, top)
    item = desktop.poll(lambda: settled(d, row), 10)
    if not item:
        return False
    click_at(d, win, item)
    return settle(d, lambda: at(d, "fw-menubar-menu-" + title) is None, 10)


def main():
    app = sys.argv[1]
    mode = sys.argv[2] if len(sys.argv) > 2 else ""
    refused = mode == "refused-picture"
    if mode == "kept-log":
        del SCENARIO["jobOptions"]["askSecret"]
    if refused:
        SCENARIO["mirror"] = {"image": "big"}
        del SCENARIO["jobOptions"]["askSecret"]
    if desktop.skipped(("xdotool", "node")):
        return 77
    with desktop.scratch("tandrel-capture-") as tmp:
        env = desktop.environment(tmp)
        env["SDL_RENDER_DRIVER"] = "software"
        repo, _ = desktop.make_repo(tmp, "shop")
        with open(os.path.join(repo, "build.gradle"), "w") as f:
            f.write("// the app\n")
        subprocess.run(desktop.GIT + ["add", "-A"], cwd=repo, check=True)
        subprocess.run(desktop.GIT + ["commit", "-qm", "gradle"], cwd=repo, check=True)
        root = subprocess.run(["git", "rev-list", "--max-parents=0", "HEAD"], cwd=repo, check=True,
                              capture_output=True, text=True).stdout.strip()
        log = os.path.join(tmp, "core-calls.log")
        desktop.install_core(env["TANDREL_DATA_DIR"], log, SCENARIO)
        desktop.remember(env, [(repo, "shop", root)])
        if mode == "kept-log":
            kept_log_checks(app, env, repo)
            return check.end()
        with running(app, env) as (proc, d, win):
            open_recent(d, win, repo)
            if refused:
                refused_picture_checks(d, win, log)
            else:
                question_checks(d, win)
                ask_checks(d, win, log)
                walk_checks(d, win, log)
                sheet_choice_checks(d, win, log)
    return check.end()


if __name__ == "__main__":
    sys.exit(main())
