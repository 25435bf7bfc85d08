"""The gallery's shell page in real windows under Xvfb (run through
scripts/with-xvfb): the settings window opens as a second window of
840 x 680, choosing "Dark" repaints both windows dark and window.json holds
"dark"; choosing "System" removes the key."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from drive import Drive, find, Checks, stop, settle, window_named  # noqa: E402

check = Checks()


def settings_window(d):
    for w in d.tree():
        if find(w["tree"], "settings-sections") is not None:
            return w
    return None


def lightness(win, tmp):
    """The mean lightness (0 to 1) of the window's picture through the X server."""
    shot = os.path.join(tmp, "shot-%s.png" % win)
    # Without a window manager the other window may lie over it.
    subprocess.run(["xdotool", "windowraise", win], timeout=10)
    time.sleep(0.3)
    subprocess.run(["import", "-window", win, shot], check=True, timeout=30)
    out = subprocess.run(["convert", shot, "-colorspace", "Gray", "-format", "%[fx:mean]", "info:"],
                         capture_output=True, text=True, timeout=30)
    if os.environ.get("KEEP_SHOT"):
        shutil.copy(shot, os.environ["KEEP_SHOT"] + "-" + win + "-" + out.stdout.strip() + ".png")
    return float(out.stdout.strip() or "nan")


def stored(tmp):
    path = os.path.join(tmp, "data", "window.json")
    if not os.path.exists(path):
        return {}
    with open(path) as f:
        text = f.read()
    return json.loads(text) if text.strip() else {}


def pick(d, win_id, item):
    d.send(cmd="click", key="settings-appearance-choice", window=win_id)
    d.idle()
    d.send(cmd="click", key=item, window=win_id)
    d.idle()


def main():
    gallery = sys.argv[1]
    tmp = tempfile.mkdtemp(prefix="tandrel-settings-")
    sock = os.path.join(tmp, "drive", "ui.sock")
    env = dict(os.environ, TANDREL_UI_DRIVE=sock, TANDREL_DATA_DIR=os.path.join(tmp, "data"),
               TANDREL_CACHE_DIR=os.path.join(tmp, "cache"), TANDREL_GALLERY_SETTINGS="1", HOME=tmp)
    env.pop("TANDREL_GALLERY_PROJECT", None)
    proc = subprocess.Popen([gallery, "--page", "shell"], env=env)
    try:
        d = Drive(sock, wait=30)
        d.idle()
        settings = window_named("Tandrel Settings")
        check(bool(settings), "the settings window is found")
        info = subprocess.run(["xwininfo", "-name", "Tandrel Settings"], capture_output=True, text=True)
        check("Width: 840" in info.stdout and "Height: 680" in info.stdout, "the settings window opens at 840x680")
        # The window xwininfo measured (a search by name may find a frame around it first).
        for line in info.stdout.splitlines():
            if "Window id:" in line:
                settings = line.split("Window id:")[1].split()[0]
        check(settle(d, lambda: settings_window(d) is not None), "the settings window draws its sections")
        win = settings_window(d)
        main_id = next((w["id"] for w in d.tree() if w is not win), None)
        main_x = window_named("Tandrel gallery: shell")
        check(bool(main_x) and main_id is not None, "the main window is found")
        before = (lightness(settings, tmp), lightness(main_x, tmp)) if main_x else (0, 0)

        pick(d, win["id"], "settings-appearance-choice-item-2")
        check(settle(d, lambda: stored(tmp).get("appearance") == "dark"), "window.json holds \"dark\"")
        after = (lightness(settings, tmp), lightness(main_x, tmp)) if main_x else (1, 1)
        check(after[0] < 0.35 and after[0] < before[0], "the settings window repaints dark (%.2f, was %.2f)" %
              (after[0], before[0]))
        check(after[1] < 0.35 and after[1] < before[1], "the main window repaints dark (%.2f, was %.2f)" %
              (after[1], before[1]))

        pick(d, win["id"], "settings-appearance-choice-item-0")
        check(settle(d, lambda: "appearance" not in stored(tmp)), "\"System\" removes the key")
        d.close()
    finally:
        stop(proc)
        shutil.rmtree(tmp, ignore_errors=True)
    return check.end()


if __name__ == "__main__":
    sys.exit(main())
