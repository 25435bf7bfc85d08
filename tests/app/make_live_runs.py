#!/usr/bin/env python3
"""Writes one tandrel.trace/1 run folder an Android Live session can start
from, with the standard library only: on fixture data with a seed, the
journey "checkout" of a launch, a tap on "Pay" and typed text, each step
with a picture before and after it.

  make_live_runs.py OUT RUN COMMIT   writes OUT/RUN/trace.ndjson and shots/
"""
import json
import os
import struct
import sys
import zlib

W, H = 108, 234


def png(seed):
    r, g, b = (seed * 67) % 256, (seed * 131) % 256, (seed * 29) % 256
    raw = (b"\0" + bytes([r, g, b, 255]) * W) * H

    def chunk(t, d):
        return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def main():
    out, run, commit = sys.argv[1], sys.argv[2], sys.argv[3]
    folder = os.path.join(out, run)
    os.makedirs(os.path.join(folder, "shots"), exist_ok=True)
    records = [
        {"type": "meta", "schema": "tandrel.trace/1", "run": run, "commit": commit,
         "source": "agent", "dataSource": "fixture", "proofLevel": "native-tap",
         "facets": {"platform": "android", "seed": "checkout-seed", "locale": "en"},
         "clock": {"wallStart": "2026-01-02T03:04:05Z", "monoStart": 0}},
        {"type": "journey", "id": "checkout", "name": "Checkout"},
    ]
    actions = [
        ("launch", {"kind": "launch"}, "/home"),
        ("pay", {"kind": "tap", "input": {"point": {"x": 54, "y": 117}}, "target": {"label": "Pay", "role": "button"}},
         "/pay"),
        ("typed", {"kind": "type", "input": {"text": "hi"}, "target": {"label": "Name", "role": "textbox"}}, "/name"),
    ]
    before = "/start"
    for i, (screen, action, nav) in enumerate(actions, 1):
        arts = []
        for phase in ("before", "after"):
            shot = "shots/s%d-%s.png" % (i, phase)
            with open(os.path.join(folder, shot), "wb") as f:
                f.write(png(i * 2 + (phase == "after")))
            arts.append({"kind": "screenshot", "phase": phase, "path": shot, "w": W, "h": H})
        records.append({"type": "step", "id": "s%d" % i, "seq": i, "journey": "checkout", "status": "passed",
                        "action": action, "nav": {"before": before, "after": nav},
                        "screen": {"name": screen.title(), "identity": {"method": "typed", "key": screen,
                                                                         "confidence": 1}},
                        "artifacts": arts})
        before = nav
    records.append({"type": "end", "status": "passed"})
    with open(os.path.join(folder, "trace.ndjson"), "w") as f:
        for r in records:
            f.write(json.dumps(r) + "\n")


if __name__ == "__main__":
    main()
