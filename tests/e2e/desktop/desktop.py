"""What driving tandrel-app itself needs, shared by its end-to-end tests and
scripts/app-demo: a private environment in a folder of the test's own,
projects made for a test and listed on the start page, the program started
and ended around a with block, and opening the bundled demo from the start
page through the real X path."""
import contextlib
import glob
import json
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ui"))
from drive import Drive, click_at, find, focused_window, frames, settle, settled, stop, window_name, xdo  # noqa: E402


ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))


class NotInTime(Exception):
    pass


def environment(tmp):
    """The process environment of a run with every folder it writes under tmp."""
    runtime = os.path.join(tmp, "runtime")
    os.makedirs(runtime, mode=0o700)
    env = dict(os.environ)
    env.update({
        "TANDREL_DATA_DIR": os.path.join(tmp, "data"),
        "TANDREL_CACHE_DIR": os.path.join(tmp, "cache"),
        "XDG_DATA_HOME": os.path.join(tmp, "xdg-data"),
        "XDG_CONFIG_HOME": os.path.join(tmp, "xdg-config"),
        "XDG_CACHE_HOME": os.path.join(tmp, "xdg-cache"),
        "XDG_RUNTIME_DIR": runtime,
        "TANDREL_NO_UPDATES": "1",
        "TANDREL_UI_DRIVE": os.path.join(tmp, "drive", "ui.sock"),
    })
    env.pop("TANDREL_SELFCHECK", None)
    return env


GIT = ["git", "-c", "user.name=Test", "-c", "user.email=test@example.com"]


def make_repo(tmp, name, files=None):
    """A git repository of one commit, holding src/a.txt and the files given
    (name: text); its path and the commit."""
    repo = os.path.join(tmp, name)
    os.makedirs(os.path.join(repo, "src"))
    for rel, text in dict({"src/a.txt": "one\n"}, **(files or {})).items():
        with open(os.path.join(repo, rel), "w") as f:
            f.write(text)
    subprocess.run(GIT + ["init", "-q", "."], cwd=repo, check=True)
    subprocess.run(GIT + ["add", "-A"], cwd=repo, check=True)
    subprocess.run(GIT + ["commit", "-qm", "first"], cwd=repo, check=True)
    head = subprocess.run(["git", "rev-parse", "HEAD"], cwd=repo, check=True, capture_output=True,
                          text=True).stdout.strip()
    return repo, head


def land_shop(tandrel, runs_script, tmp, env):
    """The shop repository with the map runs' first Android run ingested; its path and commit."""
    repo, head = make_repo(tmp, "shop")
    runs = os.path.join(tmp, "runs")
    subprocess.run(["python3", runs_script, runs, head], check=True)
    subprocess.run([tandrel, "ingest", "--project", repo, os.path.join(runs, "and1")], env=env, check=True,
                   stdout=subprocess.DEVNULL, timeout=120)
    return repo, head


def named_run(runs_script, out, commit, journeys, name="named", theme=None):
    """A run folder (the map runs' script's) on one Android phone whose
    journeys, sections and screens carry the names given: journeys as
    (id, name, section, steps), each step a dict of id, screen (its key),
    name and optionally route and group; a journey's first step launches the
    app, each later one taps Next. Its folder, for tandrel ingest."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(runs_script)))
    from make_map_runs import Run, tap  # noqa: E402
    r = Run(out, name, commit, "android", "s1", "viewport-393x852@3", (36, 78))
    if theme is not None:
        r.records[0]["facets"]["theme"] = theme
    for jid, title, section, steps in journeys:
        r.journey(jid, title, section)
        for i, st in enumerate(steps):
            r.step(st["id"], jid, st["screen"], st["name"], tap("Next") if i else {"kind": "launch"},
                   nav=st.get("route"), group=st.get("group", ""))
    r.write()
    return r.folder


def land_named(tandrel, runs_script, tmp, env, folder, journeys, theme=None, run="named"):
    """A repository in a folder of that name with a named_run of the
    journeys landed into it by tandrel ingest, listed on the start page; its
    path."""
    repo, head = make_repo(tmp, folder, {"build.gradle": "// the app\n"})
    landed = named_run(runs_script, os.path.join(tmp, "runs"), head, journeys, name=run, theme=theme)
    subprocess.run([tandrel, "ingest", "--project", repo, landed], env=env, check=True, stdout=subprocess.DEVNULL,
                   timeout=120)
    remember(env, [(repo, folder, head)])
    return repo


def shop_env(tmp, tandrel, runs_script):
    """A private environment under tmp whose recent projects hold the shop
    with the map runs' first Android run; the environment and the shop's path."""
    env = environment(tmp)
    env.update(SDL_RENDER_DRIVER="software", HOME=tmp, GIT_CONFIG_GLOBAL="/dev/null", GIT_CONFIG_NOSYSTEM="1")
    shop, head = land_shop(tandrel, runs_script, tmp, env)
    remember(env, [(shop, "shop", head)])
    return env, shop


def repo_env(tmp):
    """A private environment under tmp, drawn in software, whose recent
    projects hold a shop repository of one commit; the environment, the
    shop's path and that commit, its root."""
    env = environment(tmp)
    env["SDL_RENDER_DRIVER"] = "software"
    repo, root = make_repo(tmp, "shop")
    remember(env, [(repo, "shop", root)])
    return env, repo, root


def scratch_main(check, prefix, run, tools=("xdotool", "sqlite3")):
    """main() of a window test: run(tmp) in a folder of its own, a wait not
    in time failing the test; the exit code (77: a tool is missing)."""
    if skipped(tools):
        return 77
    with scratch(prefix) as tmp:
        try:
            run(tmp)
        except NotInTime as e:
            check(False, str(e))
    return check.end()


def shop_main(check, prefix, checks, tools=("xdotool", "sqlite3")):
    """main() of a test over the shop (argv: tandrel-app, tandrel, the map
    runs' script): checks(app, env, shop, tmp) in a folder of its own, a run
    not in time failing the test; the exit code (77: a tool is missing)."""
    app, tandrel, runs_script = sys.argv[1], sys.argv[2], sys.argv[3]

    def run(tmp):
        env, shop = shop_env(tmp, tandrel, runs_script)
        checks(app, env, shop, tmp)
    return scratch_main(check, prefix, run, tools)


def agent_servers(home, servers):
    """The editor settings under home naming the agents: name -> how to start it."""
    os.makedirs(os.path.join(home, ".config", "zed"))
    with open(os.path.join(home, ".config", "zed", "settings.json"), "w") as f:
        json.dump({"agent_servers": servers}, f)


def lacking(tools):
    """What a window test needs that is missing ("needs xdotool"), else ""."""
    for tool in tools:
        if not shutil.which(tool):
            return "needs " + tool
    return "" if os.environ.get("DISPLAY") else "needs a display"


def skipped(tools):
    """True, having printed what is missing, when a tool or the display that
    a window test needs is lacking: the test then exits 77."""
    missing = lacking(tools)
    if missing:
        print(missing)
    return bool(missing)


def remember(env, repos):
    """The start page's recent projects: (path, name, root commit) each."""
    data = env["TANDREL_DATA_DIR"]
    os.makedirs(data, exist_ok=True)
    with open(os.path.join(data, "recents.json"), "w") as f:
        json.dump([{"path": p, "name": n, "rootCommit": c, "openedAt": "2026-01-02T03:04:05Z"}
                   for p, n, c in repos], f)


def poll(test, seconds):
    """test()'s first true answer within the time, else its last answer."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        got = test()
        if got:
            return got
        time.sleep(0.2)
    return test()


def wait_for(what, test, seconds):
    """Like poll, but a false answer at the end raises NotInTime naming what."""
    got = poll(test, seconds)
    if not got:
        raise NotInTime("%s did not happen within %d s" % (what, seconds))
    return got


def map_frames(d):
    """The frame elements the map pane's canvas shows, wherever the canvas
    holds them."""
    pane = find(d.tree()[0]["tree"], "pane-map")
    return frames(pane) if pane else []


def settled_frames(d):
    """The map's frames once their places held for half a second, or []: the
    map fits itself again as the panes around it settle, so frames read
    before then are clicked where they no longer are."""
    first = map_frames(d)
    if not first:
        return []
    time.sleep(0.5)
    d.idle()
    again = map_frames(d)
    return again if [f["bounds"] for f in again] == [f["bounds"] for f in first] else []


def open_recent(d, win, path):
    """Clicks the start page's row of the project and waits for its window."""
    key = "recent-" + path
    for _ in range(3):
        row = wait_for("the start page's row of " + path, lambda: settled(d, key), 30)
        click_at(d, win, row)
        if poll(lambda: find(d.tree()[0]["tree"], key) is None, 20):
            return
    raise NotInTime("opening " + path)


def open_demo(d, win):
    """Clicks Explore Demo on the start page and waits for the demo's map;
    gives its frames. The page settles as its tool and recent-project looks
    come in, which can move the button: it is clicked once it stays put, and
    again if the first click landed while it moved."""
    opened = lambda: window_name(win) not in ("", "Tandrel")  # noqa: E731
    for _ in range(3):
        button = wait_for('the start page\'s "Explore Demo"', lambda: settled(d, "explore-demo"), 30)
        click_at(d, win, button)
        if poll(opened, 20):
            break
    wait_for("opening the demo", opened, 40)
    return wait_for("the demo's map", lambda: settled_frames(d), 60)


def journeys_stored(data):
    """How many journeys the project's store under the data folder holds (-1: none read)."""
    for db in glob.glob(os.path.join(data, "projects", "*", "project.db")):
        got = subprocess.run(["sqlite3", db, "SELECT count(*) FROM journeys"], capture_output=True, text=True,
                             timeout=20)
        if got.returncode == 0 and got.stdout.strip().isdigit():
            return int(got.stdout.strip())
    return -1


def start(app, env, log=None):
    """tandrel-app started with env (its log lines to the open file log when
    given), its driver connected and idle; the process, the driver and the
    id of its window."""
    proc = subprocess.Popen([app], env=env, stderr=log)
    try:
        d = Drive(env["TANDREL_UI_DRIVE"], wait=30)
        d.idle()
    except BaseException:
        stop(proc)
        raise
    return proc, d, focused_window("^Tandrel$")


@contextlib.contextmanager
def running(app, env):
    """start() for a with block: the process, the driver and the window id,
    the driver closed and the program ended however the block ends."""
    proc, d, win = start(app, env)
    try:
        yield proc, d, win
    finally:
        d.close()
        stop(proc)


@contextlib.contextmanager
def scratch(prefix):
    """A folder of the test's own, removed however the block ends."""
    tmp = tempfile.mkdtemp(prefix=prefix)
    try:
        yield tmp
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def pixel(png, x, y):
    """The colour at a point of a picture, as ImageMagick words it."""
    out = subprocess.run(["convert", png, "-crop", "1x1+%d+%d" % (int(x), int(y)), "+repage", "-format",
                          "%[pixel:p{0,0}]", "info:"], capture_output=True, text=True, timeout=60)
    return out.stdout.strip()


def main_tree(d):
    return d.tree()[0]["tree"]


def at(d, key):
    """The node with that key in the program's first window, or None."""
    return find(main_tree(d), key)


def under(n, prefix):
    """Every node below n whose key starts with prefix."""
    out = []
    if n.get("key", "").startswith(prefix):
        out.append(n)
    for c in n.get("children", []):
        out += under(c, prefix)
    return out


def labelled(n, label):
    """The first element below n with that accessible label, or None."""
    if n.get("label") == label:
        return n
    for c in n.get("children", []):
        hit = labelled(c, label)
        if hit is not None:
            return hit
    return None


def texts(n):
    """The texts under n, in tree order."""
    if not n:
        return []
    out = [n["text"]] if n.get("text") else []
    for c in n.get("children", []):
        out += texts(c)
    return out


def away_and_back(win):
    """The input focus leaves the window for the screen's root and comes
    back, as when a person works in another program and returns."""
    info = subprocess.run(["xwininfo", "-root"], capture_output=True, text=True, check=True, timeout=10).stdout
    root = next(w for w in info.split() if w.startswith("0x"))
    xdo("windowfocus", "--sync", root)
    xdo("windowfocus", "--sync", win)


def keys(*chords):
    """Presses each chord through the X server."""
    for c in chords:
        xdo("key", c)


def typed(text):
    """Types text through the X server, a key every 30 ms."""
    subprocess.run(["xdotool", "type", "--delay", "30", text], check=True, timeout=30)


def capture_answer(d, words):
    """Capture… (Ctrl+R), then Escape: whether its error held the words, and what it said."""
    keys("ctrl+r")
    said = lambda: " ".join(texts(at(d, "capture-error")))  # noqa: E731
    held = settle(d, lambda: words in said(), 30)
    seen = said()
    keys("Escape")
    settle(d, lambda: at(d, "capture-sheet") is None and at(d, "capture-popover") is None, 10)
    return held, seen


def comment_as(program, env, repo, person, frame, text, x=0.5, y=0.6):
    """A comment on the frame at (x, y) (shares of its picture) written by
    another person through tandrel-appdrive; its stored record, or None."""
    draft = json.dumps({"frameId": frame, "x": x, "y": y, "text": text})
    try:
        return appdrive(program, env, repo, [("comment-add", draft)], person=person)[0].get("comment")
    except RuntimeError as e:
        print(e)
        return None


def store_of(data):
    """The project store under the data folder, "" when there is none."""
    found = glob.glob(os.path.join(data, "projects", "*", "project.db"))
    return found[0] if found else ""


def stored(data, sql):
    """The first column of each row the query gives on the project's store
    under the data folder, through the sqlite3 program; [] when there is no
    store or the query fails."""
    db = store_of(data)
    if not db:
        return []
    got = subprocess.run(["sqlite3", "-readonly", db, sql], capture_output=True, text=True, timeout=20)
    return got.stdout.splitlines() if got.returncode == 0 else []


def stored_comments(data):
    """The docs of the comments the project's store under the data folder
    holds, by number, read as stored (a NUL and all)."""
    db = store_of(data)
    if not db:
        return []
    con = sqlite3.connect("file:%s?mode=ro" % db, uri=True)
    try:
        return [json.loads(doc) for (doc,) in con.execute("SELECT doc FROM comments ORDER BY no")]
    finally:
        con.close()


def click_pin(d, win, frame, px, py, opened):
    """Clicks the pin of a comment at (px, py) (shares of its frame's picture)
    until opened() holds; whether it did. The disc sits on the spot, or off it
    by its reach up and right (or left, near the frame's right edge)."""
    on = find(main_tree(d), frame)
    if on is None:
        return False
    b = on["bounds"]
    spot = (b[0] + b[2] * px, b[1] + b[3] * py)
    reach = min(12 + 0.06 * b[2], 40.0)
    for x, y in (spot, (spot[0] + reach, spot[1] - reach), (spot[0] - reach, spot[1] - reach)):
        xdo("mousemove", "--window", win, int(x), int(y))
        d.idle()
        xdo("click", 1)
        if settle(d, opened, 5):
            return True
    return False


def click_plan_epic(d, win, epic):
    """A real click on the middle of the part of the Plan table's epic
    (epic() gives its element) that the table's sideways scroll shows, as a
    person clicks what they see; with too little of it shown, the table is
    first scrolled sideways with Shift and the wheel. Whether enough showed,
    and the part clicked."""
    for _ in range(20):
        table, b = (at(d, "plan-across") or at(d, "pane-plan"))["bounds"], epic()["bounds"]
        x0, y0 = max(b[0], table[0]), max(b[1], table[1])
        x1, y1 = min(b[0] + b[2], table[0] + table[2]), min(b[1] + b[3], table[1] + table[3])
        if x1 - x0 >= 24 and y1 - y0 >= 8:
            break
        xdo("mousemove", "--window", win, int(table[0] + table[2] / 2), int(y0))
        xdo("keydown", "shift")
        xdo("click", 5)
        xdo("keyup", "shift")
        d.idle()
    xdo("mousemove", "--window", win, int((x0 + x1) / 2), int((y0 + y1) / 2))
    d.idle()
    xdo("click", 1)
    return x1 - x0 >= 24 and y1 - y0 >= 8, (x0, y0, x1, y1)


def comment_at(d, win, x, y, words):
    """With Add Comment on, a click at (x, y) of the window, the words and
    Ctrl+Return; whether the composer opened."""
    xdo("mousemove", "--window", win, int(x), int(y))
    d.idle()
    xdo("click", 1)
    if not settle(d, lambda: at(d, "tandrel-composer-text") is not None, 10):
        return False
    typed(words)
    keys("ctrl+Return")
    return True


def appdrive(program, env, repo, actions, person=""):
    """tandrel-appdrive over the project at repo, as person when given: each
    action a tuple of words; the answers after the open, one per action.
    Fails the test when the open or an action does not say ok."""
    argv = [program] + (["--person", person] if person else []) + ["--no-doctor", "--", "open", repo]
    for act in actions:
        argv += ["--"] + list(act)
    ran = subprocess.run(argv, env=env, capture_output=True, text=True, timeout=300)
    answers = [json.loads(line) for line in ran.stdout.splitlines() if line.startswith("{")]
    bad = [a for a in answers if not a.get("ok")]
    if ran.returncode != 0 or bad or len(answers) != len(actions) + 1:
        raise RuntimeError("tandrel-appdrive %r: %r %s" % (actions, bad or answers, ran.stderr[-2000:]))
    return answers[1:]


def install_core(data, log, scenario):
    """The test cores' mirror core copied into the data folder's cores, as a
    person adds one, with its placeholders filled and the scenario given."""
    src = os.path.join(ROOT, "tests", "app", "cores", "mirror")
    dst = os.path.join(data, "cores", "mirror")
    os.makedirs(dst)
    fill = {"@DIR@": dst, "@FAKECORE@": os.path.join(ROOT, "tests", "corehost", "fakecore.js"),
            "@RPC@": os.path.join(ROOT, "deps", "node_modules", "json-rpc-2.0"), "@LOG@": log}
    for name in os.listdir(src):
        with open(os.path.join(src, name)) as f:
            text = f.read()
        for k, v in fill.items():
            text = text.replace(k, v)
        with open(os.path.join(dst, name), "w") as f:
            f.write(text)
    with open(os.path.join(dst, "scenario.json"), "w") as f:
        json.dump(scenario, f)
