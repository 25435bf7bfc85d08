#!/usr/bin/env python3
"""tandrel-app under Xvfb with real X input over a captured shop: another
person's comment holds a NUL, a direction override and a zero-width space.
Its pin box opens on the text with each of them drawn as its mark; text
typed at its end, and then in its middle after stepping over a mark with
the arrow keys, is saved with every other byte as it was (read back with
sqlite). The thread shows the saved text with its marks, and its Reply field
shows pasted direction overrides as marks and saves them as pasted.

Usage: comment_edit_test.py PATH/TO/tandrel-app PATH/TO/tandrel PATH/TO/make_map_runs.py PATH/TO/tandrel-appdrive"""
import json
import os
import sqlite3
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ui"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drive import Checks, click_at, find, node, settle  # noqa: E402
import desktop  # noqa: E402
from desktop import keys, open_recent, texts, typed, running  # noqa: E402

check = Checks()

NUL, RLO, PDF, ZWSP = "\x00", "\u202e", "\u202c", "\u200b"
TEXT = "Before" + NUL + "after " + RLO + "evil" + PDF + " and" + ZWSP + "zero"
MARKS = ("\u27e6U+0000\u27e7", "\u27e6U+202E\u27e7", "\u27e6U+200B\u27e7")
PASTED = RLO + "evil" + PDF


def marked(s):
    return (s.replace(NUL, MARKS[0]).replace(RLO, MARKS[1]).replace(PDF, "\u27e6U+202C\u27e7")
            .replace(ZWSP, MARKS[2]))


def first_frame(appdrive, env, repo):
    """The id of the first frame the shop's map shows, asked of tandrel-appdrive."""
    got = subprocess.run([appdrive, "--no-doctor", "--", "open", repo, "--", "map"], env=env, capture_output=True,
                         text=True, timeout=180)
    for line in got.stdout.splitlines():
        answer = json.loads(line)
        if answer.get("action") == "map":
            frames = answer.get("map", {}).get("frames", [])
            return frames[0]["frameId"] if frames else ""
    return ""


def field_in(d, box):
    """The text input inside the element with that key, or None."""
    outer = node(d, box)
    return find(outer, "prose-input") if outer else None


def stored_text(data):
    docs = desktop.stored_comments(data)
    return docs[0].get("text") if docs else None


def stored_replies(data):
    """The texts of the replies the store holds, oldest first, read as stored."""
    db = desktop.store_of(data)
    con = sqlite3.connect("file:%s?mode=ro" % db, uri=True)
    try:
        return [json.loads(doc).get("text") for (doc,) in con.execute("SELECT doc FROM comment_thread ORDER BY no")]
    finally:
        con.close()


def set_clipboard(text):
    """The X clipboard holds text (xclip keeps serving it in the background)."""
    subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=text.encode(), check=True, timeout=10)


def edit_in_pin_box(d, win, frame, pin, steps, words, want, data, what):
    """Opens the pin box from the pin, checks it shows the stored text with
    marks, makes the steps, types the words and sends with Ctrl+Return;
    whether the store then holds want."""
    box = lambda: field_in(d, "tandrel-pinbox")  # noqa: E731
    desktop.wait_for("the map to settle", lambda: desktop.settled_frames(d), 30)
    if not desktop.click_pin(d, win, frame, pin["x"], pin["y"], lambda: box() is not None):
        check(False, "%s: a click on the pin opens its pin box" % what)
        return False
    before = stored_text(data)
    shown = lambda: (box() or {}).get("shown", "")  # noqa: E731
    check(shown() == marked(before) and all(m in shown() for m in MARKS),
          "%s: the field holds the stored text, the NUL, the override and the zero-width space drawn as marks (%r)"
          % (what, shown()))
    keys(*steps)
    typed(words)
    settle(d, lambda: shown().count(words) > before.count(words), 5)
    keys("ctrl+Return")
    saved = desktop.poll(lambda: stored_text(data) == want, 30)
    check(saved, "%s: the store holds the typed words and every other byte as it was (%r)" %
          (what, stored_text(data)))
    return saved


def main():
    app, tandrel, runs_script, appdrive = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
    if desktop.skipped(("xdotool", "xclip")):
        return 77
    with desktop.scratch("tandrel-comment-edit-") as tmp:
        env, shop = desktop.shop_env(tmp, tandrel, runs_script)
        data = env["TANDREL_DATA_DIR"]
        frame = first_frame(appdrive, env, shop)
        check(frame != "", "the shop's map has a frame")
        comment = desktop.comment_as(appdrive, env, shop, "Dana", frame, TEXT) if frame else None
        check(comment is not None, "another person's comment is written")
        if comment is None:
            return check.end()
        check(stored_text(data) == TEXT, "the store holds the comment's text as written")
        pin = desktop.stored_comments(data)[0]["pin"]

        with running(app, env) as (proc, d, win):
            open_recent(d, win, shop)
            desktop.wait_for("the shop's map", lambda: desktop.settled_frames(d), 90)

            # Typed at the end, then in the middle: one Right steps over a mark.
            first = TEXT + " x"
            if not edit_in_pin_box(d, win, frame, pin, ["ctrl+End"], " x", first, data, "at the end"):
                return check.end()
            second = "Before" + NUL + "-after " + RLO + "evil" + PDF + " and" + ZWSP + "zero x"
            if not edit_in_pin_box(d, win, frame, pin, ["ctrl+Home"] + ["Right"] * 7, "-", second, data,
                                   "in the middle"):
                return check.end()

            # The thread shows the saved text with its marks, once.
            thread = lambda: node(d, "pane-ticket")  # noqa: E731
            words = lambda: texts(thread())  # noqa: E731
            check(settle(d, lambda: thread() is not None and marked(second) in words(), 10),
                  "the thread shows the saved text with its marks (%r)" % words()[:12])

            # The Reply field: pasted overrides show as marks and are sent as pasted.
            reply = lambda: field_in(d, "thread-reply")  # noqa: E731
            check(reply() is not None, "the thread has its Reply field")
            if reply() is None:
                return check.end()
            click_at(d, win, reply())
            set_clipboard(PASTED)
            keys("ctrl+v")
            shown = lambda: (reply() or {}).get("shown", "")  # noqa: E731
            check(settle(d, lambda: shown() == marked(PASTED), 10),
                  "the Reply field draws the pasted overrides as marks (%r)" % shown())
            typed(" ok")
            keys("ctrl+Return")
            check(desktop.poll(lambda: stored_replies(data) == [PASTED + " ok"], 30),
                  "the reply is stored as pasted and typed (%r)" % stored_replies(data))
            check(stored_text(data) == second, "the comment's text is untouched by the reply")
            check(settle(d, lambda: marked(PASTED) + " ok" in words(), 10), "the thread shows the reply with its marks")
    return check.end()


if __name__ == "__main__":
    sys.exit(main())
