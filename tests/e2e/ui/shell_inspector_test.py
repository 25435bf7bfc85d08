"""The gallery's shell page with the bundled demo open, in a real window under
Xvfb: a click on a frame's centre (bounds from the driver's tree) selects it,
a double click opens the inspector pane, whose header names the frame's
screen, its journey and its place in it as the demo's store (read with the
sqlite3 shell) orders its steps, and whose facts show the step.

Usage: shell_inspector_test.py PATH/TO/tandrel-gallery PATH/TO/resources"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
import drive  # noqa: E402
from drive import find, frames, root, Checks  # noqa: E402

check = Checks()


def texts(node):
    out = [node["text"]] if node.get("text") else []
    for c in node.get("children", []):
        out += texts(c)
    return out


def sqlite(db, sql):
    return subprocess.run(["sqlite3", "-readonly", "-separator", "\t", db, sql], capture_output=True, text=True,
                          check=True, timeout=20).stdout.splitlines()


def main():
    gallery, resources = sys.argv[1], sys.argv[2]
    for tool in ("xdotool", "sqlite3"):
        if not shutil.which(tool):
            print("skipped: no " + tool)
            return 77
    db = os.path.join(resources, "demo", "data", "project.db")
    # The frame after each step, in the journey's order, and the journey's name.
    order = {}
    for line in sqlite(db, "SELECT frame_after_id, seq, journey_id FROM steps ORDER BY seq"):
        frame, seq, journey = line.split("\t")
        order[frame] = (int(seq), journey)
    tmp = tempfile.mkdtemp(prefix="tandrel-shell-inspector-")
    try:
        with drive.shell_page(gallery, tmp, "demo", resources) as (d, win):
            check(win != "", "the window is found and focused")
            pane = lambda: find(root(d), "pane-map")  # noqa: E731
            check(drive.settle(d, lambda: pane() is not None and len(frames(pane())) > 0, 30),
                  "the demo's map pane shows frames")
            # The journey with the most frames of its own steps on the map (a
            # screen two journeys share shows once, in one of them), in step order.
            mine = {}
            for f in frames(pane() or {}):
                if f.get("key") in order:
                    mine.setdefault(order[f["key"]][1], []).append(f)
            best = max(mine.values(), key=len, default=[])
            shown = sorted(best, key=lambda f: order[f["key"]])
            check(len(shown) >= 2, "the demo's journey shows at least two frames: %r" % [f.get("key") for f in shown])
            if not win or len(shown) < 2:
                return check.end()
            drive.settle(d, lambda: False, 0.8)  # the first fit settles
            frame = find(root(d), shown[1]["key"]) or shown[1]
            journey = sqlite(db, "SELECT json_extract(doc, '$.name') FROM journeys WHERE id = '%s'"
                             % order[frame["key"]][1].replace("'", "''"))
            # Its place among the journey's frames on the map.
            want = "%s \u00b7 2 of " % (journey[0] if journey else "?")

            drive.click_at(d, win, frame)
            check(drive.settle(d, lambda: (find(root(d), frame["key"]) or {}).get("value") == "Selected", 10),
                  "a click selects the frame")
            check(find(root(d), "inspector-facts") is None, "one click leaves the hidden inspector hidden")
            drive.settle(d, lambda: False, 0.5)  # a selected frame may be brought into view
            frame = find(root(d), frame["key"]) or frame
            drive.click_at(d, win, frame, 2)
            check(drive.settle(d, lambda: find(root(d), "inspector-facts") is not None, 10),
                  "a double click shows the inspector's facts")
            words = lambda: texts(find(root(d), "inspector-header") or {})  # noqa: E731
            check(drive.settle(d, lambda: any(w.startswith(want) for w in words()), 10),
                  "the header says %r: %r" % (want, words()))
            check(frame.get("label") in words(), "the header names the frame's screen %r" % frame.get("label"))
            step = lambda: texts(find(root(d), "inspector-step") or {})  # noqa: E731
            check(drive.settle(d, lambda: bool(step()) and "Loading\u2026" not in step(), 10),
                  "the facts show the step: %r" % step())
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return check.end()


if __name__ == "__main__":
    sys.exit(main())
