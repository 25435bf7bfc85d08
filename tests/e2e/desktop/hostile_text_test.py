#!/usr/bin/env python3
"""tandrel-app under Xvfb with real X input over one hostile project: its
folder, journeys, section, screens, route, group, run conditions, plan area,
board, column, epic, comments, author, reply and a capture's error hold
direction overrides, a zero-width space, NUL, BEL, line breaks, a literal
"⟦" and "<b>", written as their people and programs write them (a run landed
by tandrel ingest, tandrel-appdrive as another person, the test cores'
mirror core failing a capture; an agent the editor settings name takes the
comment and the epic). One walk opens every pane kind the window lists as
registered, every menu and sub-menu of the menu bar's tree, what each of
their rows ending in "…" opens, the palette, the settings pages, the
inspector, the run panes and the tooltip of each kind of element whose tip
holds such text, and after each reads the window's tree and X title: no
drawn text may hold a hidden character raw, a mark of a mark, a lone "⟦", a
stand-in for a lost character or a Markdown escape, and an element drawn on
one line holds no line break.

The walk comes in parts (PARTS) that ctest runs side by side, each on a
project of its own; without a part it walks them all in one program.

Usage: hostile_text_test.py PATH/TO/tandrel-app PATH/TO/tandrel PATH/TO/make_map_runs.py PATH/TO/tandrel-appdrive
                            [PART]"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unicodedata

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ui"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drive import Checks, center, click_at, find, settle, settled, stop, window_name, window_named, xdo  # noqa: E402
import desktop  # noqa: E402
from desktop import at, keys, open_recent, start  # noqa: E402
from commands_test import menu_row, stable  # noqa: E402

check = Checks()

RLO, PDF, ZWSP = "\u202e", "\u202c", "\u200b"
FOLDER = "sh" + RLO + "po" + PDF
NAMES = {
    "journey": "Alpha " + RLO + "yrt" + PDF,
    "journey2": "Trip\nsecond line " + ZWSP + "zw",
    "section": "Sec " + RLO + "ces" + PDF + " \x07bel",
    "screen": "Alpha " + RLO + "rcs" + PDF,
    "screen2": "Beta\nscreen \x00nul",
    "route": "/r" + RLO + "etuor" + PDF + ZWSP,
    "group": "grp " + RLO + "pg" + PDF,
    "area": "Area " + RLO + "aera" + PDF + "\nline2",
    "board": "Board " + RLO + "evil" + PDF + "\nline2",
    "column": "Col " + RLO + "loc" + PDF + " \u27e6 <b>x</b>",
    "epic": "Epic live\nsecond line \x00nul",
    "comment": "Before\x00after " + RLO + "evil" + PDF + " " + ZWSP + "zw \u27e6 <b>bold</b> <Button>\nline2",
    "author": "Mal " + RLO + "yrt" + PDF,
    "comment2": "Second " + RLO + "dnoces" + PDF,
    "reply": "Re " + RLO + "ylper" + PDF + " \x07bel \u27e6",
    "run": "Dark " + RLO + "krad" + PDF + ZWSP,
    "capture": "Build " + RLO + "deliaf" + PDF + " \x00 " + ZWSP + "\nsecond line <b>",
}
AGENT = "scripted"


def core_scenario():
    """The mirror core's walks: one whole-app capture on an emulator, whose
    job lands a failed run and fails with the hostile words."""
    return {
        "capabilities": ["detect", "capture"],
        "detect": {
            "stack": "mirror",
            "targets": [{"id": "emulator", "name": "Emulator", "platform": "android", "kind": "emulator"}],
            "walks": [{"id": "home", "name": "Whole app", "intent": "Every screen", "targets": ["emulator"],
                       "default": True, "whole": True, "platforms": ["android"]}],
        },
        "jobOptions": {"runs": 1, "runSteps": 1, "failRuns": 1, "status": "failed", "error": NAMES["capture"]},
    }


def add_agent(home, log):
    """The scripted agent named in the editor settings, as a person adds one."""
    script = os.path.join(home, "agent.json")
    with open(script, "w") as f:
        json.dump({"log": log}, f)
    agent = os.path.join(desktop.ROOT, "tests", "e2e", "acp", "scripted_agent.py")
    desktop.agent_servers(home, {AGENT: {"command": sys.executable, "args": [agent, script]}})


def build_project(tandrel, appdrive, runs_script, tmp, env):
    """The hostile project, landed and written to as its people would; its path."""
    alpha = [{"id": "a1", "screen": "alpha", "name": NAMES["screen"], "route": NAMES["route"]},
             {"id": "a2", "screen": "beta", "name": NAMES["screen2"], "group": NAMES["group"]}]
    trip = [{"id": "t1", "screen": "beta", "name": NAMES["screen2"]}]
    repo = desktop.land_named(tandrel, runs_script, tmp, env, FOLDER,
                              [("scenario/alpha", NAMES["journey"], NAMES["section"], alpha),
                               ("scenario/trip", NAMES["journey2"], NAMES["section"], trip)],
                              theme=NAMES["run"], run="hostile")
    drive = lambda *acts: desktop.appdrive(appdrive, env, repo, acts, person=NAMES["author"])  # noqa: E731
    frames = [f["id"] for f in drive(("map",))[-1]["map"]["frames"]]
    got = drive(("comment-add", json.dumps({"frameId": frames[0], "x": 0.5, "y": 0.5, "text": NAMES["comment"]})),
                ("comment-add", json.dumps({"frameId": frames[-1], "x": 0.5, "y": 0.5, "text": NAMES["comment2"]})),
                ("board-do", "new", json.dumps({"name": NAMES["board"]})),
                ("column-do", "new", json.dumps({"name": NAMES["column"]})),
                ("plan-do", "add-area", json.dumps({"name": NAMES["area"]})))
    comment = got[0].get("comment", {}).get("id", "")
    drive(("reply", comment, NAMES["reply"]),
          ("column-do", "new-epic", json.dumps({"name": NAMES["epic"], "cards": [comment]})))
    return repo


MARK = re.compile("\u27e6U\\+[0-9A-F]{4,6}\u27e7")
HANGUL_FILLERS = {0x115F, 0x1160, 0x3164, 0xFFA0}


def hidden(text, i):
    """Whether the character at i is one the window must draw as its mark:
    controls other than tab and line breaks, format characters, the line and
    paragraph separators and the Hangul fillers; a zero-width joiner between
    two symbols (an emoji sequence) is not."""
    c = text[i]
    if c in "\t\n\r":
        return False
    if c == "\u200d":
        before = text[i - 1] if i > 0 else ""
        after = text[i + 1] if i + 1 < len(text) else ""
        sym = before == "\ufe0f" or (before and unicodedata.category(before) in ("So", "Sk"))
        return not (sym and after and unicodedata.category(after) == "So")
    return ord(c) in HANGUL_FILLERS or unicodedata.category(c) in ("Cc", "Cf", "Zl", "Zp")


def spelled(text):
    """The text with the code points the rule is about, for a reader of the failure."""
    odd = [c for i, c in enumerate(text[:200]) if hidden(text, i) or c in "\n\r\ufffd"]
    return "%s [%s]" % (plain(text[:160]), " ".join("U+%04X" % ord(c) for c in odd[:24]))


def text_faults(text, broken):
    """What is wrong with one drawn text, each as words; broken: it drew
    more lines than the one it is held to."""
    out = []
    raw = sorted({"U+%04X" % ord(text[i]) for i in range(len(text)) if hidden(text, i)})
    if raw:
        out.append("holds %s raw" % ", ".join(raw))
    if "\u27e6U+27E6\u27e7U+" in text:
        out.append("marks a mark")
    if "\u27e6" in MARK.sub("", text):
        out.append("holds a literal \u27e6 unmarked")
    if "\ufffd" in text:
        out.append("shows U+FFFD for a lost character")
    if re.search(r"\\[<>\[\]*_`#]", text):
        out.append("shows a Markdown escape")
    if broken:
        out.append("breaks the line of a one-line element")
    return out


def tree_faults(node, path=()):
    """(key path, field, text, what is wrong) for every drawn text under
    node: the text of its text elements and what its fields draw."""
    key = node.get("key", "")
    here = path + ((key,) if key else ())
    out = []
    # A row's text is one line: held to one (a break ends it in "…"), it must
    # have drawn one; one that only does not wrap draws each of its lines.
    text = node.get("text", "")
    broken = ((node.get("max_lines") == 1 and node.get("lines", 1) > 1)
              or (node.get("wrap") is False and "max_lines" not in node and ("\n" in text or "\r" in text)))
    # A field's value is what it stores; what it draws is "shown".
    for field in ("text", "shown") if "shown" in node else ("text", "value"):
        text = node.get(field)
        if isinstance(text, str) and text:
            for fault in text_faults(text, broken and field == "text"):
                out.append((here, field, text, fault))
    for c in node.get("children", []):
        out += tree_faults(c, here)
    return out


def tipped(node, path=()):
    """(key path, element) of every element under node whose tip holds what
    the rule draws (a hidden character or a "⟦"): its plain tooltip, or its
    description, the text of a tip it shows as a card. The tips to show."""
    key = node.get("key", "")
    here = path + ((key,) if key else ())
    out = []
    if any("\u27e6" in tip or any(hidden(tip, i) for i in range(len(tip)))
           for tip in (node.get("tooltip", ""), node.get("description", ""))):
        out.append((here, node))
    for c in node.get("children", []):
        out += tipped(c, here)
    return out


def kind_of(path):
    """An element's kind: its key's leading words, without the id of what it shows."""
    words = []
    for w in (path[-1] if path else "").split("-"):
        if not re.fullmatch("[a-z]+", w):
            break
        words.append(w)
    return "-".join(words) or "/".join(path[-2:-1]) + "/*"


def plain(text):
    """A key path or text as escapes, so hidden characters and breaks show in the log."""
    return text.encode("unicode_escape").decode("ascii")


def short(path):
    return plain("/".join(path[-4:]) if len(path) <= 4 else ".../" + "/".join(path[-4:]))


class Walk:
    """Looks at the window after each step; a fault is told once, where it was first seen."""

    def __init__(self, d, win):
        self.d, self.win = d, win
        self.seen = set()
        self.tips = set()
        self.steps = []
        self.began = time.monotonic()

    def faults(self, where, found):
        fresh = []
        for path, field, text, fault in found:
            if (path, field, fault) not in self.seen:
                self.seen.add((path, field, fault))
                fresh.append("%s: %s %s %s: %s" % (where, short(path), field, fault, spelled(text)))
        return fresh

    def look(self, where, tips=False):
        """The window's trees and X title after a step; with tips, also the
        tip of each kind of element whose tip the rule marks, plain or a card."""
        stable(self.d)
        self.steps.append(where)
        fresh = []
        for w in self.d.tree():
            fresh += self.faults(where, tree_faults(w.get("tree") or {}))
        title = window_name(self.win)
        fresh += self.faults(where, [(("the X window title",), "title", title, f) for f in text_faults(title, "\n" in title or "\r" in title)])
        if tips:
            size = self.d.tree()[0]["bounds"]
            for path, n in tipped(desktop.main_tree(self.d)):
                kind = kind_of(path)
                x, y = center(n)
                if kind in self.tips or not (0 < x < size[2] and 0 < y < size[3]):
                    continue
                self.tips.add(kind)
                if not hover(self.d, self.win, n):
                    fresh.append("%s: the tooltip of %s does not show" % (where, short(path)))
                    continue
                # The plain tip's text, or each text of the card.
                fresh += self.faults(where, tree_faults(at(self.d, "fw-tooltip") or {}, path))
                corner(self.d, self.win)
            self.d.idle()
        print("     (%.0f s)" % (time.monotonic() - self.began))
        check(not fresh, "%s: every drawn text keeps the rule%s" % (where, "".join("\n     " + f for f in fresh)))


def opened(d, before, wait=20):
    """A pane that shows now and did not before, or None."""
    got = desktop.poll(lambda: sorted(panes(d) - before), wait)
    return got[0] if got else None


def panes(d):
    """The keys of the panes the window shows (each labelled "… pane")."""
    return {n["key"] for n in desktop.under(desktop.main_tree(d), "pane-") if n.get("label", "").endswith(" pane")}


def close_panes(d, win):
    """Closes every pane but the map's with its own Close button."""
    for _ in range(12):
        shown = sorted(panes(d) - {"pane-map"})
        if not shown:
            return
        pane = at(d, shown[0]) or {}
        close = find(pane, "pane-close") or find(pane, "tasks-ticket-close")
        if not close:
            return
        click_at(d, win, close)
        settle(d, lambda: at(d, shown[0]) is None, 5)


def hover(d, win, n):
    """The pointer over the element, through the X server; whether its tip showed."""
    x, y = center(n)
    xdo("mousemove", "--window", win, x + 1, y)
    d.idle()
    xdo("mousemove", "--window", win, x, y)
    return settle(d, lambda: at(d, "fw-tooltip") is not None, 5)


def corner(d, win):
    """The pointer to the window's bottom right corner, clear of the menu bar and tips."""
    b = d.tree()[0]["bounds"]
    xdo("mousemove", "--window", win, int(b[2]) - 2, int(b[3]) - 2)


def away(d, win):
    """The pointer clear of every element that answers it, and every popover closed."""
    corner(d, win)
    keys("Escape", "Escape")
    d.idle()
    # Escape out of a sub-menu's sub-menu leaves its menu open: a click on
    # the menu's title closes it, as a person would.
    for _ in range(3):
        left = [n["key"] for n in desktop.under(desktop.main_tree(d), "fw-menubar-menu-") if "/" not in n["key"]]
        if not left:
            break
        click_at(d, win, at(d, "fw-menubar-" + left[0][len("fw-menubar-menu-"):]))
        corner(d, win)
        d.idle()


def alt_click(d, win, n):
    x, y = center(n)
    xdo("mousemove", "--window", win, x, y)
    d.idle()
    xdo("keydown", "alt")
    xdo("click", 1)
    xdo("keyup", "alt")
    d.idle()


def sidebar_tab(d, win, label):
    tab = desktop.labelled(at(d, "sidebar-tabs") or {}, label)
    if tab:
        click_at(d, win, tab)
        stable(d)
    return tab is not None


class Openers:
    """How a person opens each kind of pane; each gives whether it opened."""

    def __init__(self, walk, d, win):
        self.walk, self.d, self.win = walk, d, win

    def rows(self, prefix):
        return [n for n in desktop.under(desktop.main_tree(self.d), prefix) if n.get("role") == "button"]

    def toggle(self, key, pane):
        if at(self.d, pane) is None:
            click_at(self.d, self.win, at(self.d, key))
        return settle(self.d, lambda: at(self.d, pane) is not None, 15)

    def cards(self):
        return [c for c in desktop.under(desktop.main_tree(self.d), "task-card-") if c["key"].count("-") == 2]

    def map(self):
        frames = desktop.wait_for("the map's frames", lambda: desktop.settled_frames(self.d), 60)
        for tab in ("Journeys", "Screens", "Boards"):
            sidebar_tab(self.d, self.win, tab)
            self.walk.look("the map pane, with the sidebar's %s" % tab, tips=True)
        sidebar_tab(self.d, self.win, "Journeys")
        # A screen opened with a double click shows the inspector (above
        # the comment's pin, in the middle of the screen).
        x, y, w, h = frames[0]["bounds"]
        xdo("mousemove", "--window", self.win, int(x + w / 2), int(y + h / 4))
        self.d.idle()
        xdo("click", "--repeat", 2, "--delay", 80, 1)
        if settle(self.d, lambda: at(self.d, "inspector-header") is not None, 15):
            self.walk.look("the inspector", tips=True)
        else:
            check(False, "a double click on a screen opens the inspector")
        away(self.d, self.win)
        return True

    def tasks(self):
        return self.toggle("toggle-tasks", "pane-tasks") and bool(desktop.poll(self.cards, 20))

    def ticket(self, every=True):
        """The ticket of each card (or only the first's), the first last."""
        if not self.tasks():
            return False
        for i in range(len(self.cards()) - 1 if every else 0, -1, -1):
            click_at(self.d, self.win, self.cards()[i])
            if not settle(self.d, lambda: at(self.d, "pane-ticket") is not None, 15):
                return False
            if i:
                self.walk.look("the ticket of task card %d" % (i + 1), tips=True)
        return True

    def thread(self):
        if at(self.d, "tasks-ticket-pane") is None and not self.ticket(every=False):
            return False
        click_at(self.d, self.win, at(self.d, "tasks-ticket-pane"))
        return settle(self.d, lambda: at(self.d, "pane-ticket") is None, 15)

    def plan(self):
        if not self.toggle("toggle-plan", "pane-plan"):
            return False
        self.walk.look("the Plan pane", tips=True)
        epic = desktop.poll(lambda: next(iter(desktop.under(at(self.d, "pane-plan") or {}, "plan-epic-")), None), 10)
        if not epic:
            check(False, "the Plan pane shows the epic")
            return True
        desktop.click_plan_epic(self.d, self.win, lambda: next(
            iter(desktop.under(at(self.d, "pane-plan") or {}, "plan-epic-")), epic))
        give = desktop.poll(lambda: settled(self.d, "plan-page-give"), 10)
        if not give or not give.get("enabled", True):
            check(False, "the epic's page offers to give it to %s (%r)" % (AGENT, (give or {}).get("reason")))
            return True
        self.walk.look("the Plan pane's epic page", tips=True)
        # The epic given to the agent; its View Run shows the run's pane,
        # titled by the epic.
        click_at(self.d, self.win, give)
        go = desktop.poll(lambda: settled(self.d, "give-ask-start"), 15)
        if go:
            click_at(self.d, self.win, go)
        view = desktop.poll(lambda: settled(self.d, "plan-open-session"), 30)
        before = panes(self.d)
        if view:
            self.walk.look("the Plan pane's epic page with its run", tips=True)
            click_at(self.d, self.win, view)
        check(view is not None and opened(self.d, before) is not None, "the epic's View Run opens its run pane")
        return True

    def components(self):
        return self.toggle("toggle-components", "pane-components")

    def board(self):
        sidebar_tab(self.d, self.win, "Boards")
        row = desktop.poll(lambda: next((n for n in self.rows("board-") if n["key"] != "board-new"), None), 10)
        if not row:
            return False
        click_at(self.d, self.win, row)
        return settle(self.d, lambda: at(self.d, "board-bar") is not None, 15)

    def journey(self):
        sidebar_tab(self.d, self.win, "Journeys")
        row = at(self.d, "journey-scenario/alpha")
        if row:
            alt_click(self.d, self.win, row)
        return row is not None

    def pair(self):
        sidebar_tab(self.d, self.win, "Screens")
        rows = desktop.poll(lambda: self.rows("screen-"), 10)
        if rows:
            alt_click(self.d, self.win, rows[0])
        sidebar_tab(self.d, self.win, "Journeys")
        return bool(rows)

    def screen(self):
        frames = desktop.wait_for("the map's frames", lambda: desktop.settled_frames(self.d), 30)
        click_at(self.d, self.win, frames[0])
        click_at(self.d, self.win, at(self.d, "fw-menubar-View"))
        for label in ("Panes", "Open in New Pane"):
            row = desktop.poll(lambda: menu_row(self.d, label), 5)
            if not row:
                return False
            click_at(self.d, self.win, row)
        row = desktop.poll(lambda: menu_row(self.d, "Screen", named=True), 5)
        if row:
            click_at(self.d, self.win, row)
        return row is not None

    def session(self):
        """The comment given to the agent the editor settings name: its run
        pane, with the task it was given unfolded."""
        if at(self.d, "thread-give") is None and not self.ticket(every=False):
            return False
        click_at(self.d, self.win, desktop.poll(lambda: at(self.d, "thread-give"), 10))
        agent = desktop.poll(lambda: at(self.d, AGENT), 10)
        if not agent:
            return False
        click_at(self.d, self.win, agent)
        go = desktop.poll(lambda: settled(self.d, "give-ask-start"), 15)
        if not go:
            return False
        self.walk.look("the question before the run", tips=True)
        click_at(self.d, self.win, go)
        if not desktop.poll(lambda: "Completed" in desktop.texts(at(self.d, "run-header")), 60):
            return False
        more = desktop.poll(lambda: desktop.under(at(self.d, "run") or {}, "run-more-"), 10)
        if more:
            click_at(self.d, self.win, more[0])
        return True

    def capture(self):
        """A capture through the mirror core, trusted on the capture sheet,
        that fails with the core's words; then its Capture Log."""
        keys("ctrl+r")
        approve = desktop.poll(lambda: settled(self.d, "capture-approve"), 60)
        if not approve:
            return False
        self.walk.look("the capture sheet")
        click_at(self.d, self.win, approve)
        log = desktop.poll(lambda: at(self.d, "capture-log-open"), 90)
        if not log:
            return False
        self.walk.look("the sidebar after the failed capture", tips=True)
        click_at(self.d, self.win, log)
        return True


# The kinds whose subject another opens first: the Tasks pane's card opens
# the ticket, which gives the run and opens the thread.
FIRST = ["map", "tasks", "ticket", "session", "thread"]


def walk_panes(walk, d, win, kinds):
    """Each kind of pane the program registers, opened as a person opens it."""
    ways = Openers(walk, d, win)
    for kind in sorted(kinds, key=lambda k: FIRST.index(k) if k in FIRST else len(FIRST)):
        way = getattr(ways, kind, None)
        if way is None:
            check(False, "the walk knows how a person opens a %s pane" % kind)
            continue
        before = panes(d)
        try:
            ok = way()
        except desktop.NotInTime as e:
            print(e)
            ok = False
        check(ok, "a %s pane opens as a person opens one" % kind)
        new = sorted(panes(d) - before)
        walk.look("the %s pane%s" % (kind, " (%s)" % ", ".join(new) if new else ""), tips=True)
        away(d, win)
        if kind not in ("tasks", "ticket", "session"):
            close_panes(d, win)


def open_menu(d, win, path):
    """Opens the menu at path (its title in the menu bar, then the keys of
    the rows that open its sub-menus); its tree, or None. A menu that does
    not show is opened again from the menu bar once."""
    for _ in range(2):
        away(d, win)
        click_at(d, win, at(d, "fw-menubar-" + path[0]))
        menu_key = "fw-menubar-menu-" + path[0]
        menu = desktop.poll(lambda: at(d, menu_key), 5)
        for key in path[1:]:
            row = desktop.poll(lambda: find(find(at(d, menu_key) or {}, "fw-popover-content") or {}, key), 5)
            if not row:
                menu = None
                break
            click_at(d, win, row)
            inner = lambda: [n for n in desktop.under(desktop.main_tree(d), menu_key + "/")  # noqa: E731
                             if n["key"].count("/") == menu_key.count("/") + 1]
            got = desktop.poll(inner, 5)
            menu = got[0] if got else None
            if not menu:
                break
            menu_key = menu["key"]
        if menu and desktop.poll(lambda: menu_rows(at(d, menu_key)), 5):
            return at(d, menu_key)
    return None


def menu_rows(menu):
    return (find(menu or {}, "fw-popover-content") or {}).get("children", [])


# Rows that open a sheet though their title ends in no "…".
SHEET_ROWS = ("About Tandrel", "Tandrel Help")


def menu_titles(d):
    """The titles of the menus the menu bar's own tree holds."""
    return [c["key"][len("fw-menubar-"):] for c in (at(d, "fw-menubar") or {}).get("children", [])
            if c.get("key", "").startswith("fw-menubar-") and c.get("role") == "button"]


def walk_menus(walk, d, win, titles):
    """Each menu of the menu bar whose title is among titles and every
    sub-menu under them, taken from the menu bar's own tree; then what each
    enabled row whose title ends in "…", or that opens a sheet, opens (its
    sheet, page or prompt)."""
    todo = [(t,) for t in menu_titles(d) if t in titles]
    asks = []
    while todo:
        path = todo.pop(0)
        menu = open_menu(d, win, path)
        if menu is None:
            check(False, "the menu %s opens" % " › ".join(path))
            continue
        walk.look("the menu " + " › ".join(path))
        for row in menu_rows(menu):
            if not row.get("enabled", True):
                continue
            if find(row, "fw-more") is not None:
                todo.append(path + (row["key"],))
            elif row.get("label", "").endswith("\u2026") or row.get("label", "") in SHEET_ROWS:
                asks.append((path, row["key"]))
        away(d, win)
    for path, key in asks:
        where = "%s › %s" % (" › ".join(path), key)
        # What the row opens is looked at once the window shows it; a click
        # that changed nothing is tried again.
        for _ in range(2):
            away(d, win)
            before = stable(d)
            row = find(open_menu(d, win, path) or {}, key)
            if row:
                click_at(d, win, row)
                if stable(d) != before:
                    break
        check(row is not None and stable(d) != before, "%s opens something" % where)
        walk.look("what %s opens" % where)
        away(d, win)


def screen_chosen(d, win):
    """The map's first screen chosen with a click, then the sidebar's
    Journeys tab clicked, as the panes' walk leaves the window: a screen
    chosen that the Escapes between menus, which reach the sidebar, keep.
    Some rows (Show Screen As, Add to Board) open their menus only then."""
    frames = desktop.wait_for("the map's frames", lambda: desktop.settled_frames(d), 30)
    # Above the comment's pin, which would choose the comment instead.
    x, y, w, h = frames[0]["bounds"]
    xdo("mousemove", "--window", win, int(x + w / 2), int(y + h / 4))
    d.idle()
    xdo("click", 1)
    check(settle(d, lambda: any(f.get("value") == "Selected" for f in desktop.map_frames(d)), 10),
          "a click on a screen chooses it")
    sidebar_tab(d, win, "Journeys")
    corner(d, win)


def walk_palette(walk, d, win):
    keys("ctrl+shift+p")
    if not settle(d, lambda: at(d, "palette-query") is not None, 10):
        check(False, "Ctrl+Shift+P opens the palette")
        return
    walk.look("the palette")
    desktop.typed("Alpha")
    walk.look("the palette, finding Alpha")
    away(d, win)


def walk_settings(walk, d, win):
    keys("ctrl+comma")
    sw = window_named("^Settings$", 20)
    if not sw:
        check(False, "Ctrl+, opens the Settings window")
        return

    def settings():
        return next((w["tree"] for w in d.tree() if find(w.get("tree") or {}, "settings-sections")), None)

    settle(d, lambda: settings() is not None, 10)
    subprocess.run(["xdotool", "windowfocus", "--sync", sw], timeout=20)
    pages = [n["key"] for n in desktop.under(find(settings() or {}, "settings-sections") or {}, "settings-section-")
             if n.get("role") == "button"]
    check(len(pages) > 1, "the Settings window lists its pages (%r)" % pages)
    for key in pages:
        n = find(settings() or {}, key)
        if n:
            click_at(d, sw, n)
            walk.look("the settings page " + key[len("settings-section-"):])
    keys("ctrl+w")
    settle(d, lambda: settings() is None, 10)
    subprocess.run(["xdotool", "windowfocus", "--sync", win], timeout=20)


# The walk's parts: the pane kinds and the menus of the menu bar each part
# walks, and whether it also walks the palette or the settings pages. Each
# part reads what the window lists and fails when it lists a pane kind or a
# menu no part takes. cmd/app/CMakeLists.txt runs each part as a test.
PARTS = {
    # The kinds whose subject another opens first; then the session pane,
    # which opens its ticket itself, the thread and the Plan, whose epic holds
    # the comment the session pane's run was given.
    "panes-1": {"panes": ("map", "tasks", "ticket")},
    "panes-2": {"panes": ("components", "journey", "screen", "pair", "board", "capture")},
    "panes-3": {"panes": ("session", "thread", "plan"), "palette": True},
    "menus-1": {"menus": ("File", "Capture", "Session"), "settings": True},
    "menus-2": {"menus": ("Edit", "Comment")},
    "menus-3": {"menus": ("Map", "Board", "Window", "Help")},
    "menus-4": {"menus": ("View",)},
}


def placed(listed, what, name):
    """Whether each of what the window lists is taken by a part of the walk."""
    taken = {x for p in PARTS.values() for x in p.get(what, ())}
    left = [x for x in listed if x not in taken]
    check(not left, "each %s the window lists is walked by a part of the walk (%r by none)" % (name, left))


def main():
    app, tandrel, runs_script, appdrive = sys.argv[1:5]
    part = sys.argv[5] if len(sys.argv) > 5 else ""
    if part and part not in PARTS:
        print("unknown part %r: the parts are %s" % (part, ", ".join(PARTS)))
        return 2
    take = [PARTS[part]] if part else list(PARTS.values())
    mine = {what: [x for p in take for x in p.get(what, ())] for what in ("panes", "menus")}
    if desktop.skipped(("xdotool", "node")):
        return 77
    tmp = tempfile.mkdtemp(prefix="tandrel-hostile-")
    proc = d = None
    try:
        env = desktop.environment(tmp)
        env.update(SDL_RENDER_DRIVER="software", HOME=tmp, GIT_CONFIG_GLOBAL="/dev/null", GIT_CONFIG_NOSYSTEM="1")
        repo = build_project(tandrel, appdrive, runs_script, tmp, env)
        add_agent(tmp, os.path.join(tmp, "agent.log"))
        desktop.install_core(env["TANDREL_DATA_DIR"], os.path.join(tmp, "core-calls.log"), core_scenario())
        proc, d, win = start(app, env)
        walk = Walk(d, win)
        desktop.wait_for("the start page's row", lambda: settled(d, "recent-" + repo), 30)
        walk.look("the start page")
        open_recent(d, win, repo)
        kinds = (d.tree()[0].get("lists") or {}).get("paneKinds", [])
        check(len(kinds) > 1, "the window lists the pane kinds it registers (%r)" % kinds)
        placed(kinds, "panes", "pane kind")
        menus = menu_titles(d)
        check(len(menus) > 1, "the menu bar holds its menus (%r)" % menus)
        placed(menus, "menus", "menu")
        # A capture replaces the landed run it covers: it comes last.
        walk_panes(walk, d, win, [k for k in kinds if k in mine["panes"] and k != "capture"])
        if any(p.get("palette") for p in take):
            walk_palette(walk, d, win)
        if mine["menus"] and not mine["panes"]:
            screen_chosen(d, win)
        walk_menus(walk, d, win, mine["menus"])
        if any(p.get("settings") for p in take):
            walk_settings(walk, d, win)
        walk_panes(walk, d, win, [k for k in kinds if k in mine["panes"] and k == "capture"])
        print("walked: " + "; ".join(walk.steps))
        print("tips shown: " + ", ".join(sorted(walk.tips)))
        # The sidebar's journey rows show their hostile names' tips as cards.
        if mine["panes"]:
            check("journey" in walk.tips, "the walk showed a journey row's tip (%r)" % sorted(walk.tips))
    finally:
        if d:
            d.close()
        if proc:
            stop(proc)
        if not os.environ.get("KEEP"):
            shutil.rmtree(tmp, ignore_errors=True)
    return check.end()


if __name__ == "__main__":
    sys.exit(main())
