#!/usr/bin/env python3
"""tandrel-app under Xvfb, driven with real X input: what the window shell
does with links, keys, panes and the sidebar. On a captured shop: a frame
link handed to the running program selects the frame and shows its facts in
the inspector; a new board's row is marked on the Boards tab; a run pane kept
in the tiling by an earlier start is not brought back without its run; the
Components pane in a short pane keeps its cards in view and its captions
apart. On the demo: Escape with Next Screens open closes the menu alone.

Usage: window_test.py PATH/TO/tandrel-app PATH/TO/tandrel PATH/TO/make_map_runs.py [part...]"""
import contextlib
import json
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ui"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drive import Checks, click_at, drag, find, frames, node, root, settle, xdo  # noqa: E402
import desktop  # noqa: E402
from desktop import texts, under, running  # noqa: E402

check = Checks()

# The stored frame the shop's first Android run captures after its sign-in.
FRAME = "and1/and1-l1/after"


def selected(d):
    return [f["key"] for f in desktop.map_frames(d) if f.get("value") == "Selected"]


def open_recent(d, win, path):
    """Opens the project from the start page; the map's settled frames."""
    desktop.open_recent(d, win, path)
    return desktop.wait_for("the project's map", lambda: desktop.settled_frames(d), 90)


@contextlib.contextmanager
def opened(app, env, repo):
    """The program started with env and the project opened from its start
    page: the driver and the window, stopped afterwards."""
    with running(app, env) as (proc, d, win):
        open_recent(d, win, repo)
        yield d, win


def palette_run(d, title):
    """Runs the palette's row with that title; False when it is not offered."""
    xdo("key", "ctrl+shift+p")
    if not settle(d, lambda: node(d, "palette-query") is not None, 10):
        return False
    subprocess.run(["xdotool", "type", "--delay", "30", title], check=True, timeout=30)
    if not settle(d, lambda: node(d, "palette-row-" + title) is not None, 10):
        xdo("key", "Escape")
        return False
    rows = under(node(d, "palette-list") or {}, "palette-row-")
    place = next((i for i, r in enumerate(rows) if r["key"] == "palette-row-" + title), 0)
    for _ in range(place):
        xdo("key", "Down")
    d.idle()
    xdo("key", "Return")
    settle(d, lambda: node(d, "palette") is None, 10)
    return True


def away(d, win):
    """The pointer off every row, over the window's top left corner."""
    xdo("mousemove", "--window", win, 2, 2)
    d.idle()


def link_checks(app, env, repo, head):
    with opened(app, env, repo) as (d, win):
        check(node(d, "inspector-header") is None, "the shop opens with no inspector")
        link = "tandrel://frame/%s?project=%s" % (FRAME.replace("/", "%2F"), head)
        # A later start hands its link to the running program and ends.
        subprocess.run([app, link], env=env, timeout=60, check=True)
        check(settle(d, lambda: len(selected(d)) == 1, 20), "the link selects one frame (%r)" % selected(d))
        check(settle(d, lambda: node(d, "inspector-header") is not None, 10),
              "and shows its facts in the inspector")


def board_checks(app, env, repo):
    with opened(app, env, repo) as (d, win):
        check(palette_run(d, "New Board…") and settle(d, lambda: node(d, "board-prompt-field") is not None, 10),
              "New Board… asks for the board's name")
        subprocess.run(["xdotool", "type", "--delay", "30", "Checkout"], check=True, timeout=30)
        xdo("key", "Return")
        check(settle(d, lambda: node(d, "board-bar") is not None, 15), "the new board opens in its pane")
        click_at(d, win, node(d, "sidebar-tabs-2"))
        rows = desktop.poll(lambda: [r for r in under(root(d), "board-") if r.get("label") == "Checkout"], 10)
        check(bool(rows), "the Boards tab lists the board")
        away(d, win)
        marked = lambda: [r["label"] for r in under(root(d), "board-")  # noqa: E731
                          if r.get("label") and any(c.get("key") == "fill" for c in r.get("children", []))]
        check(settle(d, lambda: marked() == ["Checkout"], 10), "the board on show is marked (%r)" % marked())


def escape_checks(app, env):
    with running(app, env) as (proc, d, win):
        shown = desktop.open_demo(d, win)
        ways = None
        for f in shown:
            click_at(d, win, f)
            bar = desktop.poll(lambda: node(d, "tandrel-frame-actions"), 10)
            ways = find(bar or {}, "frame-ways-on")
            if ways is None and find(bar or {}, "frame-more") is not None:
                click_at(d, win, find(bar, "frame-more"))
                ways = desktop.poll(lambda: find(root(d), "Next Screens"), 5)
                if ways is None:
                    xdo("key", "Escape")
            if ways is not None:
                break
        check(ways is not None, "a demo screen offers Next Screens")
        if ways is None:
            return
        chosen = selected(d)
        details = find(node(d, "tandrel-frame-actions") or {}, "frame-show-details")
        if details is None:
            details = desktop.poll(lambda: find(root(d), "Show Details"), 5)
        if details is not None:
            click_at(d, win, details)
        check(settle(d, lambda: node(d, "inspector-header") is not None, 10), "Details shows the inspector")
        ways = find(node(d, "tandrel-frame-actions") or {}, "frame-ways-on")
        if ways is None:
            click_at(d, win, find(node(d, "tandrel-frame-actions") or {}, "frame-more"))
            ways = desktop.poll(lambda: find(root(d), "Next Screens"), 5)
        click_at(d, win, ways)
        check(settle(d, lambda: node(d, "outcome-menu") is not None, 10), "Next Screens opens its menu")
        xdo("key", "Escape")
        check(settle(d, lambda: node(d, "outcome-menu") is None, 10), "Escape closes the menu")
        time.sleep(0.3)
        d.idle()
        check(selected(d) == chosen, "and leaves the screen chosen (%r, was %r)" % (selected(d), chosen))
        check(node(d, "inspector-header") is not None, "and the inspector open")
        xdo("key", "Escape")
        check(settle(d, lambda: selected(d) == [], 10), "the next Escape lets the screen go")


def app_json(data):
    for root_, _, files in os.walk(data):
        if "app.json" in files:
            return os.path.join(root_, "app.json")
    return None


def run_pane_checks(app, env, repo):
    """A run pane stored with the tiling, its run gone with the program that
    ran it: the next start opens the project without it."""
    with opened(app, env, repo) as (d, win):
        click_at(d, win, node(d, "toggle-tasks"))
        settle(d, lambda: node(d, "pane-tasks") is not None, 10)
        path = desktop.poll(lambda: app_json(env["TANDREL_DATA_DIR"]), 10)
    check(path is not None, "the project's settings keep its panes")
    if not path:
        return
    with open(path) as f:
        settings = json.load(f)
    # The Tasks pane's place goes to a run pane of an earlier start.
    text = json.dumps(settings["panes"]).replace('{"pane": "tasks"}', '{"pane": "p7"}').replace(
        '{"id": "tasks", "kind": "tasks", "subject": "all"}', '{"id": "p7", "kind": "session", "subject": "r_earlier"}')
    check("p7" in text, "a run pane is put in the stored tiling")
    settings["panes"] = json.loads(text.replace('"focus": "tasks"', '"focus": "p7"'))
    with open(path, "w") as f:
        json.dump(settings, f)
    with opened(app, env, repo) as (d, win):
        time.sleep(0.5)
        d.idle()
        words = texts(root(d))
        check("Run unavailable" not in words, "no pane stands for the gone run (%r)" % [w for w in words if "Run" in w])
        check(node(d, "pane-p7") is None, "the run pane is not brought back")
        check(node(d, "pane-map") is not None, "the map stays")
    with open(path) as f:
        kept = json.dumps(json.load(f).get("panes"))
    check("r_earlier" not in kept, "the stored tiling lets the run pane go")


def pane_zoom(d, pane):
    """The zoom pill's percentage on a pane's canvas, None when not shown."""
    pill = find(node(d, pane) or {}, "tandrel-zoom")
    words = texts(pill) if pill else []
    try:
        return float(words[0].rstrip("%")) if words else None
    except ValueError:
        return None


def cards_of(d):
    return [f for f in frames(node(d, "components-canvas") or {}) if f.get("label") != "Minimap"]


def components_checks(app, env, repo):
    """The Components pane with a card chosen, made short by the Plan below
    it: its canvas still shows the cards, at a size one can see."""
    with opened(app, env, repo) as (d, win):
        click_at(d, win, node(d, "toggle-components"))
        cards = desktop.poll(lambda: cards_of(d), 120)
        check(bool(cards), "the Components pane shows its cards")
        if not cards:
            return
        time.sleep(0.5)
        d.idle()
        click_at(d, win, cards_of(d)[0])
        check(settle(d, lambda: node(d, "component-facts") is not None, 10), "a click on a card shows its facts")
        click_at(d, win, node(d, "toggle-plan"))
        divider = desktop.poll(lambda: node(d, "split-divider-plan"), 10)
        check(divider is not None, "the Plan opens below the Components pane")
        if not divider:
            return
        x, y = (int(divider["bounds"][0] + divider["bounds"][2] / 2), int(divider["bounds"][1] + 4))
        top = node(d, "pane-components")["bounds"][1]
        drag(d, win, (x, y), (x, int(top) + 100))
        box = desktop.poll(lambda: node(d, "components-canvas"), 5)
        check(box is not None and box["bounds"][3] < 120, "the drag makes the pane short (%r)" % (box or {}).get("bounds"))
        # The canvas fits its cards again once the pane's new height reached it.
        fits = lambda: (pane_zoom(d, "pane-components") or 0) >= 10  # noqa: E731
        check(settle(d, fits, 10), "the short canvas fits its cards at a size that shows them (%r%%)"
              % pane_zoom(d, "pane-components"))
        b = (node(d, "components-canvas") or {}).get("bounds", [0, 0, 0, 0])
        shown = [c for c in cards_of(d) if c["bounds"][2] >= 20 and b[1] <= c["bounds"][1] and
                 c["bounds"][1] + c["bounds"][3] <= b[1] + b[3]]
        check(len(shown) >= 1, "and its cards stand inside it (%r in %r)" % ([c["bounds"] for c in cards_of(d)], b))


def components_project(tandrel, tmp):
    """The fixture app drawn by Chromium and landed: its repository, root
    commit and data folder; None without Chromium."""
    if not shutil.which("chromium"):
        return None
    source = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
    out = os.path.join(tmp, "fixture")
    subprocess.run(["bash", os.path.join(source, "testdata", "components", "app", "make_project.sh"), tandrel, out],
                   check=True, timeout=600, env=dict(os.environ, HOME=tmp))
    repo = os.path.join(out, "repo")
    head = subprocess.run(["git", "-C", repo, "rev-parse", "HEAD"], capture_output=True, text=True,
                          check=True).stdout.strip()
    return repo, head, os.path.join(out, "data")


def env_of(tmp, name, seed=None):
    env = desktop.environment(os.path.join(tmp, name))
    env.update(SDL_RENDER_DRIVER="software", HOME=tmp, GIT_CONFIG_GLOBAL="/dev/null", GIT_CONFIG_NOSYSTEM="1")
    if seed:
        shutil.copytree(seed, env["TANDREL_DATA_DIR"])
    return env


def main():
    app, tandrel, runs_script = sys.argv[1], sys.argv[2], sys.argv[3]
    parts = sys.argv[4:] or ["link", "board", "run", "escape", "components"]
    for tool in ("xdotool",):
        if not shutil.which(tool):
            print("needs " + tool)
            return 77
    if desktop.skipped(()):
        return 77
    with desktop.scratch("tandrel-window-") as tmp:
        seed = env_of(tmp, "seed")
        repo, head = desktop.land_shop(tandrel, runs_script, tmp, seed)
        desktop.remember(seed, [(repo, "shop", head)])
        data = seed["TANDREL_DATA_DIR"]
        if "link" in parts:
            link_checks(app, env_of(tmp, "link", data), repo, head)
        if "board" in parts:
            board_checks(app, env_of(tmp, "board", data), repo)
        if "run" in parts:
            run_pane_checks(app, env_of(tmp, "run", data), repo)
        if "escape" in parts:
            escape_checks(app, env_of(tmp, "escape"))
        if "components" in parts:
            made = components_project(tandrel, tmp)
            if made is None:
                print("the Components checks need chromium")
            else:
                repo, head, data = made
                env = env_of(tmp, "components", data)
                desktop.remember(env, [(repo, "app", head)])
                components_checks(app, env, repo)
    return check.end()


if __name__ == "__main__":
    sys.exit(main())
