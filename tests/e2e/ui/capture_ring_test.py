"""The gallery's shell page in a real window under Xvfb, over a repository
that the scenario core (the fake core) captures: a click on Capture through
the X server opens its options, Capture Now asks for trust (nothing starts
before), a click on the sheet's approve starts the capture, the Stop button with its ring takes Capture's place, and `import`
pictures of the ring differ once the walk's progress comes in. When the
capture ends, Capture is back.

The core holds the walk's progress note until a file exists and the first
trace until another does, so each picture is taken in a known state.

Usage: capture_ring_test.py PATH/TO/tandrel-gallery"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
import drive  # noqa: E402
from drive import Checks, find, root  # noqa: E402

check = Checks()
SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))


def make_repo(tmp):
    """A repository the scenario core takes (it looks for build.gradle)."""
    repo = os.path.join(tmp, "shop")
    os.makedirs(os.path.join(repo, "src"))
    for name, text in (("build.gradle", ""), ("src/a.txt", "one\n")):
        with open(os.path.join(repo, name), "w") as f:
            f.write(text)
    git = ["git", "-c", "user.name=Test", "-c", "user.email=test@example.com"]
    subprocess.run(git + ["init", "-q", "."], cwd=repo, check=True)
    subprocess.run(git + ["add", "-A"], cwd=repo, check=True)
    subprocess.run(git + ["commit", "-qm", "first"], cwd=repo, check=True)
    return repo


def install_core(tmp, hold, walk):
    """The scenario core in a resources folder of its own; every capture lands
    one run, its progress held until walk exists and its trace until hold does."""
    src = os.path.join(SOURCE, "tests", "app", "cores", "scenario")
    dest = os.path.join(tmp, "resources", "cores", "scenario")
    os.makedirs(dest)
    fill = {"@DIR@": dest, "@FAKECORE@": os.path.join(SOURCE, "tests", "corehost", "fakecore.js"),
            "@RPC@": os.path.join(SOURCE, "deps", "node_modules", "json-rpc-2.0"),
            "@LOG@": os.path.join(tmp, "calls.log")}
    for name in os.listdir(src):
        with open(os.path.join(src, name)) as f:
            text = f.read()
        for k, v in fill.items():
            text = text.replace(k, v)
        if name == "scenario.json":
            doc = json.loads(text)
            doc["jobOptions"] = {"runs": "1", "holdUntil": hold, "progressUntil": walk}
            text = json.dumps(doc)
        with open(os.path.join(dest, name), "w") as f:
            f.write(text)
    return os.path.join(tmp, "resources")


def touch(path):
    with open(path, "w"):
        pass


def presented(d):
    return d.send(cmd="presented")["frames"]


def ring_picture(d, win, ring, out):
    """The ring's region of an `import` picture of the window, taken once a
    frame built after the ring's state was read has reached the X server."""
    seen = presented(d)
    drive.settle(d, lambda: presented(d) > seen, 5)
    whole = out + ".whole.png"
    subprocess.run(["import", "-window", win, whole], check=True, timeout=60)
    x, y, w, h = (int(round(v)) for v in ring["bounds"])
    subprocess.run(["convert", whole, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", out], check=True,
                   timeout=60)
    return out


def main():
    gallery = sys.argv[1]
    for tool in ("node", "xdotool", "import", "convert", "compare"):
        if not shutil.which(tool):
            print("skipped: no " + tool)
            return 77
    tmp = tempfile.mkdtemp(prefix="tandrel-capture-ring-")
    hold, walk = os.path.join(tmp, "go"), os.path.join(tmp, "walk")
    try:
        repo = make_repo(tmp)
        resources = install_core(tmp, hold, walk)
        with drive.shell_page(gallery, tmp, repo, resources) as (d, win):
            try:
                check(win != "", "the window is found and focused")
                at = lambda key: find(root(d), key)  # noqa: E731
                check(drive.settle(d, lambda: at("capture") is not None, 60), "the project line shows Capture")
                if not win or at("capture") is None:
                    return check.end()
                button = drive.settled(d, "capture") or at("capture")
                drive.click_at(d, win, button)
                check(drive.settle(d, lambda: at("capture-go") is not None, 20), "a click on Capture opens its options")
                if at("capture-go") is None:
                    return check.end()
                drive.click_at(d, win, at("capture-go"))
                # Nothing is trusted yet in the fresh data folder: the sheet asks first.
                check(drive.settle(d, lambda: at("capture-approve") is not None, 60), "Capture Now asks for trust")
                check(at("capture-cancel-run") is None, "nothing starts before the approval")
                if at("capture-approve") is None:
                    return check.end()
                drive.settle(d, lambda: (at("capture-approve") or {}).get("enabled", True), 30)
                drive.click_at(d, win, at("capture-approve"))
                check(drive.settle(d, lambda: at("capture-cancel-run") is not None, 60), "the Stop button shows")
                check(at("capture") is None, "Stop takes Capture's place")
                ring = at("capture-ring")
                check(ring is not None and ring.get("value") == "0.00",
                      "the ring starts empty: %r" % (ring or {}).get("value"))
                if ring is None:
                    return check.end()
                first = ring_picture(d, win, ring, os.path.join(tmp, "ring-0.png"))
                again = at("capture-ring") or {}
                check(again.get("value") == "0.00" and again.get("bounds") == ring["bounds"],
                      "the ring held still while it was pictured")

                touch(walk)
                check(drive.settle(d, lambda: (at("capture-ring") or {}).get("value") == "0.50", 60),
                      "the walk's progress reaches the ring")
                ring = at("capture-ring") or ring
                second = ring_picture(d, win, ring, os.path.join(tmp, "ring-1.png"))
                differ = drive.differing_pixels(first, second)
                check(differ is not None and differ > 0,
                      "the ring's picture changed with the progress: %r pixels" % differ)
                check(not drive.uniform(second, (0, 0, ring["bounds"][2], ring["bounds"][3])), "the ring is drawn")
                line = at("capture-line") or {}
                check(bool(line.get("text")), "the capture line says what runs: %r" % line.get("text"))

                touch(hold)
                check(drive.settle(d, lambda: at("capture-cancel-run") is None and at("capture") is not None, 60),
                      "Capture is back when the capture ends")
            finally:
                # A capture still held lets go, so its core ends with the program.
                for f in (walk, hold):
                    touch(f)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return check.end()


if __name__ == "__main__":
    sys.exit(main())
