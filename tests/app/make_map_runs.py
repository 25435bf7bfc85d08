#!/usr/bin/env python3
"""Writes tandrel.trace/1 run folders with PNG screenshots for the map's
end-to-end tests, with the standard library only.

  make_map_runs.py OUT COMMIT          the shop: a scenario, typed journeys
                                       extending it, a stay step, a test with
                                       its source, on Android (phone, tablet
                                       and an unsized device; two seeds) and
                                       on the web
  make_map_runs.py OUT COMMIT wide     50 journeys of 28 screens each
  make_map_runs.py OUT COMMIT code     the shop with the code its steps ran
  make_map_runs.py OUT COMMIT pair     a cart on Android (seed a), the iOS
                                       presentation (seed b) and the iOS app
                                       (seed a, named basket)
  make_map_runs.py OUT COMMIT looks    one journey on the web as a phone and
                                       as a tablet; sign-in on the phone only
  make_map_runs.py OUT COMMIT many N   one journey of N screens, each with a
                                       picture of its own
  make_map_runs.py OUT COMMIT journeys J N
                                       J journeys of N screens each, every
                                       screen with a picture of its own
  make_map_runs.py OUT COMMIT hotspots one home picture whose Go leads to A, B, C
                                       and A's Back leads home; a list
                                       with a saved scene and a damaged scene

Each run lands in OUT/<run>/ (trace.ndjson and shots/).
"""
import json
import os
import struct
import sys
import zlib


def png(w, h, seed):
    """A w x h RGBA picture whose colour comes from seed, so blobs differ."""
    r, g, b = (seed * 67) % 256, (seed * 131) % 256, (seed * 29) % 256
    row = b"\0" + bytes([r, g, b, 255]) * w
    raw = row * h

    def chunk(t, d):
        return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


class Run:
    def __init__(self, out, run, commit, platform, seed, device, size):
        self.folder = os.path.join(out, run)
        os.makedirs(os.path.join(self.folder, "shots"), exist_ok=True)
        self.size = size
        self.seq = 0
        self.records = [{
            "type": "meta", "schema": "tandrel.trace/1", "run": run, "commit": commit,
            "source": "crawler", "dataSource": "fixture", "proofLevel": "native-tap",
            "facets": {"platform": platform, "seed": seed, "deviceModel": device},
            "clock": {"wallStart": "2026-01-02T03:04:05Z", "monoStart": 0},
        }]
        self.steps = []
        self.code = []

    def journey(self, jid, name, section, refs=None):
        j = {"type": "journey", "id": jid, "name": name, "section": section}
        if refs:
            j["sourceRefs"] = refs
        self.records.append(j)

    def step(self, sid, journey, screen, name, action, group="", replay=None, colour=0, detail=None, nav=None):
        self.seq += 1
        shot = "shots/%s.png" % sid
        w, h = self.size
        with open(os.path.join(self.folder, shot), "wb") as f:
            f.write(png(w, h, colour or self.seq))
        s = {"type": "step", "id": sid, "seq": self.seq, "journey": journey, "status": "passed",
             "action": action, "nav": {"after": nav or "/" + screen},
             "screen": {"name": name, "identity": {"method": "typed", "key": screen, "confidence": 1}},
             "artifacts": [{"kind": "screenshot", "phase": "after", "path": shot, "w": w, "h": h}]}
        if detail is not None:  # the step's requests, as action-detail evidence
            path = "%s-requests.json" % sid
            with open(os.path.join(self.folder, path), "w") as f:
                json.dump(detail, f)
            s["artifacts"].append({"kind": "action-detail", "path": path, "format": "json"})
        if group:
            s["group"] = group
        if replay:
            s["replayPath"] = replay
        self.steps.append(s)

    def tree(self, sid, root):
        """A UI tree after the step, at twice the screenshot's size."""
        w, h = self.size
        path = "trees/%s.json" % sid
        os.makedirs(os.path.join(self.folder, "trees"), exist_ok=True)
        with open(os.path.join(self.folder, path), "w") as f:
            json.dump({"schema": "tandrel.tree/1", "w": w * 2, "h": h * 2, "root": root}, f)
        for s in self.steps:
            if s["id"] == sid:
                s["artifacts"].append({"kind": "tree", "phase": "after", "path": path})

    def ran(self, sid, file, symbol, line, repo=""):
        a = {"type": "attribution", "step": sid, "file": file, "symbol": symbol, "line": line,
             "tier": "handler", "source": "coverage"}
        if repo:
            a["repo"] = repo
        self.code.append(a)

    def write(self):
        with open(os.path.join(self.folder, "trace.ndjson"), "w") as f:
            for r in self.records + self.steps + self.code + [{"type": "end", "status": "passed"}]:
                f.write(json.dumps(r) + "\n")


def tap(label):
    return {"kind": "tap", "target": {"label": label}}


def shop(out, commit, code=False):
    login_ref = [{"kind": "test", "ref": "e2e/LoginTest.kt#testLogIn", "line": 12}]
    for run, platform, seed, device in (("and1", "android", "s1", "viewport-393x852@3"),
                                        ("and2", "android", "s2", "viewport-820x1180@2"),
                                        ("web1", "web", "s3", "viewport-1280x800@1"),
                                        ("and3", "android", "s1", "Acme Phone")):
        r = Run(out, run, commit, platform, seed, device, (36, 78) if platform == "android" else (128, 80))
        r.journey("scenario/home", "Home", "Shop")
        r.journey("typed/home/cart", "Home \u2192 Cart", "Shop")
        r.journey("typed/home/cart/pay", "Checkout \u2192 Pay", "Shop")
        r.journey("test/login", "Sign in", "Account", login_ref)
        p = run + "-"
        r.step(p + "h1", "scenario/home", "home", "Home", {"kind": "launch"})
        if run == "and3":  # a device whose model names no size
            r.write()
            continue
        r.step(p + "c1", "typed/home/cart", "cart", "Cart", tap("Cart"), replay=[p + "h1"])
        r.step(p + "y1", "typed/home/cart/pay", "pay", "Pay", tap("Pay"), replay=[p + "h1", p + "c1"])
        r.step(p + "y2", "typed/home/cart/pay", "pay", "Pay", {"kind": "swipe"}, group="stay")
        if run != "and2":
            r.step(p + "l1", "test/login", "login", "Log in", {"kind": "launch"})
            r.step(p + "l2", "test/login", "home", "Home", tap("Sign in"))
            r.step(p + "l3", "test/login", "cart", "Cart", tap("Cart"))
        if code:
            # The cart saves the user inside lines 10-20; paying saves it
            # further down; signing in loads it; a server's copy of the
            # file is another repository's.
            r.ran(p + "c1", "app/models/user.rb", "save", 12)
            if platform == "android":  # the cart's pay button, which the next step taps
                label = {"name": "PayLabel", "role": "text", "label": "Pay", "file": "app/cart.rb", "line": 10,
                         "bounds": {"x": 10, "y": 102, "w": 52, "h": 16}}
                button = {"name": "PayButton", "role": "button", "label": "Pay", "file": "app/cart.rb",
                          "line": 9, "bounds": {"x": 8, "y": 100, "w": 56, "h": 20}, "children": [label]}
                r.tree(p + "c1", {"name": "CartScreen", "file": "app/cart.rb", "line": 1,
                                  "bounds": {"x": 0, "y": 0, "w": 72, "h": 156}, "children": [button]})
            r.ran(p + "y1", "app/models/user.rb", "save", 31)
            r.ran(p + "y1", "app/models/cart.rb", "total", 4)
            if run != "and2":
                r.ran(p + "l2", "app/models/user.rb", "load", 15)
                r.ran(p + "l3", "app/models/user.rb", "save", 20, repo="api")
        r.write()


def wide(out, commit):
    r = Run(out, "wide", commit, "android", "s1", "viewport-393x852@3", (9, 20))
    for j in range(50):
        jid = "scenario/j%02d" % j
        r.journey(jid, "Journey %02d" % j, "Wide")
        for s in range(28):
            r.step("w%02d-%02d" % (j, s), jid, "j%02d-s%02d" % (j, s), "Screen %d.%d" % (j, s), tap("Next"),
                   colour=j * 28 + s + 1)
    r.write()


def many(out, commit, n):
    r = Run(out, "many", commit, "android", "s1", "viewport-393x852@3", (9, 20))
    r.journey("scenario/many", "Many", "Pictures")
    for i in range(n):
        # Colours repeat every 256 seeds; a taller picture keeps the blob its own.
        r.size = (9, 20 + i // 256)
        r.step("m%04d" % i, "scenario/many", "m%04d" % i, "Screen %d" % i, tap("Next"), colour=i + 1)
    r.write()


def journeys(out, commit, count, n):
    r = Run(out, "journeys", commit, "android", "s1", "viewport-393x852@3", (9, 20))
    for j in range(count):
        jid = "scenario/j%03d" % j
        r.journey(jid, "Journey %03d" % j, "Many")
        for s in range(n):
            i = j * n + s
            r.size = (9, 20 + i // 256)
            r.step("j%03d-%03d" % (j, s), jid, "j%03d-s%03d" % (j, s), "Screen %d.%d" % (j, s), tap("Next"),
                   colour=i + 1)
    r.write()


REQUESTS = {"requests": [
    {"url": "http://localhost:3000/api/cart?id=7", "method": "GET", "status": 200, "operations": ["Cart"]},
    {"URL": "http://localhost:3000/api/cart?id=7", "Method": "GET", "Status": 200, "Operations": ["Cart"],
     "count": 5},
    {"url": "http://[::1]:3000/app.js", "method": "GET", "type": "script", "status": 200},
    {"url": "https://pay.example:8443/v1/a%2Fb", "method": "POST", "status": 503},
    {"url": "https://cdn.example/font.woff", "method": "GET", "type": "font", "failed": "net::ERR_ABORTED"},
]}


def looks(out, commit):
    for run, device, size in (("wph", "viewport-393x852@3", (39, 85)), ("wtb", "viewport-820x1180@2", (82, 118))):
        r = Run(out, run, commit, "web", "a", device, size)
        r.journey("scenario/shop", "Shop", "Shop")
        r.step("h1", "scenario/shop", "home", "Home", {"kind": "launch"})
        r.step("c1", "scenario/shop", "cart", "Cart", tap("Cart"), detail=REQUESTS if run == "wph" else None)
        if run == "wph":
            r.step("l1", "scenario/shop", "login", "Sign in", tap("Sign in"))
        r.write()


def pair(out, commit):
    for run, platform, seed, screen, size in (("pand", "android", "a", "cart", (270, 585)),
                                              ("ppres", "ios-presentation", "b", "cart", (540, 540)),
                                              ("pios", "ios", "a", "basket", (540, 540))):
        r = Run(out, run, commit, platform, seed, "viewport-393x852@3", size)
        r.journey("scenario/cart", "Cart", "Shop")
        r.step("st_4711", "scenario/cart", screen, screen.title(), {"kind": "launch"}, nav="/cart")
        r.write()


def play(out, commit):
    """Taps on bounded controls, for playing stored frames: Cart from the home
    screen, then Pay, whose box reaches past the picture's corner."""
    r = Run(out, "play1", commit, "android", "s1", "viewport-393x852@3", (40, 80))
    r.journey("scenario/buy", "Buy", "Shop")
    r.step("h1", "scenario/buy", "home", "Home", {"kind": "launch"})
    r.step("c1", "scenario/buy", "cart", "Cart",
           {"kind": "tap", "target": {"label": "Cart", "bounds": {"x": 4, "y": 60, "w": 12, "h": 8}}})
    r.step("y1", "scenario/buy", "pay", "Pay",
           {"kind": "tap", "target": {"label": "Pay", "bounds": {"x": 30, "y": 70, "w": 20, "h": 20}}})
    r.write()


def hotspots(out, commit):
    r = Run(out, "tap1", commit, "android", "s1", "viewport-393x852@3", (40, 80))
    go = {"kind": "tap", "target": {"label": "Go", "bounds": {"x": 4, "y": 60, "w": 12, "h": 8}}}
    back = {"kind": "tap", "target": {"label": "Back", "bounds": {"x": 2, "y": 2, "w": 10, "h": 6}}}
    for jid, name, sid, screen, title, colour in (("scenario/a", "Go A", "a1", "a", "A", 2),
                                                 ("scenario/b", "Go B", "b1", "b", "B", 3),
                                                 ("scenario/c", "Go C", "c1", "c", "C", 4)):
        r.journey(jid, name, "Play")
        r.step("h" + sid, jid, "home", "Home", {"kind": "launch"}, colour=1)
        r.step(sid, jid, screen, title, go, colour=colour)
        if screen == "a":
            r.step("k" + sid, jid, "home", "Home", back, colour=1)
    r.journey("scenario/list", "List", "Scenes")
    r.step("l1", "scenario/list", "list", "List", {"kind": "launch"}, colour=5)
    r.step("d1", "scenario/list", "broken", "Broken", tap("Next"), colour=6)
    os.makedirs(os.path.join(r.folder, "scenes"), exist_ok=True)
    scene = {"schema": "tandrel.ui-scene/1", "viewport": {"w": 40, "h": 80},
             "layers": [{"id": "list", "box": {"x": 0, "y": 0, "w": 40, "h": 80},
                         "content": {"w": 40, "h": 400}, "tiles": []}],
             "nodes": {"name": "List", "layer": "list", "file": "app/list.kt", "line": 3,
                       "bounds": {"x": 0, "y": 0, "w": 40, "h": 400},
                       "children": [{"name": "Row1", "file": "app/row.kt", "line": 8,
                                     "bounds": {"x": 0, "y": 10, "w": 40, "h": 20}},
                                    {"name": "Row15", "file": "app/row.kt", "line": 8,
                                     "bounds": {"x": 0, "y": 300, "w": 40, "h": 20}}]}}
    for sid, text in (("l1", json.dumps(scene)), ("d1", '{"schema": "tandrel.ui-scene/1"')):
        path = "scenes/%s.json" % sid
        with open(os.path.join(r.folder, path), "w") as f:
            f.write(text)
        for s in r.steps:
            if s["id"] == sid:
                s["artifacts"].append({"kind": "scene", "phase": "after", "path": path})
    r.write()


def main():
    out, commit = sys.argv[1], sys.argv[2]
    mode = sys.argv[3] if len(sys.argv) > 3 else ""
    if mode == "wide":
        wide(out, commit)
    elif mode == "pair":
        pair(out, commit)
    elif mode == "looks":
        looks(out, commit)
    elif mode == "play":
        play(out, commit)
    elif mode == "hotspots":
        hotspots(out, commit)
    elif mode == "many":
        many(out, commit, int(sys.argv[4]))
    elif mode == "journeys":
        journeys(out, commit, int(sys.argv[4]), int(sys.argv[5]))
    else:
        shop(out, commit, code=mode == "code")


if __name__ == "__main__":
    main()
