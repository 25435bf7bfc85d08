"""The gallery's "devicestack" page (one screen on six devices) in a real
window under Xvfb: the stage takes the keyboard focus, Up and Down typed
through the X server turn the stack, and the page's counting decoder never
has more than two pictures decoding at once while every card's picture on
screen loads."""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
from drive import Drive, find, Checks, focused_window, stop, settle, xdo  # noqa: E402

check = Checks()
TITLE = "Tandrel gallery: devicestack"
DEVICES = ["pixel-8", "galaxy-s24", "iphone-15", "pixel-tablet", "ipad-air", "desktop-1440"]


def front(d):
    tree = d.tree()[0]["tree"]
    for dev in DEVICES:
        n = find(tree, "device-card-" + dev)
        if n and n.get("label", "").endswith(", in front"):
            return dev
    return ""


def main():
    gallery = sys.argv[1]
    tmp = tempfile.mkdtemp(prefix="tandrel-devicestack-")
    sock = os.path.join(tmp, "drive", "ui.sock")
    env = dict(os.environ, TANDREL_UI_DRIVE=sock)
    proc = subprocess.Popen([gallery, "--page", "devicestack"], env=env, stdout=subprocess.PIPE, text=True)
    try:
        d = Drive(sock)
        d.idle()
        win = focused_window(TITLE)
        check(bool(win), "the window is found and focused")
        check(settle(d, lambda: front(d) == "pixel-8"), "Pixel 8 stands in front")

        xdo("key", "--window", win, "Up")
        check(settle(d, lambda: front(d) == "galaxy-s24"), "Up turns the next device to the front")
        xdo("key", "--window", win, "Down")
        xdo("key", "--window", win, "Down")
        check(settle(d, lambda: front(d) == "desktop-1440"), "Down twice turns back past the first, the short way")
        xdo("key", "--window", win, "Home")
        check(settle(d, lambda: front(d) == "pixel-8"), "Home goes to the first device")
        settle(d, lambda: True)
        d.close()
    finally:
        stop(proc)
        shutil.rmtree(tmp, ignore_errors=True)
    lines = [ln.split() for ln in proc.stdout.read().splitlines() if ln.startswith("decode ")]
    files = {ln[1] for ln in lines}
    most = max([int(ln[2]) for ln in lines] or [0])
    check(len(files) >= 4, "the pictures of the near cards are decoded (%r)" % sorted(files))
    check(0 < most <= 2, "at most two decode at once (%d)" % most)
    return check.end()


if __name__ == "__main__":
    sys.exit(main())
