"""The gallery's plan page in a real window under Xvfb (run through
scripts/with-xvfb): xdotool's real pointer drags an epic chip from its Now
cell to the Next cell of its area, and the page logs one placing call."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
from drive import Drive, find, Checks, drag, stop, settle, window_named, temp_folder  # noqa: E402

check = Checks()


def center(d, key):
    b = find(d.tree()[0]["tree"], key)["bounds"]
    return int(b[0] + b[2] / 2), int(b[1] + b[3] / 2)


def main():
    gallery = sys.argv[1]
    tmp = temp_folder("tandrel-plan-")
    sock = os.path.join(tmp, "drive", "ui.sock")
    env = dict(os.environ, TANDREL_UI_DRIVE=sock)
    proc = subprocess.Popen([gallery, "--page", "plan"], env=env, stdout=subprocess.PIPE, text=True)
    try:
        d = Drive(sock)
        d.idle()
        win = window_named("Tandrel gallery: plan")
        check(bool(win), "the window is found")
        check(settle(d, lambda: find(d.tree()[0]["tree"], "plan-epic-ep_1") is not None), "the chip is drawn")

        drag(d, win, center(d, "plan-epic-ep_1"), center(d, "plan-cell-Sign-up-Next"))
        settle(d, lambda: True)
        d.close()
    finally:
        stop(proc)
    lines = [ln for ln in proc.stdout.read().splitlines() if ln.startswith("place ")]
    check(lines == ["place ep_1 Sign-up Next"], "one drop logs one placing call (%r)" % lines)
    return check.end()


if __name__ == "__main__":
    sys.exit(main())
