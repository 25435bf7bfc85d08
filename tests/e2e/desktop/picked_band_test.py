#!/usr/bin/env python3
"""tandrel-app under Xvfb with real X input over a captured shop: three
journeys side by side in the Journeys tab, picked by a click and a
Shift+click on the third, draw one band whose outer corners are round and
whose joined edges are square, read from the window's pixels: each outer
corner's outermost pixel shows the ground, the band's edges beside it and
its side where two rows meet show the band's colour. Done twice, the picks
let go between.

Usage: picked_band_test.py PATH/TO/tandrel-app PATH/TO/tandrel PATH/TO/make_map_runs.py"""
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ui"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drive import Checks, click_at, node, settle, xdo  # noqa: E402
import desktop  # noqa: E402
from desktop import main_tree, open_recent, running, under  # noqa: E402

check = Checks()


def colour(png, x, y):
    """The (r, g, b) at a point of a picture."""
    got = re.findall(r"[\d.]+", desktop.pixel(png, x, y))
    return tuple(int(float(v)) for v in got[:3]) if len(got) >= 3 else (-1, -1, -1)


def near(a, b, by=8):
    return all(abs(p - q) <= by for p, q in zip(a, b))


def three_rows(d):
    """Three journey rows one under the other with no gap, top to bottom, or None."""
    rows = sorted((n for n in under(main_tree(d), "journey-row-")), key=lambda n: n["bounds"][1])
    for i in range(len(rows) - 2):
        a, b, c = (r["bounds"] for r in rows[i:i + 3])
        if abs(a[1] + a[3] - b[1]) <= 1 and abs(b[1] + b[3] - c[1]) <= 1 and a[0] == b[0] == c[0]:
            return rows[i:i + 3]
    return None


def picked(d, key):
    """The journey button of a row ("journey-row-ID" -> "journey-ID")."""
    return node(d, "journey-" + key[len("journey-row-"):])


def band(d, win, tmp, turn):
    say = "turn %d: " % turn
    rows = desktop.wait_for("three journeys one under the other", lambda: three_rows(d), 20)
    click_at(d, win, picked(d, rows[0]["key"]))
    xdo("keydown", "shift")
    click_at(d, win, picked(d, rows[2]["key"]))
    xdo("keyup", "shift")
    check(settle(d, lambda: node(d, "journey-picks-delete") is not None, 10),
          say + "a click and a Shift+click pick three journeys (the bar's Delete shows)")
    # The pointer leaves the rows, so no hover tints them.
    tab = node(d, "sidebar-tabs-0")["bounds"]
    xdo("mousemove", "--window", win, int(tab[0] + tab[2] / 2), int(tab[1] + tab[3] / 2))
    shot = os.path.join(tmp, "band-%d.png" % turn)
    d.idle()
    d.shot(shot)
    top, low = rows[0]["bounds"], rows[2]["bounds"]
    # The band fills the rows inside their one-point borders, to the rows' sides.
    x0, x1 = top[0], top[0] + top[2] - 1
    y0, y1 = top[1] + 1, low[1] + low[3] - 2
    fill = colour(shot, top[0] + top[2] / 2, rows[1]["bounds"][1] + 2)
    ground = colour(shot, x0 - 3, rows[1]["bounds"][1] + rows[1]["bounds"][3] / 2)
    check(not near(fill, ground, 4), say + "the band stands apart from the ground (%r on %r)" % (fill, ground))
    corners = {"top left": (x0, y0), "top right": (x1, y0), "bottom right": (x1, y1), "bottom left": (x0, y1)}
    for name, (x, y) in corners.items():
        got = colour(shot, x, y)
        check(not near(got, fill), say + "the band's %s corner is round: its outermost pixel is not the band's "
              "colour (%r, the band %r)" % (name, got, fill))
    # Past the arcs, along the top and bottom edges and down the sides.
    for name, (x, y) in {"top edge": (x0 + 12, y0), "bottom edge": (x1 - 12, y1), "left side": (x0, y0 + 12),
                         "right side": (x1, y1 - 12)}.items():
        got = colour(shot, x, y)
        check(near(got, fill), say + "the band's %s is its colour (%r, the band %r)" % (name, got, fill))
    # Where two picked rows meet the side runs straight on.
    for i, r in enumerate(rows[1:], 1):
        y = r["bounds"][1]
        for side, x in (("left", x0), ("right", x1)):
            got = colour(shot, x, y)
            check(near(got, fill), say + "the %s side is square where rows %d and %d meet (%r, the band %r)"
                  % (side, i, i + 1, got, fill))
    # A plain click lets the picks go.
    click_at(d, win, picked(d, rows[0]["key"]))
    check(settle(d, lambda: node(d, "journey-picks-delete") is None, 10), say + "a plain click lets the picks go")


def checks(app, env, shop, tmp):
    with running(app, env) as (_, d, win):
        open_recent(d, win, shop)
        desktop.wait_for("the shop's map", lambda: desktop.settled_frames(d), 90)
        click_at(d, win, desktop.wait_for("the Journeys tab", lambda: node(d, "sidebar-tabs-0"), 20))
        for turn in (1, 2):
            band(d, win, tmp, turn)


if __name__ == "__main__":
    sys.exit(desktop.shop_main(check, "tandrel-picked-band-", checks, ("xdotool", "sqlite3", "convert")))
