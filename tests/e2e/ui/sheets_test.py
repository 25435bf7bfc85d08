"""The gallery's sheet pages in real windows under Xvfb (run through
scripts/with-xvfb): the settings page opens the settings window as a second
window of 840 x 680 with its four sections, and "Copy Invite Link" on the
session sheet puts the invite link on the X clipboard."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
from drive import Drive, find, Checks, stop, settle, window_named, temp_folder  # noqa: E402

check = Checks()

SECTIONS = ["settings-section-general", "settings-section-agents", "settings-section-passes",
            "settings-section-blueprints"]


def start(gallery, page, tmp):
    sock = os.path.join(tmp, page, "ui.sock")
    env = dict(os.environ, TANDREL_UI_DRIVE=sock)
    proc = subprocess.Popen([gallery, "--page", page], env=env)
    return proc, Drive(sock)


def settings_window(d):
    for w in d.tree():
        if find(w["tree"], "settings-sections") is not None:
            return w
    return None


def main():
    gallery = sys.argv[1]
    tmp = temp_folder("tandrel-sheets-")

    proc, d = start(gallery, "settings", tmp)
    try:
        d.idle()
        check(bool(window_named("Tandrel Settings")), "the settings window is found")
        info = subprocess.run(["xwininfo", "-name", "Tandrel Settings"], capture_output=True, text=True)
        check("Width: 840" in info.stdout and "Height: 680" in info.stdout,
              "the settings window opens at 840x680")
        check(len(d.tree()) == 2, "the page and the settings window are two windows")
        win = settings_window(d)
        check(win is not None and all(find(win["tree"], k) is not None for k in SECTIONS),
              "the settings window lists its four sections")
        if win is not None:
            d.send(cmd="click", key="settings-section-passes", window=win["id"])
            check(settle(d, lambda: find(settings_window(d)["tree"], "settings-pass-0-prompt") is not None),
                  "a click on After Each Task shows the passes")
            reset = find(settings_window(d)["tree"], "settings-passes-reset")
            check(reset is not None and reset.get("enabled") is False,
                  "Reset to Default is off with only Cleanup on")
        d.close()
    finally:
        stop(proc)

    proc, d = start(gallery, "session", tmp)
    try:
        d.idle()
        check(settle(d, lambda: find(d.tree()[0]["tree"], "session-copy-invite") is not None),
              "the session sheet shows Copy Invite Link")
        d.click("session-copy-invite")
        d.idle()
        out = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, text=True, timeout=10)
        check(out.stdout.startswith("tandrel://join/rooms.example.com:443?"),
              "xclip reads the invite link back (%r)" % out.stdout[:60])
        d.close()
    finally:
        stop(proc)
    return check.end()


if __name__ == "__main__":
    sys.exit(main())
