#!/usr/bin/env python3
"""tandrel-app under Xvfb with real X input over a captured shop: a comment
written with Markdown marks is listed by Go to… (Ctrl+K) under its plain
words, each time the list opens.

Usage: go_to_test.py PATH/TO/tandrel-app PATH/TO/tandrel PATH/TO/make_map_runs.py"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ui"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drive import Checks, node, root, settle, stop  # noqa: E402
import desktop  # noqa: E402
from desktop import under  # noqa: E402
from comment_text_test import open_shop, texts, write_comment  # noqa: E402

check = Checks()

WORDS = "The **total** drops the `tax` line"
PLAIN = "The total drops the tax line"


def titles(d):
    """The titles of the palette's rows on show."""
    return [" ".join(texts(t)) for r in under(root(d), "palette-row-") for t in under(r, "title")]


def checks(app, env, shop, tmp):
    proc = d = None
    try:
        data = env["TANDREL_DATA_DIR"]
        proc, d, win = open_shop(app, env, shop)
        check(write_comment(d, win, WORDS), "a click on a screen opens the comment composer")
        check(desktop.poll(lambda: [c for c in desktop.stored_comments(data) if c.get("text") == WORDS], 30),
              "the comment is saved as written")
        desktop.keys("Escape")
        for turn in ("first", "second"):
            desktop.keys("ctrl+k")
            check(settle(d, lambda: node(d, "palette-query") is not None, 10), "Ctrl+K opens Go to… (%s)" % turn)
            desktop.typed("total")
            check(settle(d, lambda: PLAIN in titles(d), 10),
                  "Go to… lists the comment under its plain words (%s: %r)" % (turn, titles(d)))
            check(not [t for t in titles(d) if "**" in t or "`" in t],
                  "no row shows the Markdown marks (%s: %r)" % (turn, titles(d)))
            desktop.keys("Escape")
            check(settle(d, lambda: node(d, "palette-query") is None, 10), "Escape closes Go to… (%s)" % turn)
    finally:
        if d:
            d.close()
        if proc:
            stop(proc)


if __name__ == "__main__":
    sys.exit(desktop.shop_main(check, "tandrel-go-to-", checks, ("xdotool",)))
