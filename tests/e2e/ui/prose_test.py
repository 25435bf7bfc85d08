"""The gallery's prose page in a real window under Xvfb (run through
scripts/with-xvfb): a task line typed through the X server continues with an
open task on Enter and its marker is drawn in colour; a misspelled word gains
a wavy underline after the pause, and the secondary button on it lists
hunspell's suggestions."""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from drive import Checks, focused_window, gallery_page, node as node_of  # noqa: E402

check = Checks()


def wait_for_value(d, key, want, seconds=10):
    deadline = time.monotonic() + seconds
    node = node_of(d, key)
    while (node is None or node.get("value", "") != want) and time.monotonic() < deadline:
        time.sleep(0.05)
        node = node_of(d, key)
    return None if node is None else node.get("value", "")


def pixels(png, x, y, w, h):
    """The (r, g, b) of every pixel in the box, read through ImageMagick."""
    out = subprocess.run(["convert", png, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", "-depth", "8",
                          "txt:-"], capture_output=True, text=True, check=True).stdout
    got = []
    for line in out.splitlines()[1:]:
        rgb = line.split("(")[1].split(")")[0].split(",")[:3]
        got.append(tuple(int(float(v)) for v in rgb))
    return got


def any_pixel(png, box, test):
    x, y, w, h = (int(v) for v in box)
    return any(test(p) for p in pixels(png, x, y, w, h))


def has_text(node, text):
    if node.get("text") == text or node.get("label") == text:
        return True
    return any(has_text(c, text) for c in node.get("children", []))


def main():
    title = "Tandrel gallery: prose"
    with gallery_page(sys.argv[1], "prose") as (d, tmp):
        wid = focused_window(title)
        check(wid != "", "the page's window is found by its title")

        subprocess.run(["xdotool", "type", "--delay", "15", "--", "- [x] done"], check=True, timeout=30)
        subprocess.run(["xdotool", "key", "--delay", "15", "Return"], check=True, timeout=30)
        got = wait_for_value(d, "prose-input", "- [x] done\n- [ ] ")
        check(got == "- [x] done\n- [ ] ", "Enter after a done task leaves an open task on the next line (%r)" % got)
        d.idle()
        shot = os.path.join(tmp, "task.png")
        d.shot(shot)
        node = node_of(d, "prose-input")
        x, y = node["bounds"][0], node["bounds"][1]
        # The done marker is drawn in the accent colour (blue), the text in grey or black.
        check(any_pixel(shot, (x, y, 40, 18), lambda p: p[2] > p[0] + 80),
              "the task marker is drawn in the accent colour")

        subprocess.run(["xdotool", "key", "--delay", "15", "BackSpace"], check=True, timeout=30)
        subprocess.run(["xdotool", "type", "--delay", "15", "wrnog"], check=True, timeout=30)
        got = wait_for_value(d, "prose-input", "- [x] done\nwrnog")
        check(got == "- [x] done\nwrnog", "Backspace removes the bare marker (%r)" % got)
        line = 13 * 1.5
        box = (x, y + line, 60, line + 4)
        time.sleep(1.0)  # the quiet pause, then the check on the worker
        d.idle()
        shot = os.path.join(tmp, "spell.png")
        d.shot(shot)
        check(any_pixel(shot, box, lambda p: p[0] > p[2] + 80 and p[0] > p[1] + 60),
              "the misspelled word gains a red wavy underline after the pause")

        subprocess.run(["xdotool", "mousemove", "--window", wid, str(int(x + 15)), str(int(y + line * 1.5)),
                        "click", "3"], check=True, timeout=20)
        deadline = time.monotonic() + 10
        found = False
        while not found and time.monotonic() < deadline:
            found = has_text(d.tree()[0]["tree"], "wrong")
            if not found:
                time.sleep(0.05)
        check(found, "the secondary button on the word lists hunspell's suggestions")
        check(has_text(d.tree()[0]["tree"], "Learn \u201cwrnog\u201d"), "the menu offers to learn the word")
    return check.end()


if __name__ == "__main__":
    sys.exit(main())
