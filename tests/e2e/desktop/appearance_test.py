#!/usr/bin/env python3
"""tandrel-app under Xvfb: the person's appearance reaches every surface. The
bundled demo is opened from the start page, View > Customize View >
Appearance > Dark is chosen through the in-window menu bar with the real
pointer (xdotool at screen coordinates), and the window's own pixels, as the
X server holds them, show the map's canvas, the menu bar and an open menu in
the dark look, and the settings window's text fields too; Light brings the
light look back. Escape closes those menus one at a time, the deepest first.

Usage: appearance_test.py PATH/TO/tandrel-app   (run by ctest under scripts/with-xvfb)"""
import os
import re
import subprocess
import sys
from collections import Counter

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "ui"))
sys.path.insert(0, os.path.dirname(__file__))
from drive import Drive, Checks, find, focused_window, node, settle, settled, stop, window_named, xdo  # noqa: E402
import desktop  # noqa: E402

check = Checks()

# The map canvas's ground and the menus' fill, light and dark.
CANVAS = {"light": (0xF7, 0xF7, 0xF8), "dark": (0x12, 0x12, 0x14)}
MENU = {"light": (0xFF, 0xFF, 0xFF), "dark": (0x21, 0x21, 0x24)}


def origin(win):
    """The window's top left on the screen."""
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", win], capture_output=True, text=True,
                         timeout=10).stdout
    vals = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return int(vals.get("X", 0)), int(vals.get("Y", 0))


def press(d, win, n):
    """A real click on the middle of a node: the pointer moved to its screen
    place and button 1 clicked, no window named to xdotool."""
    ox, oy = origin(win)
    b = n["bounds"]
    xdo("mousemove", ox + int(b[0] + b[2] / 2), oy + int(b[1] + b[3] / 2))
    d.idle()
    xdo("click", 1)
    d.idle()


def pixels(win, tmp):
    """The window's picture from the X server: (width, height, rgb bytes)."""
    ppm = os.path.join(tmp, "shot.ppm")
    png = os.path.join(tmp, "shot.png")
    subprocess.run(["import", "-window", win, png], check=True, timeout=60)
    subprocess.run(["convert", png, "-depth", "8", ppm], check=True, timeout=60)
    with open(ppm, "rb") as f:
        data = f.read()
    # P6\n<w> <h>\n<max>\n<bytes>: one blank ends the header, and the bytes
    # may begin with what reads as blanks (a dark pixel is 09 09 0B).
    head = re.match(rb"P6\s+(\d+)\s+(\d+)\s+\d+\s", data)
    w, h = int(head.group(1)), int(head.group(2))
    return w, h, data[head.end():head.end() + w * h * 3]


def commonest(shot, box):
    """The colour most pixels of a box have."""
    w, h, rgb = shot
    x0, y0 = max(0, int(box[0]) + 2), max(0, int(box[1]) + 2)
    x1, y1 = min(w, int(box[0] + box[2]) - 2), min(h, int(box[1] + box[3]) - 2)
    seen = Counter()
    for y in range(y0, y1, 3):
        row = y * w * 3
        for x in range(x0, x1, 3):
            i = row + x * 3
            seen[(rgb[i], rgb[i + 1], rgb[i + 2])] += 1
    return seen.most_common(1)[0][0] if seen else None


def hexed(c):
    return "#%02X%02X%02X" % c if c else "none"


def canvas_box(d):
    canvas = find(node(d, "pane-map") or {}, "tandrel-canvas")
    return canvas["bounds"] if canvas else None


def looks(d, win, tmp, want, what):
    """Waits until the canvas's ground is the wanted look's, then checks the
    menu bar's fill and, with the View menu opened by a click, the menu's."""
    box = canvas_box(d)
    ground = [None]

    def painted():
        ground[0] = commonest(pixels(win, tmp), box)
        return ground[0] == CANVAS[want]

    check(box is not None and desktop.poll(lambda: settle(d, painted, 1), 20),
          "%s: the map's canvas is painted %s (%s)" % (what, hexed(CANVAS[want]), hexed(ground[0])))
    bar = node(d, "fw-menubar")
    shot = pixels(win, tmp)
    got = commonest(shot, bar["bounds"]) if bar else None
    check(got == MENU[want], "%s: the menu bar is %s (%s)" % (what, hexed(MENU[want]), hexed(got)))
    view = node(d, "fw-menubar-View")
    if view:
        press(d, win, view)
    panel = desktop.poll(lambda: settled(d, "fw-menubar-menu-View"), 10)
    got = commonest(pixels(win, tmp), panel["bounds"]) if panel else None
    check(got == MENU[want], "%s: the open View menu is %s (%s)" % (what, hexed(MENU[want]), hexed(got)))
    xdo("key", "Escape")
    settle(d, lambda: node(d, "fw-menubar-menu-View") is None, 10)


def walk(d, win, path):
    """Opens View and walks the menu rows named by path with real clicks."""
    view = desktop.wait_for("the menu bar's View", lambda: settled(d, "fw-menubar-View"), 20)
    press(d, win, view)
    for title in path:
        row = desktop.wait_for('the menu row "%s"' % title, lambda: settled(d, title), 10)
        press(d, win, row)


def choose(d, win, path):
    """Walks View's rows down to a command: its click closes the menu."""
    walk(d, win, path)
    return settle(d, lambda: node(d, "fw-menubar-menu-View") is None, 10)


def escape_walk(d, win):
    """View > Customize View > Appearance opened with real clicks, the pointer
    left on Appearance: each Escape closes the deepest open menu, View last."""
    walk(d, win, ["Customize View", "Appearance"])
    desktop.wait_for('the menu row "Dark"', lambda: node(d, "Dark"), 10)
    # A menu is told by a row of its own: Appearance's Dark, Customize View's Appearance, View's Customize View.
    for menu, row, gone in (("Customize View", "Appearance", "Dark"), ("View", "Customize View", "Appearance"),
                            ("", "", "Customize View")):
        xdo("key", "Escape")
        check(settle(d, lambda: node(d, gone) is None and
                     (node(d, row) is not None if row else node(d, "fw-menubar-menu-View") is None), 10),
              "Escape closes the deepest menu: %s" % ("%s stays open" % menu if menu else "then View itself"))


def settings_tree(d):
    for w in d.tree():
        t = w.get("tree") or {}
        if find(t, "settings-sections"):
            return t
    return None


def settings_text(d, tmp, what):
    """Opens the settings window on After Each Task and checks that the
    prompt's words are drawn lighter than their field, as the dark look
    wants; the window closes again."""
    xdo("key", "ctrl+comma")
    sw = window_named("^Settings$", 20)
    check(sw != "", "%s: Ctrl+, opens the Settings window" % what)
    if not sw:
        return
    subprocess.run(["xdotool", "windowfocus", "--sync", sw], timeout=20)
    section = desktop.poll(lambda: find(settings_tree(d) or {}, "settings-section-passes"), 10)
    if section:
        b = section["bounds"]
        xdo("mousemove", "--window", sw, int(b[0] + b[2] / 2), int(b[1] + b[3] / 2))
        xdo("click", 1)
    field = desktop.poll(lambda: find(settings_tree(d) or {}, "settings-pass-0-prompt"), 10)
    check(field is not None and field.get("value"), "%s: After Each Task shows a pass's prompt" % what)
    if field:
        counts = [0, 0]

        def lit():
            # The words are the pixels far from the field's own colour: most
            # of them lighter than it, not darker.
            w, h, rgb = pixels(sw, tmp)
            ground = commonest((w, h, rgb), field["bounds"])
            x, y, fw_, fh = (int(v) for v in field["bounds"])
            lum = lambda c: (c[0] * 299 + c[1] * 587 + c[2] * 114) // 1000  # noqa: E731
            shades = [lum(rgb[(yy * w + xx) * 3:(yy * w + xx) * 3 + 3]) - lum(ground)
                      for yy in range(y + 4, min(h, y + fh - 4)) for xx in range(x + 4, min(w, x + fw_ - 4), 2)]
            counts[:] = [sum(1 for v in shades if v > 20), sum(1 for v in shades if v < -20)]
            return counts[0] > 100 and counts[0] > 4 * counts[1]
        check(desktop.poll(lit, 10), "%s: the prompt's text is light on its dark field (%d lighter, %d darker pixels)"
              % (what, counts[0], counts[1]))
    xdo("key", "ctrl+w")
    settle(d, lambda: settings_tree(d) is None, 10)


def main():
    app = sys.argv[1]
    if desktop.skipped(("xdotool", "import")):
        return 77
    with desktop.scratch("tandrel-looks-") as tmp:
        env = desktop.environment(tmp)
        env["SDL_RENDER_DRIVER"] = "software"
        proc = subprocess.Popen([app], env=env)
        try:
            d = Drive(env["TANDREL_UI_DRIVE"], wait=30)
            d.idle()
            win = focused_window("^Tandrel$")
            check(win != "", "xdotool finds the window titled Tandrel")
            shown = desktop.open_demo(d, win)
            check(len(shown) > 0, "Explore Demo opens the demo's map")
            looks(d, win, tmp, "light", "at first")
            escape_walk(d, win)
            check(choose(d, win, ["Customize View", "Appearance", "Dark"]),
                  "View > Customize View > Appearance > Dark is chosen and the menu closes")
            looks(d, win, tmp, "dark", "after Dark")
            settings_text(d, tmp, "after Dark")
            check(choose(d, win, ["Customize View", "Appearance", "Light"]),
                  "View > Customize View > Appearance > Light is chosen and the menu closes")
            looks(d, win, tmp, "light", "after Light")
            d.close()
        except desktop.NotInTime as e:
            check(False, str(e))
        finally:
            stop(proc)
    return check.end()


if __name__ == "__main__":
    sys.exit(main())
