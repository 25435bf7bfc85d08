"""The gallery's start page in a real window under Xvfb (run through
scripts/with-xvfb), over the real model and the program's bundled demo: the
ways in are in the driver's tree, a real click on Explore Demo opens the
demo, the window takes its name and the map pane shows, and the palette run
from the keyboard opens the help sheet."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
import drive  # noqa: E402
from drive import Drive, find, Checks, stop, xdo, window_named, root, window_name, temp_folder  # noqa: E402

check = Checks()


def main():
    gallery = sys.argv[1]
    resources = os.path.join(os.path.dirname(os.path.dirname(gallery)), "cmd", "app", "resources")
    if not os.path.isdir(resources):
        resources = os.path.join(os.path.dirname(gallery), "app", "resources")
    demo_db = os.path.join(resources, "demo", "data", "project.db")
    if not os.path.exists(demo_db):
        print("skip: no bundled demo (build tandrel-app first)")
        return 77
    name = subprocess.run(["sqlite3", demo_db, "select json_extract(doc, '$.name') from projects limit 1"], capture_output=True,
                          text=True, check=True).stdout.strip()
    tmp = temp_folder("tandrel-start-")
    env = dict(os.environ, TANDREL_DATA_DIR=os.path.join(tmp, "data"), TANDREL_CACHE_DIR=os.path.join(tmp, "cache"),
               TANDREL_GALLERY_RESOURCES=resources, HOME=tmp)
    sock = os.path.join(tmp, "drive", "ui.sock")
    proc = subprocess.Popen([gallery, "--page", "start"], env=dict(env, TANDREL_UI_DRIVE=sock))
    try:
        d = Drive(sock)
        d.idle()
        win = window_named("Tandrel")
        check(bool(win), "the window is found")
        for key in ("open-project", "explore-demo", "join-session"):
            check(drive.settle(d, lambda: find(root(d), key) is not None), "the start page offers " + key)
        demo = find(root(d), "explore-demo")
        if demo and win:
            drive.click_at(d, win, demo)
        check(drive.settle(d, lambda: find(root(d), "pane-map") is not None, wait=30),
              "the demo opens with its map pane")
        check(drive.settle(d, lambda: window_name(win) == name, wait=10),
              "the window is titled " + name)
        check(find(root(d), "welcome-page") is None, "the start page is gone")
        # The palette through the X server: the strip's accelerator opens it
        # once, the typed words rank the help row first and Return runs it.
        if win:
            xdo("windowfocus", "--sync", win)
            xdo("key", "--window", win, "ctrl+shift+p")
            d.idle()
            xdo("type", "--window", win, "--delay", "20", "Tandrel Help")
            d.idle()
            xdo("key", "--window", win, "Return")
        check(drive.settle(d, lambda: find(root(d), "help-keys-groups") is not None),
              "Ctrl+Shift+P, Tandrel Help and Return open the help sheet")
        d.close()
    finally:
        stop(proc)
    return check.end()


if __name__ == "__main__":
    sys.exit(main())
