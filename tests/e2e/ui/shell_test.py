"""The gallery's shell page in a real window under Xvfb (run through
scripts/with-xvfb), over the real model and a real git repository, driven by
xdotool's real pointer: a new project on its set-up page, the map split from its header menu adds a pane that
app.json then holds, the same layout shows after a restart, and a divider
dragged resizes its split and saves at the drag's end."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
import drive  # noqa: E402
from drive import Drive, find, Checks, stop, xdo, window_named, root, center, stored_panes, temp_folder  # noqa: E402

check = Checks()


def settle(d, test, wait=10.0):
    return drive.settle(d, test, wait)


def start(gallery, env, tmp, n):
    sock = os.path.join(tmp, "drive%d" % n, "ui.sock")
    proc = subprocess.Popen([gallery, "--page", "shell"], env=dict(env, TANDREL_UI_DRIVE=sock))
    d = Drive(sock)
    d.idle()
    win = window_named("Tandrel gallery: shell")
    return proc, d, win


def main():
    gallery = sys.argv[1]
    tmp = temp_folder("tandrel-shell-")
    repo = os.path.join(tmp, "shop")
    os.makedirs(repo)
    git = ["git", "-c", "user.name=Test", "-c", "user.email=test@example.com"]
    subprocess.run(git + ["init", "-q", "."], cwd=repo, check=True)
    with open(os.path.join(repo, "a.txt"), "w") as f:
        f.write("one\n")
    subprocess.run(git + ["add", "-A"], cwd=repo, check=True)
    subprocess.run(git + ["commit", "-qm", "first"], cwd=repo, check=True)
    data = os.path.join(tmp, "data")
    env = dict(os.environ, TANDREL_DATA_DIR=data, TANDREL_CACHE_DIR=os.path.join(tmp, "cache"),
               TANDREL_GALLERY_PROJECT=repo, HOME=tmp)

    proc, d, win = start(gallery, env, tmp, 1)
    try:
        check(bool(win), "the window is found")
        check(settle(d, lambda: find(root(d), "pane-map") is not None and
                     find(root(d), "setup-sidebar") is not None),
              "a project without journeys whose capture is not set up opens on its set-up page")
        check(find(root(d), "pane-plan") is None, "no plan is zoomed over the map pane")
        more = find(find(root(d), "pane-map") or {}, "pane-more")
        check(more is not None, "the map's header has its pane menu")
        if more:
            drive.click_at(d, win, more)
            check(settle(d, lambda: find(root(d), "Split Down") is not None), "the pane menu opens")
            item = find(root(d), "Split Down")
            if item:
                drive.click_at(d, win, item)
        check(settle(d, lambda: find(root(d), "pane-p1") is not None), "splitting adds a pane")
        check(settle(d, lambda: '"p1"' in (stored_panes(data) or "")), "app.json holds the tiling with p1")

        divider = find(root(d), "split-divider-p1")
        check(divider is not None, "the split has its divider")
        if divider:
            before_panes = stored_panes(data)
            top = find(root(d), "pane-p1")["bounds"][1]
            x, y = center(divider)
            xdo("mousemove", "--window", win, x, y)
            d.idle()
            xdo("mousedown", 1)
            d.idle()
            for i in range(1, 7):
                xdo("mousemove", "--window", win, x, y + 10 * i)
                d.idle()
            settle(d, lambda: find(root(d), "pane-p1")["bounds"][1] > top + 40, wait=3)
            check(stored_panes(data) == before_panes, "a drag under way saves nothing")
            xdo("mouseup", 1)
            d.idle()
            check(settle(d, lambda: find(root(d), "pane-p1")["bounds"][1] >= top + 50),
                  "the divider resizes the split")
            check(settle(d, lambda: '"ratio"' in (stored_panes(data) or "")),
                  "the drag's end saves the ratio")
        d.close()
    finally:
        stop(proc)

    proc, d, win = start(gallery, env, tmp, 2)
    try:
        check(settle(d, lambda: find(root(d), "pane-p1") is not None and find(root(d), "pane-map") is not None),
              "after a restart the same layout shows")
        d.close()
    finally:
        stop(proc)
    return check.end()


if __name__ == "__main__":
    sys.exit(main())
