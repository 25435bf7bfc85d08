"""The gallery's "map-comments" page in a real window under Xvfb: frame f2
carries a saved scene whose feed scrolls. Clicked alone and fitted with
Shift+2, wheel notches sent through the X server over it scroll the feed,
not the map: the picture under the pointer changes while the frame stays
put, and the page logs OnScrolled once the wheel rests. Scrolled on to the
end of what was recorded, "Capture ends here" shows on the frame's foot and
is gone 1.6 s later, the feed unchanged."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
from drive import Checks, differing_pixels, focused_window, gallery_page, node, settle, text_of, xdo  # noqa: E402

check = Checks()
TITLE = "Tandrel gallery: map-comments"


def log(d):
    return text_of(d, "map-log")


def crop(shot, box, out):
    x, y, w, h = (int(v) for v in box)
    subprocess.run(["convert", shot, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", out], check=True)
    return out


def differ(tmp, a, b, box, name):
    return differing_pixels(crop(a, box, os.path.join(tmp, name + "-a.png")),
                            crop(b, box, os.path.join(tmp, name + "-b.png")), "3%")


def wheel(notches):
    xdo("click", "--repeat", notches, "--delay", 25, 5)


def main():
    with gallery_page(sys.argv[1], "map-comments") as (d, tmp):
        win = focused_window(TITLE)
        check(win != "", "the page's window is found by its title")
        check(settle(d, lambda: node(d, "f2") is not None), "the feed's frame shows")
        check("feed:" not in log(d), "the page made its feed: " + log(d))
        b = node(d, "f2")["bounds"]
        xdo("mousemove", "--window", win, int(b[0] + b[2] / 2), int(b[1] + b[3] / 2))
        d.idle()
        xdo("click", 1)
        check(settle(d, lambda: (node(d, "f2") or {}).get("value") == "Selected"), "a click selects f2")
        xdo("key", "shift+2")
        settle(d, lambda: False, 1.0)  # the fit's flight ends and the tiles decode
        b = node(d, "f2")["bounds"]
        check(b[2] >= 200, "Shift+2 fits f2 (%d points wide)" % b[2])
        mid = (int(b[0] + b[2] / 2), int(b[1] + b[3] / 2))
        xdo("mousemove", "--window", win, mid[0], mid[1])
        d.idle()
        shots = {k: os.path.join(tmp, k + ".png") for k in ("before", "scrolled", "end", "after")}
        d.shot(shots["before"])

        wheel(6)
        check(settle(d, lambda: "scrolled f2" in log(d)), "the page hears OnScrolled once the wheel rests: " + log(d))
        check(log(d).count("scrolled f2") == 1, "exactly once: " + log(d))
        check(node(d, "f2")["bounds"] == b, "the frame stays put: the map did not pan")
        # The frame's picture under the pointer (its middle is plain white both
        # ways), shot again until the tiles have come in.
        under = (b[0] + 10, b[1] + 10, b[2] - 20, b[3] - 20)
        diff = [None]

        def changed():
            d.shot(shots["scrolled"])
            diff[0] = differ(tmp, shots["before"], shots["scrolled"], under, "under")
            return diff[0] is not None and diff[0] > 2000

        check(settle(d, changed, 10), "the picture under the pointer changes (%s pixels differ)" % diff[0])

        wheel(60)
        d.idle()
        d.shot(shots["end"])
        check(node(d, "f2")["bounds"] == b, "pushed against the recorded end, the map still does not pan")
        settle(d, lambda: False, 2.0)  # the notice lasts 1.6 s
        d.shot(shots["after"])
        # The notice's chip sits 22 points above the line at the foot.
        foot = (b[0] + b[2] / 2 - 70, b[1] + b[3] - 30, 140, 32)
        notice = differ(tmp, shots["end"], shots["after"], foot, "foot")
        check(notice is not None and notice > 600,
              "\"Capture ends here\" shows at the foot, then goes (%s pixels differ)" % notice)
        top = (b[0] + 10, b[1] + 10, b[2] - 20, b[3] / 2)
        rest = differ(tmp, shots["end"], shots["after"], top, "top")
        check(rest is not None and rest < 50, "the feed stays where it ended (%s pixels differ)" % rest)
        moved = differ(tmp, shots["scrolled"], shots["after"], top, "moved")
        check(moved is not None and moved > 2000, "the feed went on from where it was (%s pixels differ)" % moved)
    return check.end()


if __name__ == "__main__":
    sys.exit(main())
