"""The gallery's shell page in a real window under Xvfb, over the fixture
app's project (testdata/components/app, drawn by Chromium and landed by the
command-line tool): the Components button clicked through the X server
opens the pane, whose subtitle counts the kinds and components and whose
canvas shows the cards' pictures; " Btn " typed into its filter veils the
cards that don't match and emptying the filter lifts the veil; a click on a
card opens its facts with the component's name.

Usage: shell_components_test.py PATH/TO/tandrel-gallery PATH/TO/tandrel"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
import drive  # noqa: E402
from drive import Checks, find, root  # noqa: E402

check = Checks()
SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
SUBTITLE = re.compile(r"^([\d,]+) kinds? \u00b7 ([\d,]+) components?$")


def texts(node):
    out = [node["text"]] if node.get("text") else []
    for c in node.get("children", []):
        out += texts(c)
    return out


def cards(node):
    """The card elements of the Components canvas, in tree order."""
    out = []

    def walk(n, inside):
        if inside and n.get("role") == "image" and n.get("label") != "Minimap":
            out.append(n)
        for c in n.get("children", []):
            walk(c, inside or n.get("key") == "components-canvas")

    walk(node, False)
    return out


def picture(win, box, out):
    """The region of an `import` picture of the window."""
    whole = out + ".whole.png"
    subprocess.run(["import", "-window", win, whole], check=True, timeout=60)
    x, y, w, h = (int(round(v)) for v in box)
    subprocess.run(["convert", whole, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", out], check=True,
                   timeout=60)
    return out


def still(d, win, box, out, wait=30):
    """A picture of the region once two pictures in a row are alike: the
    cards' pictures come in from the decoders over a few frames."""
    last = picture(win, box, out + ".0.png")
    for i in range(1, 200):
        d.idle()
        now = picture(win, box, out + ".%d.png" % i)
        if drive.differing_pixels(last, now) == 0:
            return now
        last = now
        if i * 0.2 > wait:
            break
        drive.settle(d, lambda: False, 0.2)
    return last


def main():
    gallery, tandrel = sys.argv[1], sys.argv[2]
    for tool in ("chromium", "xdotool", "import", "convert", "compare"):
        if not shutil.which(tool):
            print("skipped: no " + tool)
            return 77
    tmp = tempfile.mkdtemp(prefix="tandrel-shell-components-")
    try:
        subprocess.run(["bash", os.path.join(SOURCE, "testdata", "components", "app", "make_project.sh"), tandrel, tmp],
                       check=True, timeout=600, env=dict(os.environ, HOME=tmp))
        with drive.shell_page(gallery, tmp, os.path.join(tmp, "repo")) as (d, win):
            check(win != "", "the window is found and focused")
            at = lambda key: find(root(d), key)  # noqa: E731
            check(drive.settle(d, lambda: at("toggle-components") is not None, 60), "the window offers Components")
            if not win or at("toggle-components") is None:
                return check.end()
            button = drive.settled(d, "toggle-components") or at("toggle-components")
            drive.click_at(d, win, button)
            pane = lambda: at("pane-components")  # noqa: E731
            check(drive.settle(d, lambda: pane() is not None, 20), "a click on Components opens its pane")
            subtitle = lambda: [m for m in map(SUBTITLE.match, texts(pane() or {})) if m]  # noqa: E731
            check(drive.settle(d, lambda: bool(subtitle()) and bool(cards(root(d))), 180),
                  "the page is read: the subtitle counts kinds and components, and cards show")
            got = subtitle()
            if not got:
                print("the pane's words: %r" % texts(pane() or {}))
                return check.end()
            kinds, names = (int(g.replace(",", "")) for g in got[0].groups())
            check(kinds >= 1 and names >= kinds, "the counts are %d kinds and %d components" % (kinds, names))
            canvas = at("components-canvas")
            before = still(d, win, canvas["bounds"], os.path.join(tmp, "before"))
            check(not drive.uniform(before, (0, 0, canvas["bounds"][2], canvas["bounds"][3])),
                  "the canvas draws the cards' pictures")

            # The filter veils the cards that don't match; emptying it lifts the veil.
            drive.click_at(d, win, at("components-filter"))
            subprocess.run(["xdotool", "type", "--delay", "20", " Btn "], check=True, timeout=30)
            check(drive.settle(d, lambda: " Btn " in str(at("components-filter")), 10),
                  "the typed words reach the filter")
            rest = (int(canvas["bounds"][0]) + 8, int(canvas["bounds"][1]) + 8)
            drive.xdo("mousemove", "--window", win, *rest)  # off the filter, whose tooltip covers the canvas
            veiled = still(d, win, canvas["bounds"], os.path.join(tmp, "veiled"))
            differ = drive.differing_pixels(before, veiled)
            check(differ is not None and differ > 0, "the filter veils cards: %r pixels changed" % differ)
            drive.click_at(d, win, at("components-filter"))
            drive.xdo("key", "ctrl+a", "BackSpace")
            check(drive.settle(d, lambda: " Btn " not in str(at("components-filter")), 10), "the filter is emptied")
            # The veil fades out: wait for the picture of before.
            drive.xdo("mousemove", "--window", win, *rest)
            shots = iter(range(1000))
            lifted = lambda: drive.differing_pixels(  # noqa: E731
                before, picture(win, canvas["bounds"], os.path.join(tmp, "lifted-%d.png" % next(shots))), "2%")
            check(drive.settle(d, lambda: lifted() == 0, 30), "the veil is lifted: the canvas is as before")

            # A click on a card opens its facts.
            card = (cards(root(d)) or [None])[0]
            if card is not None:
                drive.click_at(d, win, card)
                check(drive.settle(d, lambda: at("component-facts") is not None, 20),
                      "a click on a card opens its facts")
                words = texts(at("component-name") or {})
                check(any(w.strip() for w in words), "the facts name the component: %r" % words)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return check.end()


if __name__ == "__main__":
    sys.exit(main())
