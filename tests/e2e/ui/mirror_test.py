"""The gallery's "mirror" page (a walk by hand on a fixture device picture)
in a real window under Xvfb, driven through the X server with xdotool's real
pointer: a click, a held press and a drag on the device picture reach the
page's fake SendMirror as one "tap", one "longPress" and one "swipe"."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from drive import Drive, find, Checks, drag, focused_window, stop, settle, xdo  # noqa: E402

check = Checks()
TITLE = "Tandrel gallery: mirror"


def node(d, key):
    return find(d.tree()[0]["tree"], key)


def main():
    gallery = sys.argv[1]
    tmp = tempfile.mkdtemp(prefix="tandrel-mirror-")
    sock = os.path.join(tmp, "drive", "ui.sock")
    env = dict(os.environ, TANDREL_UI_DRIVE=sock)
    proc = subprocess.Popen([gallery, "--page", "mirror"], env=env, stdout=subprocess.PIPE, text=True)
    try:
        d = Drive(sock)
        d.idle()
        win = focused_window(TITLE)
        check(bool(win), "the window is found")

        def shown():
            n = node(d, "mirror-device")
            return n is not None and n.get("label") == "Device frame 12, 360x800 pixels"

        check(settle(d, shown, wait=10), "the frame's picture is decoded and shown")
        b = node(d, "mirror-device")["bounds"]
        x, y = int(b[0] + b[2] / 2), int(b[1] + b[3] / 3)

        xdo("mousemove", "--window", win, x, y)
        d.idle()
        xdo("click", 1)
        d.idle()

        xdo("mousedown", 1)
        d.idle()
        time.sleep(0.7)  # the person holds the button down
        xdo("mouseup", 1)
        d.idle()

        drag(d, win, (x, y), (x, y + 80))
        settle(d, lambda: True)
        d.close()
    finally:
        stop(proc)
        shutil.rmtree(tmp, ignore_errors=True)
    kinds = [ln.split()[1] for ln in proc.stdout.read().splitlines() if ln.startswith("send ")]
    check(kinds == ["tap", "longPress", "swipe"], "a click, a held press and a drag send tap, longPress, swipe (%r)" % kinds)
    return check.end()


if __name__ == "__main__":
    sys.exit(main())
