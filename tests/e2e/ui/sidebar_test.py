"""The gallery's sidebar page (5,000 journeys in sections, 2,000 screens, 60
boards) in a real window under Xvfb (run through scripts/with-xvfb): a shot
of the first rows equals the reference picture, the wheel under xdotool's
real pointer scrolls the list, and typing in the filter narrows it."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
from drive import Drive, find, Checks, differing_pixels, stop, settle, window_named, temp_folder  # noqa: E402

check = Checks()
REFERENCE = os.path.join(os.path.dirname(__file__), "..", "..", "..", "testdata", "pictures", "sidebar-journeys.png")


def keys(n):
    out = [n["key"]] if n.get("key") else []
    for c in n.get("children", []):
        out += keys(c)
    return out


def main():
    gallery = sys.argv[1]
    tmp = temp_folder("tandrel-sidebar-")
    sock = os.path.join(tmp, "drive", "ui.sock")
    env = dict(os.environ, TANDREL_UI_DRIVE=sock)
    proc = subprocess.Popen([gallery, "--page", "sidebar"], env=env)
    try:
        d = Drive(sock)
        d.idle()
        win = window_named("Tandrel gallery: sidebar")
        check(bool(win), "the window is found")
        settle(d, lambda: find(d.tree()[0]["tree"], "journey-j1") is not None)

        # The pointer away from the window, so no row is hovered in the shot.
        subprocess.run(["xdotool", "mousemove", "--window", win, "600", "900"], check=True, timeout=10)
        settle(d, lambda: True)
        shot = os.path.join(tmp, "shot.png")
        d.shot(shot)
        differing = differing_pixels(shot, REFERENCE, "1%")
        check(differing is not None and differing <= 230, "a shot of the first rows matches the reference (%s)" % differing)

        tree = lambda: d.tree()[0]["tree"]  # noqa: E731
        before = [k for k in keys(tree()) if k.startswith("journey-row-")]
        b = find(tree(), "sidebar-list")["bounds"]
        subprocess.run(["xdotool", "mousemove", "--window", win, str(int(b[0] + b[2] / 2)), str(int(b[1] + b[3] / 2))],
                       check=True, timeout=10)
        for _ in range(10):
            subprocess.run(["xdotool", "click", "5"], check=True, timeout=10)
        check(settle(d, lambda: [k for k in keys(tree()) if k.startswith("journey-row-")] != before),
              "the wheel scrolls the 5,000-journey list")

        d.click("journey-filter-box")
        d.idle()
        d.type("Pay 3")
        check(settle(d, lambda: find(tree(), "journey-j22") is not None and find(tree(), "journey-j1") is None),
              "typing in the filter narrows the list")
        d.close()
    finally:
        stop(proc)
    return check.end()


if __name__ == "__main__":
    sys.exit(main())
