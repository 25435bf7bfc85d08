"""The gallery's fw-lists page in a real window under Xvfb (run through
scripts/with-xvfb), driven by xdotool's real pointer: a card dragged onto
the target that takes cards lands there once, a note is refused by it, the
wheel scrolls the following list up and it stays put as entries arrive."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
from drive import Drive, find, Checks, drag, stop, settle, xdo, window_named, temp_folder  # noqa: E402

check = Checks()


def node(d, key):
    return find(d.tree()[0]["tree"], key)


def center(d, key):
    b = node(d, key)["bounds"]
    return int(b[0] + b[2] / 2), int(b[1] + b[3] / 2)


def texts(n):
    out = [n["text"]] if n.get("text") else []
    for c in n.get("children", []):
        out += texts(c)
    return out


def drag_to(d, win, key, to_key):
    drag(d, win, center(d, key), center(d, to_key))


def main():
    gallery = sys.argv[1]
    tmp = temp_folder("tandrel-lists-")
    sock = os.path.join(tmp, "drive", "ui.sock")
    env = dict(os.environ, TANDREL_UI_DRIVE=sock)
    proc = subprocess.Popen([gallery, "--page", "fw-lists"], env=env)
    try:
        d = Drive(sock)
        d.idle()
        win = window_named("Tandrel gallery: fw-lists")
        check(bool(win), "the window is found")

        drag_to(d, win, "card-Ship it", "drop-cards")
        check(settle(d, lambda: "Ship it" in texts(node(d, "drop-cards"))),
              "a card dragged onto the card target lands there")
        check(node(d, "card-Ship it") is None, "and leaves its place, once")
        drag_to(d, win, "note", "drop-cards")
        check(node(d, "note") is not None and "A note" not in texts(node(d, "drop-cards")),
              "the card target refuses a note")
        drag_to(d, win, "note", "drop-notes")
        check(settle(d, lambda: any("A note (dropped)" in t for t in texts(node(d, "drop-panel")))),
              "the note target takes it")

        state = lambda: node(d, "feed-state")["text"]  # noqa: E731
        check(state() == "At the end", "the feed starts at its end")
        x, y = center(d, "feed")
        xdo("mousemove", "--window", win, x, y)
        d.idle()
        xdo("click", 4)
        d.idle()
        check(settle(d, lambda: state() == "Scrolled up"), "a wheel notch up leaves the end")
        before = [t for t in texts(node(d, "feed")) if t.startswith("Entry")]
        d.click("feed-add")
        d.idle()
        after = [t for t in texts(node(d, "feed")) if t.startswith("Entry")]
        check(before == after, "scrolled up, it stays put as entries arrive")
        for _ in range(20):
            xdo("click", 5)
        settle(d, lambda: state() == "At the end")
        d.click("feed-add")
        check(settle(d, lambda: state() == "At the end" and "Entry 109" in texts(node(d, "feed"))),
              "back at its end, it follows the new entries")
        d.close()
    finally:
        stop(proc)
    return check.end()


if __name__ == "__main__":
    sys.exit(main())
