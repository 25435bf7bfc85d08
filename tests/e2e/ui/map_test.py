"""The gallery's "map" page (the map canvas over Chromium screenshots) in a
real window under Xvfb, driven through the X server: a frame clicked with
the pointer is selected, Right three times steps along its journey (OnSelect
and OnStep name the journey's frames in order), Escape clears the selection;
shots show the selection ring moving and then gone."""
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
from drive import Checks, focused_window, gallery_page, node, settle, text_of, xdo  # noqa: E402

check = Checks()
TITLE = "Tandrel gallery: map"


def log(d):
    return text_of(d, "map-log")


def selected(d):
    out = []
    for k in ("f0", "f1", "f2", "f3"):
        n = node(d, k)
        if n and n.get("value") == "Selected":
            out.append(k)
    return out


def main():
    with gallery_page(sys.argv[1], "map") as (d, tmp):
        win = focused_window(TITLE)
        check(win != "", "the page's window is found by its title")
        check(settle(d, lambda: node(d, "f0") is not None), "the first frame shows")
        b = node(d, "f0")["bounds"]
        xdo("mousemove", "--window", win, int(b[0] + b[2] / 2), int(b[1] + b[3] / 2))
        d.idle()
        xdo("click", 1)
        check(settle(d, lambda: "select f0" in log(d)), "a click on the frame selects it")
        shots = [os.path.join(tmp, "shot-%d.png" % i) for i in range(5)]
        settle(d, lambda: False, 0.5)  # the ring and the flight settle
        d.shot(shots[0])
        for i in range(1, 4):
            xdo("key", "Right")
            want = "step journey-0 %d f%d" % (i, i)
            check(settle(d, lambda: want in log(d)), "Right %d: %s" % (i, want))
            check(selected(d) == ["f%d" % i], "Right %d: f%d alone is selected" % (i, i))
            settle(d, lambda: False, 0.8)  # the step flight ends
            d.shot(shots[i])
        calls = log(d).split("; ")
        check(calls == ["select f0", "select f1", "step journey-0 1 f1", "select f2", "step journey-0 2 f2",
                        "select f3", "step journey-0 3 f3"], "the calls follow the journey: " + log(d))
        xdo("key", "Escape")
        check(settle(d, lambda: log(d).endswith("select -")), "Escape clears the selection")
        check(selected(d) == [], "nothing is selected after Escape")
        settle(d, lambda: False, 0.3)
        d.shot(shots[4])
        pictures = [open(s, "rb").read() for s in shots]
        check(all(len(p) > 1000 for p in pictures), "the shots are written")
        check(len(set(pictures)) == 5, "every shot differs: the selection moves along the row, then goes")
    return check.end()


if __name__ == "__main__":
    sys.exit(main())
