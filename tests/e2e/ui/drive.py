"""Client of the desktop framework's test driver: JSON lines over the Unix
socket a program started with TANDREL_UI_DRIVE=<socket> listens on."""
import atexit
import contextlib
import glob
import json
import os
import shutil
import socket
import subprocess
import tempfile
import time


class DriveError(Exception):
    pass


class Drive:
    def __init__(self, path, wait=10.0):
        deadline = time.monotonic() + wait
        while True:
            try:
                self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                self.sock.connect(path)
                break
            except OSError:
                self.sock.close()
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)
        self.buf = b""

    def close(self):
        self.sock.close()

    def send(self, **cmd):
        self.sock.sendall((json.dumps(cmd) + "\n").encode())
        while b"\n" not in self.buf:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise DriveError("the program closed the driver socket")
            self.buf += chunk
        line, self.buf = self.buf.split(b"\n", 1)
        answer = json.loads(line)
        if "error" in answer:
            raise DriveError(answer["error"])
        return answer

    def tree(self):
        return self.send(cmd="tree")["windows"]

    def click(self, key):
        return self.send(cmd="click", key=key)

    def key(self, chord):
        return self.send(cmd="key", chord=chord)

    def type(self, text):
        return self.send(cmd="type", text=text)

    def compose(self, text, cursor=0):
        return self.send(cmd="compose", text=text, cursor=cursor)

    def wheel(self, key, dx, dy):
        return self.send(cmd="wheel", key=key, dx=dx, dy=dy)

    def shot(self, file):
        return self.send(cmd="shot", file=file)

    def idle(self):
        return self.send(cmd="idle")


def find(node, key):
    """The first element with that key in a tree from `tree`, or None."""
    if node.get("key") == key:
        return node
    for child in node.get("children", []):
        hit = find(child, key)
        if hit is not None:
            return hit
    return None


class Checks:
    """Each check printed as it is made; `end` prints the count and gives the
    program's exit status."""

    def __init__(self):
        self.passes, self.failures = [], []

    def __call__(self, ok, what):
        print(("ok   " if ok else "FAIL ") + what)
        (self.passes if ok else self.failures).append(what)

    def end(self):
        print("%d passed, %d failed" % (len(self.passes), len(self.failures)))
        return 1 if self.failures else 0


def root(d):
    """The tree of the driver's first window."""
    return d.tree()[0]["tree"]


def frames(node):
    """The frame elements under the canvas of a node, in tree order."""
    out = []

    def walk(n, inside):
        if inside and n.get("role") == "image":
            out.append(n)
        for c in n.get("children", []):
            walk(c, inside or n.get("key") == "tandrel-canvas")

    walk(node, False)
    return out


def node(d, key):
    """The node with that key in the driven program's first window, or None."""
    return find(d.tree()[0]["tree"], key)


def text_of(d, key):
    """The text of the node with that key, "" when there is none."""
    n = node(d, key)
    return n["text"] if n else ""


def temp_folder(prefix):
    """A new temporary folder, removed when the test exits: a test's shots and
    projects are left behind in no run."""
    tmp = tempfile.mkdtemp(prefix=prefix)
    atexit.register(shutil.rmtree, tmp, ignore_errors=True)
    return tmp


@contextlib.contextmanager
def gallery_page(gallery, page, demo=None):
    """The gallery started on page with its driver on a socket in a new
    temporary folder: yields the connected Drive and the folder, then stops
    the program and removes the folder. With demo (the app's resources
    folder) the page opens the bundled demo, with its data and cache in the
    folder."""
    tmp = tempfile.mkdtemp(prefix="tandrel-%s-" % page)
    sock = os.path.join(tmp, "drive", "ui.sock")
    env = dict(os.environ, TANDREL_UI_DRIVE=sock)
    if demo:
        env.update(TANDREL_DATA_DIR=os.path.join(tmp, "data"), TANDREL_CACHE_DIR=os.path.join(tmp, "cache"),
                   TANDREL_GALLERY_PROJECT="demo", TANDREL_GALLERY_RESOURCES=demo, HOME=tmp)
    proc = subprocess.Popen([gallery, "--page", page], env=env)
    try:
        d = Drive(sock, wait=30 if demo else 10.0)
        d.idle()
        yield d, tmp
        d.close()
    finally:
        stop(proc)
        shutil.rmtree(tmp, ignore_errors=True)


SHELL_TITLE = "Tandrel gallery: shell"


@contextlib.contextmanager
def shell_page(gallery, tmp, project, resources=None):
    """The gallery's shell page over project (a folder, or "demo": the
    bundled demo of resources, the app's resources folder), with its data,
    cache and home in tmp, which the caller owns, and its driver on a socket
    there: yields the connected Drive and the X id of its window, focused
    ("" when not exactly one is found), then stops the program."""
    sock = os.path.join(tmp, "drive", "ui.sock")
    env = dict(os.environ, TANDREL_DATA_DIR=os.path.join(tmp, "data"), TANDREL_CACHE_DIR=os.path.join(tmp, "cache"),
               HOME=tmp, TANDREL_UI_DRIVE=sock, TANDREL_GALLERY_PROJECT=project)
    if resources:
        env["TANDREL_GALLERY_RESOURCES"] = resources
    proc = subprocess.Popen([gallery, "--page", "shell"], env=env)
    try:
        d = Drive(sock, wait=30)
        d.idle()
        yield d, focused_window(SHELL_TITLE)
        d.close()
    finally:
        stop(proc)


def stop(proc):
    """Ends a program under test, killing it if it does not go within 10 s."""
    proc.terminate()
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()


def focused_window(title):
    """The X id of the one window with that title, given the input focus (no
    window manager runs under a bare Xvfb); "" when not exactly one is found."""
    found = subprocess.run(["xdotool", "search", "--sync", "--name", title], capture_output=True, text=True,
                           timeout=20).stdout.split()
    if len(found) != 1:
        return ""
    subprocess.run(["xdotool", "windowfocus", "--sync", found[0]], check=True, timeout=20)
    return found[0]


def settle(d, test, wait=5.0):
    """Whether test() holds once the X events sent so far reached the program:
    the driver's idle waits for SDL's queue, not for the X server's."""
    deadline = time.monotonic() + wait
    while True:
        d.idle()
        if test():
            return True
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)


def xdo(*args):
    """Runs xdotool with the arguments, failing the test when it fails."""
    subprocess.run(["xdotool", *[str(a) for a in args]], check=True, timeout=10)


def window_named(title, wait=10.0):
    """The X id of the first window with that title, waiting up to `wait`
    seconds for it to appear; "" when none does."""
    deadline = time.monotonic() + wait
    while True:
        out = subprocess.run(["xdotool", "search", "--name", title], capture_output=True, text=True)
        win = out.stdout.split("\n")[0].strip()
        if win or time.monotonic() > deadline:
            return win
        time.sleep(0.05)


def differing_pixels(a, b, fuzz=None):
    """How many pixels of two pictures differ (ImageMagick's compare, with a
    colour fuzz such as "1%"), or None when it could not compare them."""
    args = ["compare", "-metric", "AE"] + (["-fuzz", fuzz] if fuzz else []) + [a, b, "null:"]
    out = subprocess.run(args, capture_output=True, text=True).stderr.strip().split(" ")[0]
    return int(out) if out.isdigit() else None


def drag(d, win, start, end, steps=8):
    """A press at start, moves to end in steps and a release, each through the
    X server with xdotool's real pointer, waiting for the program after each."""
    (x, y), (tx, ty) = start, end
    xdo("mousemove", "--window", win, x, y)
    d.idle()
    xdo("mousedown", 1)
    d.idle()
    for i in range(1, steps + 1):
        xdo("mousemove", "--window", win, x + (tx - x) * i // steps, y + (ty - y) * i // steps)
        d.idle()
    xdo("mouseup", 1)
    d.idle()


def center(n):
    """The middle of a node's bounds, in whole window points."""
    b = n["bounds"]
    return int(b[0] + b[2] / 2), int(b[1] + b[3] / 2)


def click_at(d, win, n, count=1):
    """A real click (or several) on the middle of a node, through the X server."""
    x, y = center(n)
    xdo("mousemove", "--window", win, x, y)
    d.idle()
    if count == 1:
        xdo("click", 1)
    else:
        xdo("click", "--repeat", count, "--delay", 80, 1)
    d.idle()


def window_name(win):
    """The X window's title, "" when it has none."""
    out = subprocess.run(["xdotool", "getwindowname", win], capture_output=True, text=True, timeout=10)
    return out.stdout.strip()


def settled(d, key):
    """The node with that key once its place held for half a second, or None:
    pages that settle as their background looks come in move their buttons."""
    first = node(d, key)
    if first is None:
        return None
    time.sleep(0.5)
    d.idle()
    again = node(d, key)
    return again if again is not None and again["bounds"] == first["bounds"] else None


def uniform(png, box):
    """Whether a picture's region is one colour (a view that drew nothing), or
    could not be read."""
    x, y, w, h = (int(v) for v in box)
    spread = subprocess.run(["convert", png, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", "-format",
                             "%[fx:standard_deviation]", "info:"], capture_output=True, text=True, timeout=60)
    return spread.returncode != 0 or float(spread.stdout.strip() or 0) == 0


def stored_panes(data):
    """The panes value of the first app.json under a data folder that has
    one, as JSON text, or None."""
    for f in glob.glob(os.path.join(data, "**", "app.json"), recursive=True):
        try:
            with open(f) as fh:
                panes = json.load(fh).get("panes")
        except (OSError, ValueError):
            continue
        if panes:
            return json.dumps(panes)
    return None


def offer_png(path):
    """Puts the PNG file on the X clipboard with xclip and returns once the
    child xclip forks to serve it owns the selection."""
    subprocess.run(["xclip", "-selection", "clipboard", "-t", "image/png", "-i", path], check=True, timeout=10)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        targets = subprocess.run(["xclip", "-o", "-selection", "clipboard", "-t", "TARGETS"],
                                 capture_output=True, text=True, timeout=10)
        if "image/png" in targets.stdout:
            return
        time.sleep(0.05)
