#!/usr/bin/env python3
"""Two people in one shared session through the test room server, each in a
tandrel-app of their own, with real X input: Bo makes a board in the session;
with the server's address taken away, each of two notes he adds with Board ›
Add Note… and Ctrl+Return is drawn on his board where he put it, marked
"Waiting to be sent", the two apart; he quits and starts the program again;
once the server is back and he joins again while the room holds its edits,
his board draws each still waiting; once the room takes them each arrives
once: his board shows it once, no longer waiting, and the room's store holds
it once.

Usage: session_note_test.py PATH/TO/tandrel-app PATH/TO/tandrel PATH/TO/make_map_runs.py
       PATH/TO/room-server PATH/TO/tandrel-appdrive"""
import glob
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ui"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drive import frames  # noqa: E402
import desktop  # noqa: E402
import shared  # noqa: E402
import session_test as st  # noqa: E402
from drawn_test import board_panes  # noqa: E402
from store_away_test import editor_text  # noqa: E402

check = st.check

WAITING = "Waiting to be sent"
NOTES = ("Away note", "Second away note")


def cards(p, words):
    """The cards of the note of those words on the boards Bo's window shows:
    (bounds, description) each."""
    return [(f["bounds"], f.get("description", "")) for f in frames(desktop.main_tree(p.d))
            if f.get("label") == words]


def open_board(p, name):
    """The Boards tab of the sidebar, then the board's row; whether a board shows."""
    with p.x():
        p.click(desktop.wait_for("the Boards tab", lambda: p.at("sidebar-tabs-2"), 20))
        row = desktop.poll(lambda: next((n for n in desktop.under(p.tree(), "board-")
                                         if name in " ".join(desktop.texts(n))), None), 15)
        if row is None:
            return False
        p.click(row)
        return p.settle(lambda: p.at("board-bar") is not None, 15)


def add_note(p, words):
    """Board › Add Note…, the words and Ctrl+Return; whether the editor took them and closed."""
    with p.x():
        if p.menu("Board", "Add Note…") != (True, ""):
            return False
        if not p.settle(lambda: editor_text(p.d) == "", 10):
            return False
        desktop.typed(words)
        if not p.settle(lambda: editor_text(p.d) == words, 10):
            return False
        desktop.keys("ctrl+Return")
        return p.settle(lambda: editor_text(p.d) is None, 10)


def hosted_notes(tmp, words):
    """How many notes of the words the room server's hosted stores hold."""
    n = 0
    for db in glob.glob(os.path.join(tmp, "room-server", "rooms", "**", "*.db"), recursive=True):
        got = subprocess.run(["sqlite3", "-readonly", db, "SELECT count(*) FROM board_items WHERE kind = 'note' "
                              "AND doc LIKE '%%\"%s\"%%'" % words.replace("'", "''")],
                             capture_output=True, text=True, timeout=20)
        n += int(got.stdout.strip()) if got.returncode == 0 and got.stdout.strip().isdigit() else 0
    return n


def note_part(app, tandrel, runs_script, appdrive, server, tmp, second):
    with st.relayed(app, tandrel, runs_script, appdrive, server, tmp, second) as got:
        if not got:
            return
        ada, bo, relay, _, link = got
        with bo.x():
            if bo.menu("Board", "New Board…") != (True, ""):
                check(False, "Bo's Board menu offers New Board…")
                return
            check(bo.settle(lambda: bo.at("board-prompt-field") is not None, 10), "New Board… asks for a name")
            desktop.typed("Away board")
            desktop.keys("Return")
            check(bo.settle(lambda: len(board_panes(bo.d)) == 1, 30), "Bo's board opens")
        relay.cut()
        for words in NOTES:
            check(add_note(bo, words), "with the server away, Bo's note %r is sent with Ctrl+Return" % words)
            shown = desktop.poll(lambda: cards(bo, words), 20)
            check(shown and len(shown) == 1 and shown[0][1] == WAITING,
                  "the note %r is drawn on Bo's board, marked as waiting (%r)" % (words, shown))
        first, second_note = (desktop.poll(lambda: cards(bo, w), 5) for w in NOTES)
        if first and second_note:
            a, b = first[0][0], second_note[0][0]
            apart = a[1] + a[3] <= b[1] or b[1] + b[3] <= a[1] or a[0] + a[2] <= b[0] or b[0] + b[2] <= a[0]
            check(apart, "the two waiting notes lie apart (%r, %r)" % (a, b))
        check(st.holding(bo, list(NOTES)) == {"replica-v1": list(NOTES)},
              "the saved copy's queue holds both notes in order (%r)" % st.holding(bo, list(NOTES)))
        bo.d.shot(os.path.join(tmp, "waiting-notes.png"))
        with bo.x():
            check(bo.settle(lambda: st.capsule_label(bo).endswith(", Ended"), 60),
                  "Bo's session reads Ended (%r)" % st.capsule_label(bo))
        for words in NOTES:
            shown = cards(bo, words)
            check(len(shown) == 1 and shown[0][1] == WAITING, "after Ended %r still waits (%r)" % (words, shown))

        # Quit and start again: only the saved copy's queue knows of the notes now.
        with bo.x():
            desktop.keys("ctrl+q")
        try:
            quit_rc = bo.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            quit_rc = None
        check(quit_rc == 0, "Ctrl+Q ends Bo's program (%r)" % quit_rc)
        bo.end()
        bo.start(app)
        check(st.holding(bo, list(NOTES)) == {"replica-v1": list(NOTES)},
              "after the restart the queue still holds both notes (%r)" % st.holding(bo, list(NOTES)))

        # The room holds its edits while Bo joins again: the board draws the
        # notes from the queue, waiting, until the room takes them.
        check(server.control("hold-edits") == "ok", "the room holds its edits")
        relay.open()
        check(st.join_from_link(app, bo, link), "the link waits in Bo's join sheet for Join")
        with bo.x():
            check(bo.settle(lambda: st.in_session(bo), 90), "Bo is in the session again (%r)" % st.capsule_label(bo))
        check(open_board(bo, "Away board"), "Bo opens his board from the Boards tab")
        for words in NOTES:
            shown = desktop.poll(lambda: cards(bo, words), 30)
            check(shown and len(shown) == 1 and shown[0][1] == WAITING,
                  "after the restart the note %r is drawn on Bo's board, marked as waiting (%r)" % (words, shown))
        bo.d.shot(os.path.join(tmp, "waiting-notes-restarted.png"))
        check(all(hosted_notes(tmp, w) == 0 for w in NOTES), "the room holds the notes unanswered for now")
        check(server.control("take-edits") == "ok", "the room takes its edits again")
        for words in NOTES:
            check(desktop.poll(lambda: hosted_notes(tmp, words) == 1, 30),
                  "the room's store holds the note %r once (%d)" % (words, hosted_notes(tmp, words)))
            sent = desktop.poll(lambda: [c for c in cards(bo, words) if c[1] != WAITING] and cards(bo, words), 30)
            check(sent and len(sent) == 1 and sent[0][1] != WAITING,
                  "Bo's board shows the note %r once, no longer waiting (%r)" % (words, cards(bo, words)))
        st.queue_emptied(bo, list(NOTES))


def main():
    app, tandrel, runs_script, room_server, appdrive = sys.argv[1:6]
    if desktop.skipped(("xdotool", "xclip", "xdpyinfo", "openssl", "node", "sqlite3")):
        return 77
    with desktop.scratch("tandrel-session-note-") as tmp:
        try:
            with shared.room_server(room_server, tmp) as server, shared.x_server() as second:
                note_part(app, tandrel, runs_script, appdrive, server, tmp, second)
        except desktop.NotInTime as e:
            check(False, str(e))
    return check.end()


if __name__ == "__main__":
    sys.exit(main())
