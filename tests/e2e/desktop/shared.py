"""Two people in one shared session, as window tests need them: the test room
server on loopback, an X server of its own for each person beyond the first,
each person's program with its own data folder and display, and the Session
menu's share and join walked with real X input on that person's display."""
import contextlib
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ui"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drive import click_at, find, settle, settled, stop  # noqa: E402
import desktop  # noqa: E402


@contextlib.contextmanager
def x_server():
    """Xvfb on a free display for the block ("":N"), stopped however it ends.
    Xvfb picks the display itself and writes its number once it accepts
    connections, as scripts/with-xvfb does."""
    with tempfile.TemporaryFile(mode="w+") as number:
        proc = subprocess.Popen(["Xvfb", "-displayfd", str(number.fileno()), "-screen", "0", "1440x900x24",
                                 "-nolisten", "tcp", "-noreset"], pass_fds=(number.fileno(),),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            shown = ""
            deadline = time.monotonic() + 20
            while not shown and time.monotonic() < deadline:
                if proc.poll() is not None:
                    raise RuntimeError("Xvfb did not start")
                number.seek(0)
                n = number.read().strip()
                if n and subprocess.run(["xdpyinfo"], env=dict(os.environ, DISPLAY=":" + n),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0:
                    shown = ":" + n
                else:
                    time.sleep(0.05)
            if not shown:
                raise RuntimeError("Xvfb gave no display")
            yield shown
        finally:
            stop(proc)


@contextlib.contextmanager
def on_display(display):
    """xdotool, xclip and the programs started in the block reach that X server."""
    was = os.environ.get("DISPLAY")
    os.environ["DISPLAY"] = display
    try:
        yield
    finally:
        if was is None:
            os.environ.pop("DISPLAY", None)
        else:
            os.environ["DISPLAY"] = was


class RoomServer:
    """The test room server program: its server link, and its controls
    (tests/roomserver/main.cpp), each answered "ok" or "error: …"."""

    def __init__(self, proc, link):
        self.proc, self.link = proc, link

    def control(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        return self.proc.stdout.readline().strip()


@contextlib.contextmanager
def room_server(program, tmp):
    """room-server over a folder under tmp, with a certificate made for it;
    ended however the block ends."""
    home = os.path.join(tmp, "room-server")
    os.makedirs(os.path.join(home, "rooms"))
    cert, key = os.path.join(home, "cert.pem"), os.path.join(home, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                    "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=room.test"],
                   check=True, capture_output=True, timeout=30)
    proc = subprocess.Popen([program, "--data", os.path.join(home, "rooms"), "--cert", cert, "--key", key],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        link = proc.stdout.readline().strip()
        if not link.startswith("tandrel://server/"):
            raise RuntimeError("room-server gave no server link (%r)" % link)
        yield RoomServer(proc, link)
    finally:
        proc.stdin.close()
        stop(proc)


class Relay:
    """A loopback TCP relay to a server's address whose port can be cut (no
    longer listening, every connection through it ended) and opened again on
    the same port: a server that goes away and comes back at its address. A
    silent cut keeps the port taking connections that are never answered, so
    each dial waits out its whole limit: a session stays joining again for
    minutes rather than seconds, however slowly the test goes meanwhile."""

    def __init__(self, host, port):
        self.target = (host, port)
        self.port = 0
        self.lock = threading.Lock()
        self.conns = []
        self.listener = None
        self.open()

    def open(self):
        self.cut()
        s = socket.socket()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind(("127.0.0.1", self.port))
        s.listen(16)
        self.port = s.getsockname()[1]
        self.listener = s
        threading.Thread(target=self._accept, args=(s,), daemon=True).start()

    def cut(self, silent=False):
        s, self.listener = self.listener, None
        if s:
            with contextlib.suppress(OSError):
                s.shutdown(socket.SHUT_RDWR)
            s.close()
        with self.lock:
            conns, self.conns = self.conns, []
        for c in conns:
            with contextlib.suppress(OSError):
                c.shutdown(socket.SHUT_RDWR)
            c.close()
        if silent:
            h = socket.socket()
            h.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            h.bind(("127.0.0.1", self.port))
            h.listen(16)
            self.listener = h
            threading.Thread(target=self._hold, args=(h,), daemon=True).start()

    def _hold(self, s):
        """Takes each connection to the silent port and keeps it unanswered."""
        while True:
            try:
                c, _ = s.accept()
            except OSError:
                return
            with self.lock:
                if self.listener is not s:
                    c.close()
                    return
                self.conns.append(c)

    def _accept(self, s):
        while True:
            try:
                c, _ = s.accept()
            except OSError:
                return
            try:
                u = socket.create_connection(self.target, timeout=10)
                u.settimeout(None)
            except OSError:
                c.close()
                continue
            with self.lock:
                if self.listener is not s:
                    c.close()
                    u.close()
                    return
                self.conns += [c, u]
            for a, b in ((c, u), (u, c)):
                threading.Thread(target=self._pump, args=(a, b), daemon=True).start()

    @staticmethod
    def _pump(a, b):
        try:
            while True:
                data = a.recv(65536)
                if not data:
                    break
                b.sendall(data)
        except OSError:
            pass
        finally:
            for x in (a, b):
                with contextlib.suppress(OSError):
                    x.shutdown(socket.SHUT_RDWR)


class Person:
    """One person's program: its environment, display, driver and window.
    Everything that sends X input runs inside `with person.x():`."""

    def __init__(self, name, env, display):
        self.name, self.env, self.display = name, env, display
        self.proc = self.d = self.win = None
        self.log = os.path.join(env["TANDREL_DATA_DIR"] + "-app.log")

    def x(self):
        return on_display(self.display)

    def start(self, app):
        """The program on the person's display, its log lines kept in self.log."""
        with self.x(), open(self.log, "ab") as log:
            env = dict(self.env, DISPLAY=self.display)
            self.proc, self.d, self.win = desktop.start(app, env, log)

    def end(self):
        if self.d:
            self.d.close()
        if self.proc:
            stop(self.proc)
        self.proc = self.d = self.win = None

    def logged(self, words):
        """How many of the program's log lines so far hold the words."""
        with open(self.log, errors="replace") as f:
            return sum(words in line for line in f)

    def tree(self):
        return desktop.main_tree(self.d)

    def at(self, key):
        return find(self.tree(), key)

    def click(self, n):
        click_at(self.d, self.win, n)

    def settle(self, test, wait=5.0):
        return settle(self.d, test, wait)

    def menu(self, title, item):
        """Opens a menu of the strip and clicks the row labelled item; the
        row's enabled flag and why it is off (its tooltip), or None when the
        row is not there. A row that is off closes nothing: Escape does."""
        self.click(desktop.wait_for("the menu " + title, lambda: settled(self.d, "fw-menubar-" + title), 20))
        panel = lambda: self.at("fw-menubar-menu-" + title)  # noqa: E731
        row = desktop.poll(lambda: desktop.labelled(panel() or {}, item), 10)
        if not row:
            return None
        on = row.get("enabled", True)
        self.click(row)
        if not on or not self.settle(lambda: panel() is None, 2):
            desktop.keys("Escape")
            self.settle(lambda: panel() is None, 5)
        return on, row.get("tooltip", "")

    def fill(self, key, text):
        """A click into the field, Ctrl+A and the text pasted from this
        display's clipboard: a person's paste, quicker than typing a link."""
        field = desktop.wait_for("the field " + key, lambda: settled(self.d, key), 20)
        self.click(field)
        put_clipboard(text)
        desktop.keys("ctrl+a", "ctrl+v")
        return self.settle(lambda: (self.at(key) or {}).get("value") == text, 10)


def put_clipboard(text):
    """The text on the clipboard of the display in use, served by xclip."""
    subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=text, text=True, check=True, timeout=10)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and read_clipboard() != text:
        time.sleep(0.05)


def read_clipboard():
    got = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, text=True, timeout=10)
    return got.stdout if got.returncode == 0 else ""


def share(person, server):
    """Session › Share Project… on the person's open project: the server link
    and the person's name, Share, then the session sheet's Copy Invite Link;
    the invite link read from the clipboard, "" when the share did not end in
    the session sheet. The sheet is closed with Done."""
    with person.x():
        if person.menu("Session", "Share Project…") != (True, ""):
            return ""
        person.fill("share-server-field", server.link)
        person.fill("share-name-field", person.name)
        person.click(desktop.wait_for("Share", lambda: settled(person.d, "share-project-go"), 10))
        if not person.settle(lambda: person.at("session-copy-invite") is not None, 90):
            return ""
        put_clipboard("")
        person.click(desktop.wait_for("Copy Invite Link", lambda: settled(person.d, "session-copy-invite"), 10))
        invite = desktop.poll(lambda: read_clipboard() if read_clipboard().startswith("tandrel://join/") else "",
                              10)
        person.click(person.at("session-done"))
        person.settle(lambda: person.at("session-sheet") is None, 10)
        return invite


def join_sheet(person, invite):
    """Session › Join Session… with the invite and the person's name typed
    in, and Join pressed; whether the sheet took them."""
    with person.x():
        if person.menu("Session", "Join Session…") != (True, ""):
            return False
        person.fill("join-invite-field", invite)
        person.fill("join-name-field", person.name)
        person.click(desktop.wait_for("Join", lambda: settled(person.d, "join-go"), 10))
        return person.settle(lambda: person.at("join-sheet") is None, 10)


def joined(person, seconds=90):
    """Whether the person's window shows a shared session's people."""
    return person.settle(lambda: person.at("session-people") is not None, seconds)


def open_link(app, person, link):
    """The link opened as another program opens it: tandrel-app started again
    with it, which hands it to the running program and ends."""
    with person.x():
        subprocess.run([app, link], env=dict(person.env, DISPLAY=person.display), timeout=60,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
