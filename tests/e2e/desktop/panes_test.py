#!/usr/bin/env python3
"""tandrel-app under Xvfb over projects made for the test, driven with real X
input: what the panes offer reaches the person. On a captured shop: a frame's
Details opens the inspector, the chosen frame's screen is marked on the Screens
tab, "Add Note to Plan…" opens the Plan's note with the keyboard in it, "Open
Screen in New Pane" shows the screen's facts in a pane of its own, the
Comment menu resolves the comment whose thread is open beside the Tasks pane,
and journeys are picked and deleted through their menu and the confirmation. A new
project opens on its set-up page; the demo offers no board changes.

Usage: panes_test.py PATH/TO/tandrel-app PATH/TO/tandrel PATH/TO/make_map_runs.py"""
import glob
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ui"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drive import Checks, click_at, find, node, root, settle, xdo  # noqa: E402
import desktop  # noqa: E402
from desktop import labelled, open_recent, under, running  # noqa: E402

check = Checks()


def texts(n):
    """The texts and the input values under n, in tree order."""
    out = [n[f] for f in ("text", "value") if n.get(f)]
    for c in n.get("children", []):
        out += texts(c)
    return out


def right_click(d, win, n):
    x, y = int(n["bounds"][0] + n["bounds"][2] / 2), int(n["bounds"][1] + n["bounds"][3] / 2)
    xdo("mousemove", "--window", win, x, y)
    d.idle()
    xdo("click", 3)
    d.idle()


def steady_frame(d):
    """The map's first frame once its place held for half a second (the
    camera may still be flying)."""
    def held():
        first = desktop.map_frames(d)
        if not first:
            return None
        time.sleep(0.5)
        d.idle()
        again = desktop.map_frames(d)
        return again[0] if again and again[0]["bounds"] == first[0]["bounds"] else None
    return desktop.wait_for("a frame that holds its place", held, 30)


def menu_item(d, win, menu, label):
    """Opens a menu of the window's menu strip and gives its item with that label."""
    click_at(d, win, node(d, "fw-menubar-" + menu))
    return desktop.poll(lambda: labelled(node(d, "fw-menubar-menu-" + menu) or {}, label), 10)


def write_comment(d, win, add, words):
    """Clicks Add Comment, then a screen, and writes the words there with
    Ctrl+Return; whether the composer opened."""
    click_at(d, win, add)
    b = steady_frame(d)["bounds"]
    return desktop.comment_at(d, win, b[0] + b[2] / 2, b[1] + b[3] * 0.6, words)


def comment_statuses(data):
    for db in glob.glob(os.path.join(data, "projects", "*", "project.db")):
        got = subprocess.run(["sqlite3", db, "SELECT status FROM comments ORDER BY no"], capture_output=True,
                             text=True, timeout=20)
        if got.returncode == 0:
            return got.stdout.split()
    return []


def shop_checks(app, env, repo):
    with running(app, env) as (proc, d, win):
        open_recent(d, win, repo)
        shown = desktop.wait_for("the shop's map", lambda: desktop.settled_frames(d), 90)

        # One click selects a frame; its bar's Details (in the bar's More menu
        # on a frame too narrow for every button) opens the inspector.
        click_at(d, win, shown[0])
        bar = desktop.poll(lambda: node(d, "tandrel-frame-actions"), 20)
        check(bar is not None, "a selected frame shows its bar")
        check(node(d, "inspector-header") is None, "one click selects without opening the inspector")
        details = find(bar or {}, "frame-show-details")
        more = find(bar or {}, "frame-more")
        if details is None and more is not None:
            click_at(d, win, more)
            details = desktop.poll(lambda: find(root(d), "Show Details"), 10)
        check(details is not None, "the bar offers Details")
        if details:
            click_at(d, win, details)
            check(settle(d, lambda: node(d, "inspector-header") is not None, 10),
                  "a click on Details opens the inspector")

        # The Screens tab marks the chosen frame's screen.
        tab = node(d, "sidebar-tabs-1")
        click_at(d, win, tab)
        rows = desktop.poll(lambda: under(root(d), "screen-row-"), 20) or []
        check(len(rows) > 0, "the Screens tab lists the screens")
        marked = lambda: [r["key"] for r in under(root(d), "screen-row-")  # noqa: E731
                          if any(c.get("key") == "fill" for c in r.get("children", []))]
        check(settle(d, lambda: len(marked()) == 1, 10), "the chosen frame's screen is marked (%r)" % marked())

        # "Add Note to Plan…" opens the Plan's note about that screen, the keyboard in it.
        right_click(d, win, steady_frame(d))
        item = desktop.poll(lambda: find(root(d), "Add Note to Plan…"), 10)
        check(item is not None, "a frame's menu offers Add Note to Plan…")
        if item:
            click_at(d, win, item)
            words = desktop.poll(lambda: node(d, "plan-note-words"), 20)
            check(words is not None, "the Plan pane opens with the note box while it was not open")
            check(node(d, "plan-note-about") is not None, "the note is about the screen")
            xdo("type", "--delay", "30", "Checkout is slow")
            check(settle(d, lambda: any("Checkout is slow" in t for t in texts(node(d, "plan-note-words") or {})),
                         10), "typed words land in the note box")
            xdo("key", "Escape")
            settle(d, lambda: node(d, "plan-note-words") is None, 5)

        # "Open Screen in New Pane" opens a pane that shows that screen's facts.
        right_click(d, win, steady_frame(d))
        item = desktop.poll(lambda: find(root(d), "Open Screen in New Pane"), 10)
        check(item is not None, "a frame's menu offers Open Screen in New Pane")
        if item:
            click_at(d, win, item)
            body = desktop.poll(lambda: find(node(d, "screen-pane") or {}, "inspector-facts"), 30)
            check(body is not None, "the new screen pane shows the screen's facts")

        # A comment written on a screen, its card chosen on the Tasks pane: the
        # Comment menu acts on the thread that opens beside it.
        item = menu_item(d, win, "Comment", "Add Comment")
        check(item is not None, "the Comment menu offers Add Comment")
        if item:
            check(write_comment(d, win, item, "Broken button"), "a click on a screen opens the comment composer")
            check(desktop.poll(lambda: comment_statuses(env["TANDREL_DATA_DIR"]) == ["open"], 30),
                  "the comment is saved")
            xdo("key", "Escape")
            click_at(d, win, node(d, "toggle-tasks"))
            card = desktop.poll(lambda: [c for c in under(root(d), "task-card-") if c["key"].count("-") == 2], 20)
            check(bool(card), "the Tasks pane shows the comment's card")
            if card:
                click_at(d, win, card[0])
                check(settle(d, lambda: node(d, "pane-ticket") is not None, 10), "a click opens its thread")
                resolve = menu_item(d, win, "Comment", "Resolve Comment")
                check(resolve is not None and resolve.get("enabled", True),
                      "the Comment menu's Resolve Comment acts on the open thread (%r)" % (resolve or {}).get("reason"))
                if resolve and resolve.get("enabled", True):
                    click_at(d, win, resolve)
                    check(desktop.poll(lambda: comment_statuses(env["TANDREL_DATA_DIR"]) == ["resolved"], 30),
                          "Resolve Comment resolves the open comment (%r)" % comment_statuses(env["TANDREL_DATA_DIR"]))
                else:
                    xdo("key", "Escape")

        # Journeys: two picked show the bar; a row's menu deletes it with those going on from it.
        click_at(d, win, node(d, "sidebar-tabs-0"))
        home = desktop.poll(lambda: node(d, "journey-scenario/home"), 20)
        login = node(d, "journey-test/login")
        check(home is not None and login is not None, "the Journeys tab lists Home and Sign in")
        if home and login:
            click_at(d, win, home)
            xdo("keydown", "ctrl")
            click_at(d, win, node(d, "journey-test/login"))
            xdo("keyup", "ctrl")
            bar = desktop.poll(lambda: node(d, "journey-picks-delete"), 10)
            check(bar is not None, "two picked journeys show the bar's Delete")
            if bar:
                click_at(d, win, bar)
                ask = desktop.poll(lambda: node(d, "delete-ask"), 10)
                check(ask is not None and "Delete 4 journeys?" in texts(ask),
                      "the bar asks to delete the picks and what goes on from them (%r)" % texts(ask or {}))
                cancel = find(ask or {}, "delete-ask-cancel")
                if cancel:
                    click_at(d, win, cancel)
                check(settle(d, lambda: node(d, "delete-ask") is None, 10), "Cancel drops the question")
            click_at(d, win, node(d, "journey-scenario/home"))  # a plain click lets the picks go
            check(settle(d, lambda: node(d, "journey-picks-delete") is None, 5), "a plain click drops the picks")
            before = desktop.journeys_stored(env["TANDREL_DATA_DIR"])
            right_click(d, win, node(d, "journey-scenario/home"))
            item = desktop.poll(lambda: find(root(d), "Delete Journey…"), 10)
            check(item is not None, "a journey's menu offers Delete Journey…")
            if item:
                click_at(d, win, item)
                ask = desktop.poll(lambda: node(d, "delete-ask"), 10)
                words = texts(ask or {})
                check("Delete 3 journeys?" in words, "the question counts the journeys (%r)" % words)
                check(any("and the 2 journeys going on from it." in w for w in words),
                      "and says the journeys going on from it go too (%r)" % words)
                delete = find(ask or {}, "delete-ask-delete")
                if delete:
                    click_at(d, win, delete)
                check(desktop.poll(lambda: desktop.journeys_stored(env["TANDREL_DATA_DIR"]) == before - 3, 60),
                      "Delete removes the three journeys from the project (%d of %d left)" %
                      (desktop.journeys_stored(env["TANDREL_DATA_DIR"]), before))
                check(settle(d, lambda: node(d, "journey-scenario/home") is None, 30),
                      "the deleted journey leaves the sidebar")


def new_project_checks(app, env, repo):
    with running(app, env) as (proc, d, win):
        open_recent(d, win, repo)
        check(settle(d, lambda: node(d, "setup-sidebar") is not None, 30),
              "a new project opens on its set-up steps")
        pane = node(d, "pane-map") or {}
        check("Set Up Capture" in texts(pane), "the map pane shows the set-up page")
        check(node(d, "pane-plan") is None, "no Plan pane stands over it")


def demo_checks(app, env):
    with running(app, env) as (proc, d, win):
        desktop.open_demo(d, win)
        click_at(d, win, node(d, "sidebar-tabs-2"))
        check(settle(d, lambda: node(d, "sidebar-tabs-2") is not None and
                     any(t in ("Boards", "No boards yet") for t in texts(root(d))), 10), "the demo's Boards tab shows")
        check("New Board…" not in texts(root(d)), "the demo offers no New Board…")
        boards = under(root(d), "board-b")
        if boards:
            right_click(d, win, boards[0])
            check(not settle(d, lambda: find(root(d), "Rename Board…") is not None, 2),
                  "a demo board has no Rename or Delete")


def main():
    app, tandrel, runs_script = sys.argv[1], sys.argv[2], sys.argv[3]
    if desktop.skipped(("xdotool", "sqlite3")):
        return 77
    with desktop.scratch("tandrel-panes-") as tmp:
        env, shop = desktop.shop_env(tmp, tandrel, runs_script)
        shop_checks(app, env, shop)

        fresh_env = desktop.environment(os.path.join(tmp, "fresh"))
        fresh_env.update(SDL_RENDER_DRIVER="software", HOME=tmp, GIT_CONFIG_GLOBAL="/dev/null",
                         GIT_CONFIG_NOSYSTEM="1")
        fresh, fresh_head = desktop.make_repo(tmp, "fresh")
        desktop.remember(fresh_env, [(fresh, "fresh", fresh_head)])
        new_project_checks(app, fresh_env, fresh)

        demo_env = desktop.environment(os.path.join(tmp, "demo"))
        demo_env.update(SDL_RENDER_DRIVER="software", HOME=tmp)
        demo_checks(app, demo_env)
    return check.end()


if __name__ == "__main__":
    sys.exit(main())
