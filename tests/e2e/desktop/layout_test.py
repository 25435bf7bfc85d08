#!/usr/bin/env python3
"""tandrel-app under Xvfb at ordinary sizes, driven with real X input: the
start page's first frame already shows it where it settles, so a click aimed
at a recent project there opens that project; a board's cards draw their
pictures at every size their pane takes (beside the Plan pane, after
Shift+1, after a restart), also when their thumbnails cannot be made; the
Plan table beside them reaches its last column.

Usage: layout_test.py PATH/TO/tandrel-app PATH/TO/tandrel PATH/TO/make_map_runs.py"""
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ui"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drive import Checks, Drive, click_at, find, focused_window, settle, settled, stop, window_name, xdo  # noqa: E402
import desktop  # noqa: E402
from desktop import at, keys, main_tree, pixel, typed  # noqa: E402

check = Checks()

WAYS = ("open-project", "explore-demo", "join-session")


def first_places(app, env, keys_wanted):
    """Starts the program and reads the places of keys_wanted from the first
    tree that holds them all, read as early as the driver answers; the
    process, the driver, the window and those places."""
    proc = subprocess.Popen([app], env=env)
    d = Drive(env["TANDREL_UI_DRIVE"], wait=30)
    deadline = time.monotonic() + 30
    first = None
    while first is None and time.monotonic() < deadline:
        wins = d.tree()
        nodes = [find(wins[0]["tree"], k) for k in keys_wanted] if wins else []
        if nodes and all(nodes):
            first = {k: n["bounds"] for k, n in zip(keys_wanted, nodes)}
        else:
            time.sleep(0.01)
    return proc, d, focused_window("^Tandrel$"), first


def start_page_checks(app, tmp):
    """Two recent projects and the demo: every start, the ways in and the
    cards stand where the first frame drew them, and a click aimed there
    once the page settled opens the project aimed at."""
    repos = [desktop.make_repo(tmp, name) for name in ("alpha", "beta")]
    for i in range(3):
        # A data folder of its own each time: no project was open before.
        env = desktop.environment(os.path.join(tmp, "start-%d" % i))
        env["SDL_RENDER_DRIVER"] = "software"
        desktop.remember(env, [(repos[0][0], "alpha", repos[0][1]), (repos[1][0], "beta", repos[1][1])])
        aimed = repos[i % 2][0]
        wanted = WAYS + ("recent-" + aimed,)
        proc, d, win, first = first_places(app, env, wanted)
        try:
            check(first is not None, "start %d: the start page shows its ways in and recent projects" % i)
            if first is None:
                continue
            # The tool check and the looks at the projects come in meanwhile.
            time.sleep(1.5)
            d.idle()
            later = {k: (at(d, k) or {}).get("bounds") for k in wanted}
            moved = {k: (first[k], later[k]) for k in wanted if later[k] != first[k]}
            check(not moved, "start %d: nothing moved after the first frame: %r" % (i, moved))
            # A click where the first frame put the card.
            click_at(d, win, {"bounds": first["recent-" + aimed]})
            name = os.path.basename(aimed)
            opened = desktop.poll(lambda: window_name(win) not in ("", "Tandrel"), 20)
            check(opened and name in window_name(win),
                  "start %d: a click on %s's card opens it (%r)" % (i, name, window_name(win)))
        finally:
            d.close()
            stop(proc)


def board_frames(d):
    """The board pane and the frames its canvas shows."""
    board = next((n for n in all_nodes(main_tree(d)) if n.get("label") == "Board pane"), None)
    return board, [n for n in all_nodes(board or {}) if n.get("role") == "image" and n.get("label") != "Minimap"]


def all_nodes(n):
    yield n
    for c in n.get("children", []):
        yield from all_nodes(c)


def near(a, b, by=6):
    """Whether two colours as ImageMagick words them are within a few levels
    in every channel: the map and a board may draw a screen from different
    tiers of its picture (a JPEG thumbnail, the PNG itself), a level or two
    apart, while a card without its picture is another colour altogether."""
    def channels(c):
        inner = (c or "")[c.find("(") + 1:c.rfind(")")] if c and "(" in c else ""
        try:
            return [float(v.rstrip("%")) for v in inner.split(",")[:3]]
        except ValueError:
            return None
    x, y = channels(a), channels(b)
    return bool(x) and bool(y) and len(x) == len(y) and all(abs(u - v) <= by for u, v in zip(x, y))


def middle(box):
    return box[0] + box[2] / 2, box[1] + box[3] / 2


def pictures_drawn(d, tmp, name, colours, count=2):
    """Whether each of the board's `count` cards shows its screen's picture:
    the colour in the middle of its box is near the colour the map showed for
    that screen (the test's screenshots are each one colour). With what was seen."""
    def look():
        board, cards = board_frames(d)
        if not board or len(cards) < count:
            return False, "no board with %d cards" % count
        shot = os.path.join(tmp, name + ".png")
        d.shot(shot)
        seen = {}
        for c in cards:
            x, y = middle(c["bounds"])
            b = board["bounds"]
            if b[0] < x < b[0] + b[2] and b[1] < y < b[1] + b[3]:
                seen[c.get("label")] = pixel(shot, x, y)
        wrong = {k: (v, colours.get(k)) for k, v in seen.items() if not near(v, colours.get(k))}
        return len(seen) >= count and not wrong, (seen, wrong)
    got = (False, "not looked")
    for _ in range(20):
        got = look()
        if got[0]:
            return got
        time.sleep(0.5)
        d.idle()
    return got


def board_checks(app, tandrel, runs_script, tmp):
    env = desktop.environment(os.path.join(tmp, "board"))
    env["SDL_RENDER_DRIVER"] = "software"
    repo, head = desktop.land_shop(tandrel, runs_script, tmp, env)
    desktop.remember(env, [(repo, "shop", head)])
    board_flow(app, env, repo, tmp, "", 2)


def seeded(seed):
    """The colour of make_map_runs.py's picture of a seed, as ImageMagick words it."""
    return "srgb(%d,%d,%d)" % ((seed * 67) % 256, (seed * 131) % 256, (seed * 29) % 256)


def unthumbed_board_checks(app, tandrel, runs_script, tmp):
    """Eight screens whose thumbnails cannot be made (a file stands where
    their folder would go), so each has its full picture alone: every card
    on the map and on a board of all eight shows its picture as the board's
    pane narrows, after Shift+1 and after a restart."""
    env = desktop.environment(os.path.join(tmp, "unthumbed"))
    env["SDL_RENDER_DRIVER"] = "software"
    os.makedirs(env["TANDREL_CACHE_DIR"], exist_ok=True)
    open(os.path.join(env["TANDREL_CACHE_DIR"], "thumbs"), "w").close()
    repo, head = desktop.make_repo(tmp, "eight")
    runs = os.path.join(tmp, "eight-runs")
    subprocess.run(["python3", runs_script, runs, head, "many", "8"], check=True)
    subprocess.run([tandrel, "ingest", "--project", repo, os.path.join(runs, "many")], env=env, check=True,
                   stdout=subprocess.DEVNULL, timeout=120)
    desktop.remember(env, [(repo, "eight", head)])
    board_flow(app, env, repo, tmp, "eight unthumbed screens: ", 8,
               {"Screen %d" % i: seeded(i + 1) for i in range(8)})


def board_flow(app, env, repo, tmp, say, chosen, colours=None):
    """The first `chosen` screens of the map go on a new board, whose cards
    must show their pictures (in `colours` by label, else the colours the map
    shows) beside the Plan pane, after Shift+1 and after a restart; `say`
    starts each check's words."""
    with desktop.running(app, env) as (proc, d, win):
        card = desktop.wait_for("the project's card", lambda: settled(d, "recent-" + repo), 30)
        click_at(d, win, card)
        desktop.wait_for("the project's map", lambda: desktop.settled_frames(d), 60)
        xdo("windowsize", win, 1172, 800)
        d.idle()
        shown = desktop.wait_for("the map at 1172 wide", lambda: desktop.settled_frames(d), 60)
        shot = os.path.join(tmp, "map.png")
        d.shot(shot)
        seen = {f.get("label"): pixel(shot, *middle(f["bounds"])) for f in shown}
        if colours is None:
            colours = seen
        else:
            wrong = {k: (v, colours.get(k)) for k, v in seen.items() if not near(v, colours.get(k))}
            check(len(seen) >= chosen and not wrong, say + "the map shows each screen's picture (%r)" % (wrong or seen,))
        # The screens chosen on the map go on a new board.
        click_at(d, win, shown[0])
        for f in shown[1:chosen]:
            b = f["bounds"]
            xdo("mousemove", "--window", win, int(b[0] + b[2] / 2), int(b[1] + b[3] / 2))
            d.idle()
            xdo("keydown", "shift")
            xdo("click", 1)
            xdo("keyup", "shift")
            d.idle()
        keys("ctrl+shift+p")
        settle(d, lambda: at(d, "palette-query") is not None, 10)
        typed("New Board")
        settle(d, lambda: at(d, "palette-list") is not None, 10)
        keys("Return")
        check(settle(d, lambda: at(d, "board-prompt-field") is not None, 10), say + "New Board… asks for a name")
        typed("Checkout")
        keys("Return")
        check(settle(d, lambda: at(d, "board-bar") is not None, 15), say + "the board opens with its screens")
        ok, seen = pictures_drawn(d, tmp, "board-open", colours, chosen)
        check(ok, say + "the board's cards show their pictures (%r)" % (seen,))
        # The Plan pane beside it narrows the board.
        plan = desktop.wait_for("the Plan button", lambda: settled(d, "toggle-plan"), 20)
        click_at(d, win, plan)
        check(settle(d, lambda: at(d, "pane-plan") is not None, 10), say + "the Plan button shows the Plan pane")
        ok, seen = pictures_drawn(d, tmp, "board-beside-plan", colours, chosen)
        check(ok, say + "beside the Plan pane the board's cards still show their pictures (%r)" % (seen,))
        if not say:
            # The Plan table reaches its last column within what scrolls it.
            last, table = at(d, "plan-head-Launched"), at(d, "plan-across-table") or at(d, "planpane")
            check(last is not None and table is not None, "the Plan pane shows its table")
            if last and table:
                right = lambda n: n["bounds"][0] + n["bounds"][2]  # noqa: E731
                check(right(last) <= right(table) + 0.5, "the Plan table's last column lies within what holds it "
                      "(%r in %r)" % (last["bounds"], table["bounds"]))
        board, cards = board_frames(d)
        if cards:
            click_at(d, win, cards[0])
        keys("shift+1")
        ok, seen = pictures_drawn(d, tmp, "board-fitted", colours, chosen)
        check(ok, say + "after Shift+1 the board's cards show their pictures (%r)" % (seen,))
        xdo("key", "ctrl+q")
        proc.wait(timeout=30)
    # Started again, the board comes back at its narrow size.
    shutil.rmtree(env["XDG_RUNTIME_DIR"], ignore_errors=True)
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
    with desktop.running(app, env) as (proc, d, win):
        card = desktop.wait_for("the project's card", lambda: settled(d, "recent-" + repo), 30)
        click_at(d, win, card)
        check(settle(d, lambda: board_frames(d)[0] is not None, 60), say + "the board pane comes back after a restart")
        ok, seen = pictures_drawn(d, tmp, "board-restarted", colours, chosen)
        check(ok, say + "after a restart the board's cards show their pictures (%r)" % (seen,))


def main():
    app, tandrel, runs_script = sys.argv[1], sys.argv[2], sys.argv[3]
    if desktop.skipped(("xdotool", "convert")):
        return 77
    with desktop.scratch("tandrel-layout-") as tmp:
        for run in (lambda: start_page_checks(app, tmp), lambda: board_checks(app, tandrel, runs_script, tmp),
                    lambda: unthumbed_board_checks(app, tandrel, runs_script, tmp)):
            try:
                run()
            except desktop.NotInTime as e:
                check(False, str(e))
    return check.end()


if __name__ == "__main__":
    sys.exit(main())
