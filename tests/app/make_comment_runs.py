#!/usr/bin/env python3
"""Writes one tandrel.trace/1 run folder for the comment tests, with the
standard library only: a checkout journey whose first step's UI tree names
thirty code sites and a labelled pay button, with handler attributions, and
two more steps without a tree.

  make_comment_runs.py OUT RUN COMMIT   writes OUT/RUN/trace.ndjson
"""
import json
import os
import struct
import sys
import zlib


def png(w, h, seed):
    r, g, b = (seed * 67) % 256, (seed * 131) % 256, (seed * 29) % 256
    row = b"\0" + bytes([r, g, b, 255]) * w

    def chunk(t, d):
        return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(row * h, 6)) + chunk(b"IEND", b""))


def box(x, y, w, h):
    return {"x": x, "y": y, "w": w, "h": h}


def tree():
    """200 x 400 tree units over a 100 x 200 picture."""
    sites = []
    for i in range(30):  # a 5 x 6 grid of sites naming lines 10 to 39
        sites.append({"name": "Site%d" % i, "role": "text", "file": "app/views/cart.rb", "line": 10 + i,
                      "bounds": box((i % 5) * 40, (i // 5) * 50, 40, 50)})
    return {"schema": "tandrel.tree/1", "w": 200, "h": 400, "root": {
        "name": "CartScreen", "bounds": box(0, 0, 200, 400), "children": [
            {"name": "Sites", "bounds": box(0, 0, 200, 300), "children": sites},
            {"name": "PayButton", "role": "button", "label": "Pay", "file": "app/views/cart.rb", "line": 40,
             "bounds": box(0, 320, 200, 60), "children": [
                 {"name": "PayText", "role": "text", "label": "Pay now", "bounds": box(10, 330, 100, 40)}]},
            {"name": "Outside", "file": "../../x.rb", "line": 3, "bounds": box(0, 380, 50, 20)},
            {"name": "Missing", "file": "app/views/missing.rb", "line": 2, "bounds": box(50, 380, 50, 20)},
            {"name": "Past", "file": "app/views/cart.rb", "line": 900, "bounds": box(100, 380, 50, 20)},
            {"name": "Label", "role": "text", "label": "Total", "bounds": box(150, 380, 50, 20)},
        ]}}


def main():
    out, run, commit = sys.argv[1:4]
    folder = os.path.join(out, run)
    os.makedirs(os.path.join(folder, "shots"), exist_ok=True)
    with open(os.path.join(folder, "tree.json"), "w") as f:
        json.dump(tree(), f)
    records = [
        {"type": "meta", "schema": "tandrel.trace/1", "run": run, "commit": commit,
         "facets": {"platform": "web"}, "clock": {"wallStart": "2026-01-02T03:04:05Z", "monoStart": 0}},
        {"type": "journey", "id": "checkout", "name": "Checkout", "section": "Shop \u00b7 Payments"},
    ]
    for i, sid in enumerate(["s1", "s2", "s3"], 1):
        shot = "shots/%s.png" % sid
        with open(os.path.join(folder, shot), "wb") as f:
            f.write(png(100, 200, i))
        arts = [{"kind": "screenshot", "phase": "after", "path": shot, "w": 100, "h": 200}]
        if sid == "s1":
            arts.append({"kind": "tree", "phase": "after", "path": "tree.json"})
        records.append({"type": "step", "id": sid, "seq": i, "journey": "checkout", "status": "passed",
                        "action": {"kind": "tap"}, "nav": {"after": "/" + sid},
                        "screen": {"name": "Screen " + sid,
                                   "identity": {"method": "typed", "key": "key-" + sid, "confidence": 1}},
                        "artifacts": arts})

    def ran(file, symbol, line, lines="", flags=None):
        a = {"type": "attribution", "step": "s1", "file": file, "symbol": symbol, "line": line,
             "tier": "handler", "source": "coverage"}
        if lines:
            a["lines"] = lines
        if flags:
            a["flags"] = flags
        records.append(a)

    ran("app/handlers/h1.rb", "H1#call", 2, "3,5,4")
    ran("app/handlers/h1.rb", "H1#call", 7)  # the same pair again: no second tie
    ran("app/handlers/h0.rb", "H0#get", 2, flags=["accessor"])
    for i in range(2, 8):  # six more distinct pairs; the seventh is past the limit
        ran("app/handlers/h%d.rb" % i, "H%d#call" % i, 2)
    records.append({"type": "end", "status": "passed"})
    with open(os.path.join(folder, "trace.ndjson"), "w") as f:
        for r in records:
            f.write(json.dumps(r) + "\n")


if __name__ == "__main__":
    main()
