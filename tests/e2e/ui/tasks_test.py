"""The gallery's Tasks page in a real window under Xvfb (run through
scripts/with-xvfb): a shot equals the reference picture, and xdotool's real
pointer drags a card in view from its Open cell to the Later cell of its
lane, which the page logs as one move."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
from drive import Drive, find, Checks, differing_pixels, drag, stop, settle, xdo, window_named, temp_folder  # noqa: E402

check = Checks()
REFERENCE = os.path.join(os.path.dirname(__file__), "..", "..", "..", "testdata", "pictures", "taskpane-tasks.png")


def in_view(n):
    b = n["bounds"]
    return b[1] >= 0 and b[1] + b[3] <= 860


def nodes(n):
    yield n
    for c in n.get("children", []):
        yield from nodes(c)


def pick(tree):
    """A card in view in an Open cell, and the Later cell of its lane, if in view."""
    for cell in nodes(tree):
        key = cell.get("key", "")
        if not (key.startswith("task-cell-") and key.endswith("-open")):
            continue
        later = find(tree, key[:-len("open")] + "later")
        cards = [c for c in cell.get("children", []) if c.get("key", "").startswith("task-unit-") and in_view(c)]
        if later and cards and later["bounds"][1] + 40 <= 860:
            return cards[0], later
    return None, None


def center(n):
    b = n["bounds"]
    return int(b[0] + b[2] / 2), int(b[1] + b[3] / 2)


def near_top(n):
    """A point inside n that is in view: its centre, or 30 below its top when
    the centre is below the window's edge (a tall cell)."""
    x, y = center(n)
    return x, min(y, int(n["bounds"][1]) + 30)


def main():
    gallery = sys.argv[1]
    tmp = temp_folder("tandrel-tasks-")
    sock = os.path.join(tmp, "drive", "ui.sock")
    env = dict(os.environ, TANDREL_UI_DRIVE=sock)
    proc = subprocess.Popen([gallery, "--page", "tasks"], env=env, stdout=subprocess.PIPE, text=True)
    card = None
    try:
        d = Drive(sock)
        d.idle()
        win = window_named("Tandrel gallery: tasks")
        check(bool(win), "the window is found")
        root = lambda: d.tree()[0]["tree"]  # noqa: E731
        drawn = lambda: any(n.get("key", "").startswith("task-card-") for n in nodes(root()))  # noqa: E731
        check(settle(d, drawn), "the cards are drawn")

        # The pointer away from the window, so nothing is hovered in the shot.
        xdo("mousemove", 0, 0)
        settle(d, lambda: True)
        shot = os.path.join(tmp, "shot.png")
        d.shot(shot)
        differing = differing_pixels(shot, REFERENCE, "1%")
        check(differing is not None and differing <= 230, "a shot matches the reference (%s)" % differing)

        # The first card in view in an Open cell whose lane's Later cell is in view too.
        tree = root()
        card, target = pick(tree)
        check(card is not None, "a card in an Open cell and its lane's Later cell are in view")
        if card:
            drag(d, win, near_top(card), near_top(target), steps=10)
            settle(d, lambda: True)
        d.close()
    finally:
        stop(proc)
    lines = [ln for ln in proc.stdout.read().splitlines() if ln.startswith("move ")]
    moved = card["key"][len("task-unit-"):] if card else "?"
    check(lines == ["move %s to later" % moved], "one drop logs one move (%r)" % lines)
    return check.end()


if __name__ == "__main__":
    sys.exit(main())
