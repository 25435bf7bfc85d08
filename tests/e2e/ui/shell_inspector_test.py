"""The gallery's shell page with the bundled demo open, in a real window under
Xvfb: a click on a frame's centre (bounds from the driver's tree) selects it,
a double click opens the inspector pane, whose header names the frame's
journey and its place in it, and whose facts are drawn.

Usage: shell_inspector_test.py PATH/TO/tandrel-gallery PATH/TO/resources"""
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
import drive  # noqa: E402
from drive import find, frames, root, Checks, window_named  # noqa: E402

check = Checks()


def texts(node):
    out = [node["text"]] if node.get("text") else []
    for c in node.get("children", []):
        out += texts(c)
    return out


def main():
    gallery, resources = sys.argv[1], sys.argv[2]
    with drive.gallery_page(gallery, "shell", demo=resources) as (d, _):
        win = window_named("Tandrel gallery: shell")
        check(bool(win), "the window is found")
        pane = lambda: find(root(d), "pane-map")  # noqa: E731
        check(drive.settle(d, lambda: pane() is not None and len(frames(pane())) > 0, 30),
              "the demo's map pane shows frames")
        got = frames(pane() or {})
        if got:
            b = got[0]["bounds"]
            x, y = int(b[0] + b[2] / 2), int(b[1] + b[3] / 2)
            drive.xdo("mousemove", "--window", win, x, y)
            d.idle()
            drive.xdo("click", 1)
            d.idle()
            check(find(root(d), "inspector-facts") is None, "one click leaves the hidden inspector hidden")
            drive.xdo("click", "--repeat", "2", "--delay", "80", 1)
            check(drive.settle(d, lambda: find(root(d), "inspector-facts") is not None, 10),
                  "a double click shows the inspector's facts")
            header = find(root(d), "inspector-header") or {}
            words = texts(header)
            check(any(" · " in w and " of " in w for w in words),
                  "the header names the journey and the step's place: %r" % words)
            check("Inspector" not in words, "the header names the screen, not the pane")
    return check.end()


if __name__ == "__main__":
    sys.exit(main())
