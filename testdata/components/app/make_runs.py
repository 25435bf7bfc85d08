#!/usr/bin/env python3
"""Makes tandrel.trace/1 run folders of the fixture app in app.html.

Each screen is rendered twice by Debian's headless Chromium: once for its
screenshot, and once with bounds.js injected after the app's scripts, whose
DOM (read with --dump-dom) carries every component's box; that DOM becomes
the screen's UI tree.

  make_runs.py OUT COMMIT   writes the run folder OUT/web-1 captured at COMMIT
"""
import hashlib
import html.parser
import json
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
WIDTH, HEIGHT, SCALE = 360, 640, 2

# The walk: each step's action, the screens before and after it, and the
# lines of src/SaveButton.ts that drew the save button it ends on.
ENABLED, DISABLED = "1,2,3,5,6,8", "1,2,3,4,8"
STEPS = [
    {"id": "s1", "action": {"kind": "navigate"}, "after": "profile", "lines": ENABLED},
    {"id": "s2", "action": {"kind": "tap"}, "tap": "save", "before": "profile", "after": "saved",
     "lines": DISABLED},
    {"id": "s3", "action": {"kind": "tap"}, "tap": "done", "before": "saved", "after": "profile",
     "lines": ENABLED},
]
NAMES = {"profile": "Profile", "saved": "Saved"}


def chromium(profile, *args):
    sandbox = ["--no-sandbox"] if os.getuid() == 0 else []
    return subprocess.run(
        ["chromium", "--headless", *sandbox, f"--user-data-dir={profile}", "--disable-gpu",
         "--force-color-profile=srgb", "--hide-scrollbars", *args],
        check=True, capture_output=True, text=True).stdout


class TreeBuilder(html.parser.HTMLParser):
    """The tree of the elements that name a component and were drawn."""

    VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track", "wbr"}

    def __init__(self):
        super().__init__()
        self.stack = [{"children": []}]  # one entry per open element: the node it adds, or None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        node = None
        if "data-name" in a and "data-bounds" in a:
            x, y, w, h = (float(v) for v in a["data-bounds"].split(","))
            node = {"name": a["data-name"], "file": a["data-file"], "line": int(a["data-line"]),
                    "bounds": {"x": x, "y": y, "w": w, "h": h}, "children": []}
            if "data-ref" in a:
                node["id"] = a["data-ref"]
            self.open_node().append(node)
        if tag not in self.VOID:
            self.stack.append(node)

    def handle_endtag(self, tag):
        if tag not in self.VOID and len(self.stack) > 1:
            node = self.stack.pop()
            if node is not None and not node["children"]:
                del node["children"]

    def open_node(self):
        return next(n for n in reversed(self.stack) if n is not None)["children"]

    def root(self):
        roots = self.stack[0]["children"]
        assert len(roots) == 1, f"one drawn screen expected, found {len(roots)}"
        return roots[0]


def render(screen, out_png, profile):
    url = f"file://{HERE}/app.html?screen={screen}"
    chromium(profile, f"--force-device-scale-factor={SCALE}", f"--window-size={WIDTH},{HEIGHT}",
             f"--screenshot={out_png}", url)
    with tempfile.TemporaryDirectory() as tmp:
        page = os.path.join(tmp, "app.html")
        with open(os.path.join(HERE, "app.html")) as f:
            text = f.read()
        with open(os.path.join(HERE, "bounds.js")) as f:
            injected = f"<script>\n{f.read()}</script>\n"
        with open(page, "w") as f:
            f.write(text.replace("</body>", injected + "</body>"))
        dom = chromium(profile, f"--force-device-scale-factor={SCALE}", "--dump-dom", f"file://{page}?screen={screen}")
    parser = TreeBuilder()
    parser.feed(dom)
    # --dump-dom keeps its own window size; the screen's is the screenshot's.
    return {"schema": "tandrel.tree/1", "w": WIDTH * SCALE, "h": HEIGHT * SCALE, "root": parser.root()}


def find(node, ref):
    if node.get("id") == ref:
        return node
    for child in node.get("children", []):
        if (hit := find(child, ref)) is not None:
            return hit
    return None


def main():
    out, commit = sys.argv[1], sys.argv[2]
    run = "web-1"
    folder = os.path.join(out, run)
    os.makedirs(os.path.join(folder, "shots"), exist_ok=True)
    os.makedirs(os.path.join(folder, "trees"), exist_ok=True)
    profile = tempfile.mkdtemp()
    screens = {}
    try:
        for screen in NAMES:
            shot = f"shots/{screen}.png"
            tree = render(screen, os.path.join(folder, shot), profile)
            tree_file = f"trees/{screen}.json"
            with open(os.path.join(folder, tree_file), "w") as f:
                json.dump(tree, f, indent=1, sort_keys=True)
            screens[screen] = {"shot": shot, "tree": tree_file, "root": tree["root"]}
    finally:
        shutil.rmtree(profile, ignore_errors=True)

    def art(kind, phase, path):
        with open(os.path.join(folder, path), "rb") as f:
            return {"kind": kind, "phase": phase, "path": path, "sha256": hashlib.sha256(f.read()).hexdigest()}

    lines = [
        {"type": "meta", "schema": "tandrel.trace/1", "run": run, "commit": commit, "dirty": False,
         "source": "agent", "dataSource": "fixture", "proofLevel": "native-tap", "core": {"id": "test-core"},
         "facets": {"platform": "web", "deviceModel": f"viewport-{WIDTH}x{HEIGHT}@{SCALE}", "locale": "en-GB"},
         "clock": {"wallStart": "2026-01-02T03:04:05Z"}},
        {"type": "journey", "id": "save-profile", "name": "Save the profile", "section": "Profile"},
    ]
    for seq, step in enumerate(STEPS, 1):
        after = screens[step["after"]]
        action = dict(step["action"])
        artifacts = [art("screenshot", "after", after["shot"]), art("tree", "after", after["tree"])]
        if "before" in step:
            before = screens[step["before"]]
            artifacts = [art("screenshot", "before", before["shot"]), art("tree", "before", before["tree"])] + artifacts
            target = find(before["root"], step["tap"])
            action["target"] = {"ref": step["tap"], "label": step["tap"].capitalize(), "bounds": target["bounds"]}
        name = NAMES[step["after"]]
        lines.append({"type": "step", "id": step["id"], "seq": seq, "journey": "save-profile", "t": seq * 1000,
                      "dur": 400, "status": "passed", "action": action,
                      "screen": {"name": name, "surface": "screen",
                                 "identity": {"method": "typed", "key": step["after"], "confidence": 1}},
                      "artifacts": artifacts})
        lines.append({"type": "attribution", "step": step["id"], "file": "src/SaveButton.ts",
                      "symbol": "SaveButton", "lines": step["lines"], "tier": "composable", "source": "v8"})
    lines.append({"type": "end", "status": "passed"})
    with open(os.path.join(folder, "trace.ndjson"), "w") as f:
        f.write("".join(json.dumps(line) + "\n" for line in lines))
    print(folder)


if __name__ == "__main__":
    main()
