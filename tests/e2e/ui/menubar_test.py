"""The gallery's menu-bar page in a real window under Xvfb (run through
scripts/with-xvfb): Ctrl+K held down with a menu item whose accelerator is
"CmdOrCtrl+K" fires the item once, its auto-repeats fire nothing, and the
window's own Ctrl+K test never sees the press; the strip's menus open."""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from drive import Drive, find, Checks, stop, temp_folder  # noqa: E402

check = Checks()


def text_of(d, key):
    node = find(d.tree()[0]["tree"], key)
    return None if node is None else node.get("text")


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=20)


def main():
    gallery = sys.argv[1]
    tmp = temp_folder("tandrel-menubar-")
    sock = os.path.join(tmp, "drive", "ui.sock")
    env = dict(os.environ, TANDREL_UI_DRIVE=sock)
    proc = subprocess.Popen([gallery, "--page", "fw-menubar"], env=env)
    try:
        d = Drive(sock)
        d.idle()
        found = xdotool("search", "--sync", "--name", "Tandrel gallery: fw-menubar")
        wid = found.stdout.split()[0] if found.stdout.split() else ""
        check(wid != "", "the window is found by its title")
        # No window manager: give the window the keyboard ourselves.
        xdotool("windowfocus", "--sync", wid)
        xdotool("mousemove", "--window", wid, "450", "300")
        d.idle()

        # Held long enough for the X server's auto-repeat (660 ms delay, then 25 a second).
        xdotool("keydown", "ctrl+k")
        time.sleep(1.5)
        xdotool("keyup", "ctrl+k")
        d.idle()
        repeats = int(text_of(d, "repeats").split()[1])
        check(repeats > 0, "the held key auto-repeated (%d repeats)" % repeats)
        check(text_of(d, "fired") == "fired 1", "the accelerator fired once (%r)" % text_of(d, "fired"))
        check(text_of(d, "window") == "window 0",
              "the window's own Ctrl+K test never saw it (%r)" % text_of(d, "window"))

        xdotool("key", "ctrl+k")
        d.idle()
        check(text_of(d, "fired") == "fired 2", "a second press fires again (%r)" % text_of(d, "fired"))

        d.click("fw-menubar-File")
        d.idle()
        d.idle()
        tree = d.tree()[0]["tree"]
        item = find(tree, "Go to…")
        check(item is not None and "Ctrl+K" in str(item), "the File menu shows Go to… with Ctrl+K")
        d.click("Go to…")
        d.idle()
        check(text_of(d, "fired") == "fired 3", "a click runs the item (%r)" % text_of(d, "fired"))
        d.close()
    finally:
        stop(proc)
    return check.end()


if __name__ == "__main__":
    sys.exit(main())
