"""The gallery's "map-comments" page in a real window under Xvfb, driven
through the X server: C turns comment mode on, a click on a screenshot opens
the composer, typed words and Ctrl+Enter send one PinDrop, and the page's
AddPin paints a numbered pin there (the shot around the spot changes); a
picture another program put on the clipboard, pasted into an empty composer,
reaches the page's Pasted hook as its PNG bytes."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
import drive  # noqa: E402
from drive import Checks, focused_window, gallery_page, node, settle, text_of, xdo, differing_pixels  # noqa: E402

check = Checks()
TITLE = "Tandrel gallery: map-comments"


def log(d):
    return text_of(d, "map-log")


def crop(shot, box, out):
    x, y, w, h = box
    subprocess.run(["convert", shot, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", out], check=True)
    return out


def main():
    with gallery_page(sys.argv[1], "map-comments") as (d, tmp):
        win = focused_window(TITLE)
        check(win != "", "the page's window is found by its title")
        check(settle(d, lambda: node(d, "f0") is not None), "the first frame shows")
        b = node(d, "f0")["bounds"]
        spot = (int(b[0] + b[2] / 2), int(b[1] + b[3] * 0.6))
        settle(d, lambda: False, 0.8)  # the first fit and the pictures settle
        before = os.path.join(tmp, "before.png")
        d.shot(before)
        xdo("mousemove", "--window", win, spot[0], spot[1])
        d.idle()
        xdo("key", "c")
        d.idle()
        xdo("click", 1)
        check(settle(d, lambda: node(d, "tandrel-composer-text") is not None), "a click in comment mode opens the composer")
        subprocess.run(["xdotool", "type", "--delay", "15", "Broken button"], check=True, timeout=30)
        check(settle(d, lambda: "Broken button" in str(node(d, "tandrel-composer-text"))),
              "the typed words reach the composer")
        xdo("key", "ctrl+Return")
        check(settle(d, lambda: "PinDrop f0 Broken button" in log(d)), "Ctrl+Enter sends the comment: " + log(d))
        check(log(d).count("PinDrop") == 1, "exactly one PinDrop")
        check(settle(d, lambda: node(d, "tandrel-composer-text") is None), "the composer closes")
        xdo("mousemove", "--window", win, 5, 5)
        settle(d, lambda: False, 0.5)
        after = os.path.join(tmp, "after.png")
        d.shot(after)
        # The pin's disc sits near the spot (off it by its reach, up and right).
        box = (spot[0] - 10, spot[1] - 60, 70, 70)
        diff = differing_pixels(crop(before, box, os.path.join(tmp, "b.png")),
                                crop(after, box, os.path.join(tmp, "a.png")), "2%")
        check(diff is not None and diff > 200, "a numbered pin is painted at the spot (%s pixels differ)" % diff)

        pic = os.path.join(tmp, "pasted.png")
        subprocess.run(["convert", "-size", "3x2", "xc:red", pic], check=True)
        size = os.path.getsize(pic)
        drive.offer_png(pic)
        xdo("mousemove", "--window", win, spot[0], int(b[1] + b[3] * 0.3))
        d.idle()
        xdo("key", "c")
        d.idle()
        xdo("click", 1)
        check(settle(d, lambda: node(d, "tandrel-composer-text") is not None), "a second click opens an empty composer")
        xdo("key", "ctrl+v")
        check(settle(d, lambda: ("Pasted %d" % size) in log(d)), "the pasted picture reaches Pasted: " + log(d))
        check("Broken" not in str(node(d, "tandrel-composer-text")), "nothing is typed into the field")
    return check.end()


if __name__ == "__main__":
    sys.exit(main())
