"""The gallery's controls page in a real window under Xvfb (run through
scripts/with-xvfb): keys typed by xdotool through the X server reach the
multi-line text input, its typed-text hook pairs a bracket, and the text
shows in the window; a paste hook sees the clipboard's types, from another
program and from our own copy."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
import drive  # noqa: E402
from drive import Drive, find, Checks, focused_window, stop  # noqa: E402

check = Checks()


def value_of(d, key):
    node = find(d.tree()[0]["tree"], key)
    return None if node is None else node.get("value", "")


def wait_for_value(d, key, want, seconds=10):
    deadline = time.monotonic() + seconds
    got = value_of(d, key)
    while got != want and time.monotonic() < deadline:
        time.sleep(0.05)
        got = value_of(d, key)
    return got


def text_of(d, key):
    node = find(d.tree()[0]["tree"], key)
    return None if node is None else node.get("text")


def region_differs(before, after, bounds, tmp):
    x, y, w, h = (int(v) for v in bounds)
    crop = "%dx%d+%d+%d" % (w, h, x, y)
    a, b = os.path.join(tmp, "a.png"), os.path.join(tmp, "b.png")
    subprocess.run(["convert", before, "-crop", crop, "+repage", a], check=True)
    subprocess.run(["convert", after, "-crop", crop, "+repage", b], check=True)
    diff = subprocess.run(["compare", "-metric", "AE", a, b, os.path.join(tmp, "d.png")],
                          capture_output=True, text=True)
    return diff.stderr.strip().split(" ")[0] != "0"


def main():
    gallery = sys.argv[1]
    tmp = tempfile.mkdtemp(prefix="tandrel-controls-")
    sock = os.path.join(tmp, "drive", "ui.sock")
    env = dict(os.environ, TANDREL_UI_DRIVE=sock)
    title = "Tandrel gallery: fw-controls"
    proc = subprocess.Popen([gallery, "--page", "fw-controls"], env=env)
    try:
        d = Drive(sock)
        d.idle()
        check(focused_window(title) != "", "the page's window is found by its title")
        before = os.path.join(tmp, "before.png")
        d.shot(before)

        subprocess.run(["xdotool", "type", "--delay", "15", "call(x"], check=True, timeout=30)
        got = wait_for_value(d, "notes", "call(x)")
        check(got == "call(x)", "typed keys reach the multi-line input and its hook pairs the bracket (%r)" % got)
        subprocess.run(["xdotool", "key", "--delay", "15", "End", "Return"], check=True, timeout=30)
        subprocess.run(["xdotool", "type", "--delay", "15", "teh #tag"], check=True, timeout=30)
        want = "call(x)\nteh #tag"
        got = wait_for_value(d, "notes", want)
        check(got == want, "Return breaks the line and typing goes on (%r)" % got)

        after = os.path.join(tmp, "after.png")
        d.shot(after)
        node = find(d.tree()[0]["tree"], "notes")
        check(node is not None and region_differs(before, after, node["bounds"], tmp),
              "the typed text is drawn inside the input")

        # A picture offered by another program: the paste hook is told so.
        pic = os.path.join(tmp, "one.png")
        subprocess.run(["convert", "-size", "2x2", "xc:red", pic], check=True)
        drive.offer_png(pic)
        d.click("title")
        d.key("Ctrl+V")
        got = text_of(d, "paste-types")
        check(got == "image/png", "a paste hook sees another program's picture type (%r)" % got)
        # Our own copy of text: its type, read without asking X (SDL answers only in our loop).
        d.type("A title")
        d.key("Ctrl+A")
        d.key("Ctrl+C")
        d.key("Ctrl+V")
        got = text_of(d, "paste-types")
        check(got == "text/plain", "a paste hook sees our own text's type (%r)" % got)
        got = value_of(d, "title")
        check(got == "A title", "the paste over the selection puts the copied text back (%r)" % got)
        d.close()
    finally:
        stop(proc)
        shutil.rmtree(tmp, ignore_errors=True)
    return check.end()


if __name__ == "__main__":
    sys.exit(main())
