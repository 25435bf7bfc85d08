#!/usr/bin/env python3
"""tandrel-app under Xvfb with real X input over a captured shop: a comment
is written on a screen, then its stored author and text are made what
another person might have written (direction overrides, a tag, a fenced
block of 40 lines). Opened from its Tasks card, the thread shows the hidden
characters as marks and the tag as written, and a drag over the code block
with Ctrl+C puts the lines it crossed on the X clipboard (read back with
xclip), as a drag over the words does with theirs; and a reply the person
writes there is not tagged "agent".

Usage: comment_text_test.py PATH/TO/tandrel-app PATH/TO/tandrel PATH/TO/make_map_runs.py"""
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ui"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drive import Checks, click_at, drag, find, node, root, settle, stop, xdo  # noqa: E402
import desktop  # noqa: E402
from desktop import labelled, open_recent, start, under  # noqa: E402

check = Checks()

AUTHOR = "Mal \u202eyrt\u202c"
CODE = ["step(%d);  // the %dth" % (i, i) for i in range(1, 41)]
TEXT = ("bidi \u202eevil\u202c end. The <Button> on the lamp page.\n\n```\n" + "\n".join(CODE) + "\n```\n")
MARKED_AUTHOR = "Mal \u27e6U+202E\u27e7yrt\u27e6U+202C\u27e7"
MARKED_WORDS = "bidi \u27e6U+202E\u27e7evil\u27e6U+202C\u27e7 end. The <Button> on the lamp page."


def rewrite(data, author, text):
    """Sets the one comment's author and text in the store, as a peer's edit would."""
    with sqlite3.connect(desktop.store_of(data)) as c:
        c.execute("UPDATE comments SET doc = json_set(doc, '$.author', ?, '$.text', ?)", (author, text))


def clipboard():
    out = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, text=True, timeout=10)
    return out.stdout


def write_comment(d, win, words):
    """Comment > Add Comment, a click on the map's first frame, the words and
    Ctrl+Return; whether the composer opened."""
    click_at(d, win, node(d, "fw-menubar-Comment"))
    add = desktop.poll(lambda: labelled(node(d, "fw-menubar-menu-Comment") or {}, "Add Comment"), 10)
    if not add:
        return False
    click_at(d, win, add)
    b = desktop.wait_for("a frame that holds its place", lambda: desktop.settled_frames(d), 30)[0]["bounds"]
    return desktop.comment_at(d, win, b[0] + b[2] / 2, b[1] + b[3] * 0.6, words)


def texts(n):
    out = [n["text"]] if n.get("text") else []
    for c in n.get("children", []):
        out += texts(c)
    return out


def open_shop(app, env, repo):
    proc, d, win = start(app, env)
    open_recent(d, win, repo)
    desktop.wait_for("the shop's map", lambda: desktop.settled_frames(d), 90)
    return proc, d, win


def main():
    app, tandrel, runs_script = sys.argv[1], sys.argv[2], sys.argv[3]
    if desktop.skipped(("xdotool", "xclip")):
        return 77
    tmp = tempfile.mkdtemp(prefix="tandrel-comment-text-")
    proc = d = None
    try:
        env, shop = desktop.shop_env(tmp, tandrel, runs_script)
        data = env["TANDREL_DATA_DIR"]
        proc, d, win = open_shop(app, env, shop)
        check(write_comment(d, win, "Seed"), "a click on a screen opens the comment composer")
        check(desktop.poll(lambda: len(desktop.stored_comments(data)) == 1, 30), "the comment is saved")
        d.close()
        stop(proc)
        proc = d = None
        rewrite(data, AUTHOR, TEXT)
        check(desktop.stored_comments(data)[0].get("text") == TEXT, "the store holds the new text")

        proc, d, win = open_shop(app, env, shop)
        click_at(d, win, node(d, "toggle-tasks"))
        card = desktop.poll(lambda: [c for c in under(root(d), "task-card-") if c["key"].count("-") == 2], 20)
        check(bool(card), "the Tasks pane shows the comment's card")
        if not card:
            return check.end()
        click_at(d, win, card[0])
        ticket = lambda: node(d, "pane-ticket")  # noqa: E731
        check(settle(d, lambda: ticket() is not None and find(ticket(), "code") is not None, 10),
              "a click on the card opens its thread with the code block")
        if ticket() is None or find(ticket(), "code") is None:
            return check.end()

        # One rule for hidden characters, and the tag as written.
        words = texts(ticket())
        check(MARKED_AUTHOR in words, "the author line shows the marks (%r)" % words[:8])
        check(MARKED_WORDS in words, "the text shows the marks and the tag as written (%r)" % words[:8])

        # A drag from the start of the code block's first line down into its
        # third, then Ctrl+C: the X clipboard holds the lines crossed.
        views = [n for n in under(ticket(), "code") if n.get("text", "").startswith("step(1);")]
        check(len(views) == 1, "the thread draws the code block's text once")
        if not views:
            return check.end()
        b = views[0]["bounds"]
        pitch = b[3] / 40.0
        start_at = (int(b[0]) + 1, int(b[1] + pitch / 2))
        end_at = (int(b[0] + min(b[2] - 2, 40)), int(b[1] + pitch * 2.5))
        drag(d, win, start_at, end_at)
        xdo("key", "ctrl+c")
        got = desktop.poll(lambda: clipboard() if clipboard().startswith("step(1);") else "", 10)
        check(got.startswith(CODE[0] + "\n" + CODE[1] + "\n") and CODE[3] not in got,
              "Ctrl+C copies the code lines the drag crossed (%r)" % got)

        # And a drag over the words copies them.
        para = [n for n in under(ticket(), "t") if n.get("text") == MARKED_WORDS]
        if para:
            p = para[0]["bounds"]
            drag(d, win, (int(p[0]) + 1, int(p[1] + 8)), (int(p[0] + p[2]) - 1, int(p[1] + 8)))
            xdo("key", "ctrl+c")
            got = desktop.poll(lambda: clipboard() if clipboard().startswith("bidi") else "", 10)
            check(got.startswith("bidi \u27e6U+202E\u27e7evil"), "Ctrl+C copies the words the drag crossed (%r)" % got)

        # A reply the person writes on this other person's comment is theirs:
        # no "agent" tag on it.
        box = find(ticket() or {}, "thread-reply")
        check(box is not None, "the thread offers its reply box")
        if box is not None:
            click_at(d, win, box)
            desktop.typed("On it")
            desktop.keys("ctrl+Return")
            replies = lambda: find(ticket() or {}, "replies")  # noqa: E731
            check(settle(d, lambda: "On it" in texts(replies() or {}), 15), "Ctrl+Return adds the reply to the thread")
            check("agent" not in texts(replies() or {}),
                  "the person's own reply is not tagged agent (%r)" % texts(replies() or {}))
    finally:
        if d:
            d.close()
        if proc:
            stop(proc)
        shutil.rmtree(tmp, ignore_errors=True)
    return check.end()


if __name__ == "__main__":
    sys.exit(main())
