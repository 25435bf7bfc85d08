"""The gallery's content pages in a real window under Xvfb (run through
scripts/with-xvfb): spelling marks from the hunspell service flag the words
the `hunspell -a` program flags; the Markdown view scrolls by the wheel; each
page's shot equals its in-process picture."""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from drive import Drive, find, Checks, stop, temp_folder  # noqa: E402

check = Checks()


def open_page(gallery, page, tmp, env):
    sock = os.path.join(tmp, page, "ui.sock")
    proc = subprocess.Popen([gallery, "--page", page], env=dict(env, TANDREL_UI_DRIVE=sock))
    return proc, Drive(sock)


def close(proc, d):
    d.close()
    stop(proc)


def same_picture(gallery, page, d, tmp, env):
    shot = os.path.join(tmp, page + "-shot.png")
    mine = os.path.join(tmp, page + "-in-process.png")
    d.idle()
    d.shot(shot)
    subprocess.run([gallery, "--page", page, "--picture", mine], check=True, env=env)
    diff = subprocess.run(["compare", "-metric", "AE", shot, mine, os.path.join(tmp, page + "-diff.png")],
                          capture_output=True, text=True)
    check(diff.stderr.strip().split(" ")[0] == "0",
          "%s: the shot equals the in-process picture (%s)" % (page, diff.stderr.strip()))


def hunspell_words(text, home):
    out = subprocess.run(["hunspell", "-a", "-d", "en_US"], input="^" + text + "\n", capture_output=True,
                         text=True, env=dict(os.environ, HOME=home), check=True)
    return [line.split(" ")[1] for line in out.stdout.splitlines() if line[:1] in ("&", "#")]


def main():
    gallery = sys.argv[1]
    tmp = temp_folder("tandrel-content-")
    # Both the page's service and the program read the personal dictionary under HOME.
    env = dict(os.environ, HOME=tmp)

    proc, d = open_page(gallery, "fw-spelling", tmp, env)
    try:
        # The check runs on the service's thread and its answer is posted: wait for it.
        deadline = time.monotonic() + 20
        flagged = "checking"
        while time.monotonic() < deadline:
            d.idle()
            flagged = find(d.tree()[0]["tree"], "flagged").get("text")
            if flagged != "checking":
                break
            time.sleep(0.05)
        prose = find(d.tree()[0]["tree"], "prose").get("text")
        want = hunspell_words(prose, tmp)
        check(len(want) > 0 and flagged.split(" ") == want,
              "the page flags the words hunspell -a flags (%r against %r)" % (flagged, want))
        same_picture(gallery, "fw-spelling", d, tmp, env)
    finally:
        close(proc, d)

    proc, d = open_page(gallery, "fw-markdown", tmp, env)
    try:
        d.idle()
        same_picture(gallery, "fw-markdown", d, tmp, env)
        top = find(d.tree()[0]["tree"], "content")["bounds"]
        # One notch down is 40 points (the host's X11 notch).
        d.wheel("markdown", 0, -1)
        d.idle()
        moved = find(d.tree()[0]["tree"], "content")["bounds"]
        check(abs((top[1] - moved[1]) - 40) < 1, "the wheel scrolls the Markdown view (%r to %r)" % (top, moved))
    finally:
        close(proc, d)

    proc, d = open_page(gallery, "fw-icons", tmp, env)
    try:
        same_picture(gallery, "fw-icons", d, tmp, env)
    finally:
        close(proc, d)

    return check.end()


if __name__ == "__main__":
    sys.exit(main())
