"""The gallery's shell page with the bundled demo open, in a real window under
Xvfb: the map pane holds the canvas with one element per frame of the demo's
map, and a screenshot of the map taken through the X server (import -window)
is not one flat colour, and a right-click on a screen opens the screen's menu.

Usage: shell_map_test.py PATH/TO/tandrel-gallery PATH/TO/resources"""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
import drive  # noqa: E402
from drive import find, frames, root, Checks, window_named  # noqa: E402

check = Checks()


def deviation(png, box):
    """The standard deviation (0 to 1) of the grey levels inside box."""
    x, y, w, h = (int(v) for v in box)
    out = subprocess.run(["convert", png, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "-colorspace", "gray",
                          "-format", "%[fx:standard_deviation]", "info:"], capture_output=True, text=True,
                         timeout=30).stdout
    try:
        return float(out.strip())
    except ValueError:
        return 0.0


def main():
    gallery, resources = sys.argv[1], sys.argv[2]
    with drive.gallery_page(gallery, "shell", demo=resources) as (d, tmp):
        win = window_named("Tandrel gallery: shell")
        check(bool(win), "the window is found")
        pane = lambda: find(root(d), "pane-map")  # noqa: E731
        check(drive.settle(d, lambda: pane() is not None and len(frames(pane())) > 0, 30),
              "the demo's map pane shows frames")
        p = pane() or {}
        check(find(p, "tandrel-canvas") is not None, "the map pane holds the canvas")
        got = frames(p)
        check(all(f.get("label") for f in got), "every frame element is named")
        drive.settle(d, lambda: False, 1.5)  # the pictures decode
        box = find(p, "tandrel-canvas")["bounds"] if find(p, "tandrel-canvas") else [0, 0, 1, 1]
        shot = os.path.join(tmp, "map.png")
        subprocess.run(["import", "-window", win, shot], check=True, timeout=30)
        if os.environ.get("KEEP_SHOT"):
            shutil.copy(shot, os.environ["KEEP_SHOT"])
        sd = deviation(shot, box)
        check(sd > 0.02, "the map's screenshot is not uniform (deviation %.3f)" % sd)
        got = frames(pane() or {})  # where the settled fit put them
        if got:
            b = got[0]["bounds"]
            drive.xdo("mousemove", "--window", win, int(b[0] + b[2] / 2), int(b[1] + b[3] / 2))
            d.idle()
            drive.xdo("click", 3)
            check(drive.settle(d, lambda: find(root(d), "Open Screen in New Pane") is not None),
                  "a right-click on a screen opens its menu")
            check(find(root(d), "Open Journey in New Pane") is not None, "the menu opens its journey too")
            check(find(root(d), "Split Across") is None, "a screen's menu has no pane items")
    return check.end()


if __name__ == "__main__":
    sys.exit(main())
