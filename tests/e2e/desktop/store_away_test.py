#!/usr/bin/env python3
"""tandrel-app under Xvfb with real X input over a captured shop whose store
file is cut short or moved away while the program runs: a board note typed
and sent with Ctrl+Return stays in its editor with plain words, twice, and
so do a note's changed words; a move is said once, in words that stay. A
start that finds the store gone while its write-ahead log is still there
says so and makes no empty store, twice; with the file put back the project
opens as it was. Then two notes added at one view of an empty board both
show.

Usage: store_away_test.py PATH/TO/tandrel-app PATH/TO/tandrel PATH/TO/make_map_runs.py"""
import os
import shutil
import signal
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ui"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drive import Checks, click_at, frames, settle, settled, stop  # noqa: E402
import desktop  # noqa: E402
from desktop import at, keys, labelled, texts, typed, under  # noqa: E402
from comment_text_test import open_shop  # noqa: E402
from drawn_test import board_panes, new_board  # noqa: E402

check = Checks()

DAMAGED = "Tandrel's data for shop is damaged and can't be written."
MOVED = "Tandrel's data for shop was moved or deleted while the project was open"
MISSING = "Tandrel's data for shop is missing: its store is gone, but the log of its last changes is still there."


def notice(d):
    return " ".join(texts(at(d, "notice-words") or {}))


def editor_text(d):
    """The note editor's words, None when it is closed."""
    pop = at(d, "tandrel-note-popover")
    if pop is None:
        return None
    for n in [pop] + under(pop, ""):
        if "value" in n and n.get("label") == "Note":
            return n["value"]
    return ""


def note_cards(d, words):
    """The bounds of the cards of notes of those words that the board panes show."""
    return [f["bounds"] for p in board_panes(d) for f in frames(p) if f.get("label") in words]


def send_note(d, win, words):
    """Board > Add Note…, the words and Ctrl+Return; whether the editor opened and took them."""
    click_at(d, win, at(d, "fw-menubar-Board"))
    add = desktop.poll(lambda: labelled(at(d, "fw-menubar-menu-Board") or {}, "Add Note…"), 10)
    if not add:
        return False
    click_at(d, win, add)
    if not settle(d, lambda: editor_text(d) == "", 10):
        return False
    typed(words)
    if not settle(d, lambda: editor_text(d) == words, 10):
        return False
    keys("ctrl+Return")
    return True


def log_lines(path, words):
    with open(path, errors="replace") as f:
        return [line for line in f if words in line]


def kept_in_editor(d, win, words, said, what):
    """Twice: the note sent and not kept stays in its editor with the plain words."""
    for turn in ("first", "second"):
        if turn == "first":
            check(send_note(d, win, words), "%s: Add Note… opens the editor and takes the words" % what)
        else:
            keys("ctrl+Return")
        # The editor closes as the note is sent and opens again with the words.
        check(settle(d, lambda: said in notice(d) and editor_text(d) == words, 20),
              "%s (%s): the note stays in its editor (%r) and the words say why (%r)"
              % (what, turn, editor_text(d), notice(d)))
        check("code 11" not in notice(d) and "Sqlite" not in notice(d),
              "%s (%s): no store words reach the window (%r)" % (what, turn, notice(d)))


def truncated(app, env, shop, tmp, db):
    log_path = os.path.join(tmp, "truncated.log")
    with open(log_path, "w") as log:
        proc, d, win = desktop.start(app, env, log)
    try:
        desktop.open_recent(d, win, shop)
        desktop.wait_for("the shop's map", lambda: desktop.settled_frames(d), 90)
        check(new_board(d, "Cut"), "New Board… opens a board")
        os.truncate(db, 100000)
        kept_in_editor(d, win, "Important note after truncation", DAMAGED, "cut short")
    finally:
        d.close()
        stop(proc)
    # Whether the watch's read fails on a cut file is SQLite's to say; a
    # lasting failure is logged once over the seconds above, never each one.
    watched = log_lines(log_path, "watch the store")
    check(len(watched) <= 1, "the watch logs the damage at most once (%r)" % watched)


def moved(app, env, shop, tmp, db):
    away = os.path.join(tmp, "away.db")
    proc, d, win = open_shop(app, env, shop)
    try:
        check(new_board(d, "Away"), "New Board… opens a board")
        check(send_note(d, win, "Before the move"), "a note is written before the move")
        check(desktop.poll(lambda: note_cards(d, ("Before the move",)), 20), "the note before the move is drawn")
        os.rename(db, away)
        check(settle(d, lambda: notice(d).startswith(MOVED), 20),
              "the window says the store was moved (%r)" % notice(d))
        kept_in_editor(d, win, "Note after the move", MOVED, "moved")
        # A note's new words that can't be kept stay in its editor too.
        keys("Escape")
        check(settle(d, lambda: editor_text(d) is None, 10), "Escape closes the editor")
        card = [f for p in board_panes(d) for f in frames(p) if f.get("label") == "Before the move"]
        if card:
            click_at(d, win, card[0], count=2)
        check(card and settle(d, lambda: editor_text(d) == "Before the move", 10),
              "a double click opens the note's editor (%r)" % editor_text(d))
        keys("ctrl+a")
        typed("Changed after the move")
        check(settle(d, lambda: editor_text(d) == "Changed after the move", 10), "the editor takes the new words")
        keys("ctrl+Return")
        check(settle(d, lambda: MOVED in notice(d) and editor_text(d) == "Changed after the move", 20),
              "the changed note stays in its editor (%r) with the words (%r)" % (editor_text(d), notice(d)))
    finally:
        d.close()
        # Ended as a crash ends it: the log stays where the store was.
        proc.send_signal(signal.SIGKILL)
        proc.wait(timeout=30)
    check(os.path.exists(db + "-wal"), "the write-ahead log is still where the store was")
    for turn in ("first", "second"):
        proc, d, win = desktop.start(app, env)
        try:
            row = desktop.poll(lambda: settled(d, "recent-" + shop), 30)
            if row is not None and at(d, "open-error") is None:
                click_at(d, win, row)
            said = lambda: " ".join(texts(at(d, "open-error") or {}))  # noqa: E731
            check(settle(d, lambda: said() == MISSING, 30),
                  "a start (%s) says the store is gone (%r)" % (turn, said()))
            check(not os.path.exists(db), "no empty store is made in its place (%s)" % turn)
            check(desktop.poll(lambda: settled(d, "open-error-afresh"), 10) is not None,
                  "the words offer Start Afresh (%s)" % turn)
        finally:
            d.close()
            stop(proc)
    os.rename(away, db)
    proc, d, win = open_shop(app, env, shop)
    try:
        data = env["TANDREL_DATA_DIR"]
        check("Away" in desktop.stored(data, "SELECT name FROM boards"),
              "with the store put back the project opens as it was, its board there (%r)"
              % desktop.stored(data, "SELECT name FROM boards"))
        check(not desktop.stored(data, "SELECT id FROM board_items WHERE doc LIKE '%Note after the move%'"),
              "the note refused after the move was not written anywhere the project reads")
        check(not notice(d).startswith(MOVED), "nothing is said of a move (%r)" % notice(d))
    finally:
        d.close()
        stop(proc)


def two_notes(app, env, shop, tmp):
    """Two notes added at one view of an empty board both show."""
    proc, d, win = open_shop(app, env, shop)
    try:
        keys("Escape")
        check(new_board(d, "Notes"), "New Board… opens a board")
        notes = ("First at this view", "Second at this view")
        for words in notes:
            check(send_note(d, win, words), "Add Note… takes %r" % words)
            check(settle(d, lambda: editor_text(d) is None, 10), "Ctrl+Return closes the editor")
        cards = desktop.poll(lambda: len(note_cards(d, notes)) == 2 and note_cards(d, notes), 20) or \
            note_cards(d, notes)
        check(len(cards) == 2, "the board shows two note cards (%r)" % cards)
        if len(cards) == 2:
            a, b = cards
            apart = a[1] + a[3] <= b[1] or b[1] + b[3] <= a[1] or a[0] + a[2] <= b[0] or b[0] + b[2] <= a[0]
            check(apart, "the two notes lie apart (%r)" % cards)
            d.shot(os.path.join(tmp, "two-notes.png"))
    finally:
        d.close()
        stop(proc)


def checks(app, env, shop, tmp):
    db = desktop.store_of(env["TANDREL_DATA_DIR"])
    pristine = os.path.join(tmp, "pristine.db")
    shutil.copyfile(db, pristine)
    truncated(app, env, shop, tmp, db)
    for end in ("-wal", "-shm"):
        if os.path.exists(db + end):
            os.remove(db + end)
    shutil.copyfile(pristine, db)
    two_notes(app, env, shop, tmp)
    moved(app, env, shop, tmp, db)


if __name__ == "__main__":
    sys.exit(desktop.shop_main(check, "tandrel-store-away-", checks, ("xdotool", "sqlite3")))
