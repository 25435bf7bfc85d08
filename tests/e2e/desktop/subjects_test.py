#!/usr/bin/env python3
"""tandrel-app under Xvfb, driven with real X input: what a comment, a
captured screen and a screen on each platform are offered as and opened in.
Comment › Give To, in the menu bar and in the palette, lists each agent the
editor settings name, the last used first, and choosing one gives the open
thread's comment to that agent (give). The inspector's split opens a
pane of the screen it shows, and that screen opened in a new pane from the
map leaves the inspector (inspector). On the demo's Screens tab, Alt+click on
a screen's row opens its screen on each platform in a pane whose header
names the screen (pair).

Usage: subjects_test.py PATH/TO/tandrel-app PATH/TO/tandrel PATH/TO/make_map_runs.py
       PATH/TO/tandrel-appdrive give|inspector|pair"""
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ui"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drive import Checks, click_at, find, node, root, settle, settled, xdo  # noqa: E402
import desktop  # noqa: E402
from desktop import keys, labelled, texts, typed, under  # noqa: E402
from commands_test import palette_rows  # noqa: E402
from hostile_text_test import menu_rows  # noqa: E402
from panes_test import right_click  # noqa: E402

check = Checks()

# Two agents in the editor settings, each started as a program that ends at once.
AGENTS = ("ada", "bea")
# The name the demo gives its /checkout screen.
CHECKOUT = "Checkout"
# Two comments on one screen, each with its height on the picture.
COMMENTS = (("The total is cut off", 0.3), ("The button overlaps", 0.7))


def cards(d):
    """Each pane card on show: its key to its node."""
    tiles = node(d, "tiles") or {}
    return {c["key"]: c for c in tiles.get("children", []) if c.get("key", "").startswith("pane-")}


def cards_labelled(d, label):
    return sorted(k for k, c in cards(d).items() if c.get("label") == label)


def give_to_menu(d, win):
    """Comment › Give To opened from the menu bar; its sub-menu's node, or None."""
    for _ in range(2):
        desktop.away_and_back(win)
        top = desktop.poll(lambda: settled(d, "fw-menubar-Comment"), 10)
        if not top:
            return None
        click_at(d, win, top)
        menu_key = "fw-menubar-menu-Comment"
        row = desktop.poll(lambda: labelled(find(desktop.main_tree(d), menu_key) or {}, "Give To"), 5)
        if row:
            click_at(d, win, row)
            inner = lambda: [n for n in under(desktop.main_tree(d), menu_key + "/")  # noqa: E731
                             if n["key"].count("/") == 1]
            got = desktop.poll(inner, 5)
            if got and desktop.poll(lambda: menu_rows(find(desktop.main_tree(d), got[0]["key"])), 5):
                return find(desktop.main_tree(d), got[0]["key"])
        keys("Escape", "Escape")
    return None


def palette_give_to(d):
    """The command palette opened with its keys, "Give To" typed and chosen:
    the titles of the rows it then lists (its sub-rows), or []."""
    keys("ctrl+shift+p")
    if not settle(d, lambda: node(d, "palette-query") is not None, 10):
        return []
    typed("Give To")
    listed = lambda: palette_rows(node(d, "palette-list"))  # noqa: E731
    row = lambda: next((r for r in listed() if r["key"] == "palette-row-Give To"), None)  # noqa: E731
    if not settle(d, lambda: row() is not None, 10):
        return []
    place = next(i for i, r in enumerate(listed()) if r["key"] == row()["key"])
    for _ in range(place):
        keys("Down")
    d.idle()
    keys("Return")
    nested = lambda: [r["key"][len("palette-row-"):] for r in listed()]  # noqa: E731
    # Its sub-rows stand in its place, each keyed by its title.
    settle(d, lambda: "Add Agent…" in nested(), 10)
    return nested()


def thread_open(d, words):
    ticket = node(d, "pane-ticket")
    return ticket is not None and any(words in t for t in texts(ticket))


def open_thread(d, win, frame, comment):
    """Clicks the comment's pin on the frame (written at the middle of its
    picture, at its height) until its thread shows at the right."""
    words, y = comment
    desktop.wait_for("the map holding still", lambda: desktop.settled_frames(d), 30)
    return desktop.click_pin(d, win, frame, 0.5, y, lambda: thread_open(d, words))


def given_to(d, win, agent, words):
    """After a give: its question, when asked, must name the agent and is
    answered Start; then a run pane shows the agent working on the comment.
    Whether it does."""
    ask = desktop.poll(lambda: node(d, "give-ask") or run_of(d, agent, words), 20)
    if ask and ask.get("key") == "give-ask":
        if not any(("Start %s in " % agent) in t for t in texts(ask)):
            return False
        click_at(d, win, desktop.wait_for("the question's Start", lambda: settled(d, "give-ask-start"), 10))
    return desktop.poll(lambda: run_of(d, agent, words), 30) is not None


def run_of(d, agent, words):
    """The run pane of the agent on the comment with those words, or None."""
    for c in cards(d).values():
        shown = texts(c)
        if c.get("label") == "Run pane" and agent in shown and any(words in t for t in shown):
            return c
    return None


def comment_status(data, number):
    got = desktop.stored(data, "SELECT status FROM comments WHERE no = %d" % number)
    return got[0] if got else ""


def give(app, tandrel, runs_script, appdrive, tmp):
    env, repo = desktop.shop_env(tmp, tandrel, runs_script)
    desktop.agent_servers(env["HOME"], {name: {"command": "/bin/true", "args": []} for name in AGENTS})
    frames = [f["id"] for f in desktop.appdrive(appdrive, env, repo, [("map",)])[-1]["map"]["frames"]]
    for words, y in COMMENTS:
        desktop.appdrive(appdrive, env, repo, [("comment-add", json.dumps(
            {"frameId": frames[0], "x": 0.5, "y": y, "text": words}))])
    data = env["TANDREL_DATA_DIR"]
    with desktop.running(app, env) as (proc, d, win):
        desktop.open_recent(d, win, repo)
        desktop.wait_for("the shop's map", lambda: desktop.settled_frames(d), 90)
        # The first comment, given from the menu bar to the second agent.
        if not open_thread(d, win, frames[0], COMMENTS[0]):
            check(False, "a click on the first comment's pin shows its thread")
            return
        menu = give_to_menu(d, win)
        rows = [r.get("label", "") for r in menu_rows(menu) if r.get("label")]
        check(rows == list(AGENTS) + ["Add Agent…"],
              "Comment › Give To lists each agent, then Add Agent… (%r)" % rows)
        chosen = labelled(menu or {}, AGENTS[1])
        if not chosen:
            return
        click_at(d, win, chosen)
        check(given_to(d, win, AGENTS[1], COMMENTS[0][0]), "choosing %s gives it the first comment" % AGENTS[1])
        check(desktop.poll(lambda: comment_status(data, 1) not in ("", "open"), 30),
              "the first comment is given (%r)" % comment_status(data, 1))
        check(comment_status(data, 2) == "open", "the second comment stays open")
        keys("Escape")
        # The second comment, given from the palette to the first agent; the
        # agent used last now comes first.
        if not open_thread(d, win, frames[0], COMMENTS[1]):
            check(False, "a click on the second comment's pin shows its thread")
            return
        listed = palette_give_to(d)
        want = [AGENTS[1], AGENTS[0], "Add Agent…"]
        check(listed == want, "the palette's Give To lists %r, the last used first (%r)" % (want, listed))
        if AGENTS[0] not in listed:
            keys("Escape", "Escape")
            return
        for _ in range(listed.index(AGENTS[0])):
            keys("Down")
        d.idle()
        keys("Return")
        check(given_to(d, win, AGENTS[0], COMMENTS[1][0]),
              "choosing %s in the palette gives it the second comment" % AGENTS[0])
        check(desktop.poll(lambda: comment_status(data, 2) not in ("", "open"), 30),
              "the second comment is given (%r)" % comment_status(data, 2))
        xdo("key", "ctrl+q")
        proc.wait(timeout=30)


def inspector_shows(d):
    return node(d, "inspector-header") is not None


def inspector(app, tandrel, runs_script, appdrive, tmp):
    env, repo = desktop.shop_env(tmp, tandrel, runs_script)
    with desktop.running(app, env) as (proc, d, win):
        desktop.open_recent(d, win, repo)
        shown = desktop.wait_for("the shop's map", lambda: desktop.settled_frames(d), 90)
        frame = shown[0]["key"]
        for attempt in ("first", "second"):
            # The frame selected, then its bar's Details opens the inspector.
            on = desktop.wait_for("the frame", lambda: next(
                (f for f in desktop.settled_frames(d) if f["key"] == frame), None), 30)
            click_at(d, win, on)
            bar = desktop.poll(lambda: node(d, "tandrel-frame-actions"), 20) or {}
            details = find(bar, "frame-show-details")
            more = find(bar, "frame-more")
            if details is None and more is not None:
                click_at(d, win, more)
                details = desktop.poll(lambda: find(root(d), "Show Details"), 10)
            if not details:
                check(False, "%s time: the selected frame's bar offers Details" % attempt)
                return
            click_at(d, win, details)
            if not settle(d, lambda: inspector_shows(d), 10):
                check(False, "%s time: Details opens the inspector" % attempt)
                return
            title = texts(node(d, "inspector-header"))
            before = cards_labelled(d, "Screen pane")
            # The inspector's own menu: Split Down (it is too narrow to split across).
            more = desktop.wait_for("the inspector's pane menu", lambda: find(
                node(d, "inspector-header") or {}, "pane-more"), 10)
            click_at(d, win, more)
            split = desktop.poll(lambda: labelled(root(d), "Split Down"), 10)
            if not split:
                check(False, "%s time: the inspector's menu offers Split Down" % attempt)
                return
            click_at(d, win, split)
            new = lambda: [k for k in cards_labelled(d, "Screen pane") if k not in before]  # noqa: E731
            check(settle(d, lambda: len(new()) == 1, 10),
                  "%s time: the inspector's Split Down opens a screen pane (%r)" % (attempt, new()))
            if new():
                named = [t for t in texts(cards(d)[new()[0]]) if t in title]
                check(named != [], "%s time: the new pane shows the inspector's screen (%r, inspector %r)" %
                      (attempt, texts(cards(d)[new()[0]])[:6], title[:6]))
            check(inspector_shows(d), "%s time: the inspector stays after its split" % attempt)
            # The same screen opened in a new pane from its menu on the map.
            before = cards_labelled(d, "Screen pane")
            item = None
            for _ in range(3):
                on = desktop.wait_for("the frame", lambda: next(
                    (f for f in desktop.settled_frames(d) if f["key"] == frame), None), 30)
                right_click(d, win, on)
                item = desktop.poll(lambda: labelled(root(d), "Open Screen in New Pane"), 5)
                if item:
                    break
                keys("Escape")
            if not item:
                check(False, "%s time: the screen's menu offers Open Screen in New Pane" % attempt)
                return
            click_at(d, win, item)
            check(settle(d, lambda: len(cards_labelled(d, "Screen pane")) == len(before) + 1, 10),
                  "%s time: Open Screen in New Pane opens a screen pane" % attempt)
            check(settle(d, lambda: not inspector_shows(d), 10),
                  "%s time: the screen the inspector showed leaves it for its pane" % attempt)
        xdo("key", "ctrl+q")
        proc.wait(timeout=30)


def pane_title(card):
    return " ".join(texts(find(card, "pane-title") or {}))


def pair(app, tandrel, runs_script, appdrive, tmp):
    env = desktop.environment(tmp)
    env.update(SDL_RENDER_DRIVER="software", HOME=tmp)
    with desktop.running(app, env) as (proc, d, win):
        desktop.open_demo(d, win)
        click_at(d, win, desktop.wait_for("the Screens tab", lambda: settled(d, "sidebar-tabs-1"), 10))
        rows = desktop.wait_for("the Screens tab's rows", lambda: under(root(d), "screen-row-"), 20)
        checkout = next((r for r in rows if "/checkout" in texts(r) or r["key"].endswith("/checkout")), None)
        check(checkout is not None, "the Screens tab lists /checkout (%r)" % [texts(r)[:2] for r in rows])
        if checkout is None:
            return
        for attempt in ("first", "second"):
            before = cards_labelled(d, "Screen on each platform pane")
            row = desktop.wait_for("the /checkout row", lambda: settled(d, checkout["key"]), 10)
            xdo("mousemove", "--window", win, int(row["bounds"][0] + row["bounds"][2] / 2),
                int(row["bounds"][1] + row["bounds"][3] / 2))
            d.idle()
            xdo("keydown", "alt")
            xdo("click", 1)
            xdo("keyup", "alt")
            new = lambda: [k for k in cards_labelled(d, "Screen on each platform pane")  # noqa: E731
                           if k not in before]
            if not settle(d, lambda: len(new()) == 1, 15):
                check(False, "%s time: Alt+click on /checkout opens a pane of it on each platform" % attempt)
                return
            title = lambda: pane_title(cards(d).get(new()[0], {}))  # noqa: E731
            check(settle(d, lambda: title() == CHECKOUT, 20),
                  "%s time: the pane's header names the screen %r (%r)" % (attempt, CHECKOUT, title()))
        xdo("key", "ctrl+q")
        proc.wait(timeout=30)


PARTS = {"give": give, "inspector": inspector, "pair": pair}


def main():
    app, tandrel, runs_script, appdrive = sys.argv[1:5]
    parts = sys.argv[5:] or list(PARTS)
    if desktop.skipped(("xdotool", "sqlite3")):
        return 77
    for part in parts:
        with desktop.scratch("tandrel-subjects-") as tmp:
            try:
                PARTS[part](app, tandrel, runs_script, appdrive, tmp)
            except desktop.NotInTime as e:
                check(False, str(e))
    return check.end()


if __name__ == "__main__":
    sys.exit(main())
