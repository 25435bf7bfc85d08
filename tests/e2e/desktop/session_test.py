#!/usr/bin/env python3
"""Two people in one shared session, each in a tandrel-app of their own (own
data folder, own Xvfb display), sharing and joining through the test room
server on loopback with real X input.

  replies  A coding agent replies on a comment of the captured shop through
           `tandrel mcp`; Ada replies on it in her own window, shares the shop
           and Bo joins from the Session menu; Bo comments on a screen and Ada replies: on both sides every
           person's reply, Ada's from before the share too, reads without the
           "agent" tag, the agent's with it.
  rejoin   The server's address goes away while Bo is in the session: his
           replies wait in the thread and in the saved copy's queue, the
           session reads Ended; a join through the link while the server is
           still away leaves the ended session open with its replies waiting
           and says they wait; once the server is back Bo joins again through
           the link: the kept replies arrive once, in order, before his newer
           one, and the queue is empty.
  retrying While Bo's session still joins again after the server's address
           went away, he joins the room through the server's own link: the
           join takes the session's saved copy over, its thread shows the
           kept reply waiting while the room holds its edits and until it is
           sent, and the reply arrives before his newer one with no further join.
  cut      The room welcomes a join from Bo's ended session, which closes for
           it, and holds the project's load while the relay is cut: the ended
           session opens again with Cy's thread and its reply waiting, the
           notice says the connection was lost and the edits are kept, whole
           at 1440×900 and at 800×560, until dismissed; the queue is as it
           was. Twice, then the next join keeps the thread open and sends the
           reply once.
  leave    Session › Leave Session with a reply waiting says that it is kept,
           and the saved copy's queue keeps it.
  damaged  Bo leaves with a reply waiting and his saved copy is cut short
           before he joins again: the join sets the copy aside, kept, makes it
           again from the room over the same queue and sends the reply once.
           Twice, each aside kept.
  share    Share Project… to a port nothing listens on, to a server that
           takes the connection and never answers and to one that closes it
           during the handshake: each says so in plain words, and that the
           project stays unshared; the raw words go to the log.
  layout   Ada's project tiles four panes; she shares it, opens a pin in the
           session and leaves it: the project opens again with its own
           layout, and app.json still holds it.
  pictures Bo joins Ada's shared shop: resting the real pointer on the /cart
           row of his Screens tab shows its card with the screen's picture
           decoded, a picture his program asks of the room; twice.
  join     Bo joins from invite links opened as another program opens them: a
           server that is down is named by its address, and its error leaves
           with the next link's sheet; in the session both project lines keep
           the name readable; a join to an unknown room fails and Join
           Session… is offered again; after the room's streams drop, Bo is
           still himself and Ada still the owner.

Usage: session_test.py PATH/TO/tandrel-app PATH/TO/tandrel PATH/TO/make_map_runs.py
       PATH/TO/room-server PATH/TO/tandrel-appdrive replies|rejoin|retrying|cut|leave|damaged|share|layout|pictures|join|ended"""
import contextlib
import glob
import json
import os
import socket
import sqlite3
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ui"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drive import Checks, center, find, settled, xdo  # noqa: E402
import desktop  # noqa: E402
import shared  # noqa: E402
from desktop import texts, under  # noqa: E402

check = Checks()


def person(tmp, name, display, make_env):
    home = os.path.join(tmp, name.lower())
    os.makedirs(home)
    env = make_env(home)
    env.update(SDL_RENDER_DRIVER="software", HOME=home, GIT_CONFIG_GLOBAL="/dev/null", GIT_CONFIG_NOSYSTEM="1")
    return shared.Person(name, env, display)


def shop_owner(tmp, tandrel, runs_script):
    """Ada on the test's own display, her recent projects holding the landed
    shop; and the shop's folder."""
    envs = {}

    def shop_home(home):
        env, envs["shop"] = desktop.shop_env(home, tandrel, runs_script)
        return env

    return person(tmp, "Ada", os.environ["DISPLAY"], shop_home), envs["shop"]


def open_project(p, repo):
    with p.x():
        desktop.open_recent(p.d, p.win, repo)
        desktop.wait_for("the project's window", lambda: p.at("project-name") is not None, 60)


# --- replies --------------------------------------------------------------------------


def write_comment(p, words):
    """Comment › Add Comment, a click on the map's first screen, the words and
    Ctrl+Return; whether the composer opened."""
    with p.x():
        if p.menu("Comment", "Add Comment") != (True, ""):
            return False
        b = desktop.wait_for("a screen that holds its place", lambda: desktop.settled_frames(p.d), 30)[0]["bounds"]
        return desktop.comment_at(p.d, p.win, b[0] + b[2] / 2, b[1] + b[3] * 0.6, words)


def open_thread(p, words):
    """The Tasks pane's card of the comment holding the words clicked: its
    thread in the ticket pane; whether it opened."""
    with p.x():
        if p.at("pane-tasks") is None:
            p.click(desktop.wait_for("the Tasks toggle", lambda: settled(p.d, "toggle-tasks"), 20))
        card = desktop.poll(lambda: [c for c in under(p.tree(), "task-card-")
                                     if c["key"].count("-") == 2 and words in c.get("label", "")], 30)
        if not card:
            return False
        p.click(card[0])
        ticket = lambda: p.at("pane-ticket") or {}  # noqa: E731
        return p.settle(lambda: find(ticket(), "thread-reply") is not None and
                        any(words in t for t in texts(ticket())), 10)


def replies(p):
    """Each reply the open thread shows: the texts of its column."""
    block = find(p.at("pane-ticket") or {}, "replies") or {}
    return [texts(c) for c in block.get("children", []) if c.get("children")]


def reply(p, words):
    with p.x():
        p.click(find(p.at("pane-ticket"), "thread-reply"))
        desktop.typed(words)
        desktop.keys("ctrl+Return")


def shown_reply(p, words):
    """The reply holding the words once the thread shows it, else None."""
    got = desktop.poll(lambda: [r for r in replies(p) if words in r], 30)
    return got[0] if got else None


def cy_comment(appdrive, env, shop):
    """Cy's comment on the shop's first screen, written through
    tandrel-appdrive: (the screen's frame id, the comment's id), None when it
    wasn't written."""
    with sqlite3.connect("file:%s?mode=ro" % desktop.store_of(env["TANDREL_DATA_DIR"]), uri=True) as c:
        frame = c.execute("SELECT id FROM frames ORDER BY id LIMIT 1").fetchone()[0]
    made = desktop.comment_as(appdrive, env, shop, "Cy", frame, "The cart icon overlaps")
    return (frame, made["id"]) if made else None


def agent_reply(tandrel, appdrive, env, shop, words):
    """Cy's comment, and a coding agent's reply on it through the official
    MCP client over `tandrel mcp`; whether both landed."""
    made = cy_comment(appdrive, env, shop)
    if not made:
        return False
    script = os.path.join(desktop.ROOT, "tests", "e2e", "mcp_card.mjs")
    ran = subprocess.run(["node", script, tandrel, shop, "claude-code", made[1], "reply:" + words], env=env,
                         capture_output=True, text=True, timeout=120)
    if ran.returncode != 0:
        print(ran.stdout, ran.stderr)
    return ran.returncode == 0


def replies_part(app, tandrel, runs_script, appdrive, server, tmp, second):
    ada, shop = shop_owner(tmp, tandrel, runs_script)
    bo = person(tmp, "Bo", second, desktop.environment)
    try:
        check(agent_reply(tandrel, appdrive, ada.env, shop, "Looking into it"),
              "a coding agent replies on Cy's comment through tandrel mcp")
        ada.start(app)
        bo.start(app)
        open_project(ada, shop)
        with ada.x():
            desktop.wait_for("the shop's map", lambda: desktop.settled_frames(ada.d), 90)
        # Ada replies in her own window before she shares.
        check(open_thread(ada, "The cart icon overlaps"), "Ada opens Cy's comment before the share")
        reply(ada, "Local note before sharing")
        got = shown_reply(ada, "Local note before sharing")
        check(got is not None and "agent" not in got, "before the share, Ada's reply has no agent tag (%r)" % got)
        invite = shared.share(ada, server)
        check(invite.startswith("tandrel://join/"), "Ada shares the shop and copies its invite link (%r)" % invite)
        if not invite:
            return
        check(shared.join_sheet(bo, invite) and shared.joined(bo), "Bo joins from Session › Join Session…")
        with bo.x():
            desktop.wait_for("the shared map", lambda: desktop.settled_frames(bo.d), 60)
        # The agent's reply, shared with the project, is still an agent's;
        # Ada's written before the share is still hers.
        for who in (ada, bo):
            check(open_thread(who, "The cart icon overlaps"), "%s opens Cy's comment" % who.name)
            got = shown_reply(who, "Looking into it")
            check(got is not None and "claude-code" in got and "agent" in got,
                  "at %s, the coding agent's reply carries the agent tag (%r)" % (who.name, got))
            got = shown_reply(who, "Local note before sharing")
            check(got is not None and "agent" not in got,
                  "at %s, Ada's reply from before the share has no agent tag (%r)" % (who.name, got))

        check(write_comment(bo, "The lamp is off"), "Bo's click on a screen opens the comment composer")
        check(open_thread(ada, "The lamp is off"), "Bo's comment reaches Ada's Tasks pane and opens in its thread")

        # Ada's reply on Bo's comment is a person's, at Ada and at Bo.
        reply(ada, "On it")
        check(open_thread(bo, "The lamp is off"), "Bo opens his comment's thread")
        for who in (ada, bo):
            got = shown_reply(who, "On it")
            check(got is not None and "Ada" in got and "agent" not in got,
                  "at %s, Ada's reply reads as hers, without the agent tag (%r)" % (who.name, got))

        # Bo's reply on his own comment, and Ada's second one, read the same.
        reply(bo, "Thanks")
        reply(ada, "Fixed now")
        for who in (ada, bo):
            for words, by in (("Thanks", "Bo"), ("Fixed now", "Ada")):
                got = shown_reply(who, words)
                check(got is not None and by in got and "agent" not in got,
                      "at %s, %s's reply %r has no agent tag (%r)" % (who.name, by, words, got))
    finally:
        ada.end()
        bo.end()


# --- join -----------------------------------------------------------------------------


def closed_port():
    """A loopback port nothing listens on."""
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def join_from_link(app, p, link):
    """The link opened from outside, then Join in the sheet it opened; whether
    the sheet opened holding the link."""
    shared.open_link(app, p, link)
    with p.x():
        if not p.settle(lambda: (p.at("join-invite-field") or {}).get("value") == link, 20):
            return False
        p.click(desktop.wait_for("Join", lambda: settled(p.d, "join-go"), 10))
        return p.settle(lambda: p.at("join-sheet") is None, 10)


def room_for_the_name(p):
    """Whether the project line keeps the name readable: its text at least 80
    points wide on one line (the name is longer than that), and every control
    after it inside the sidebar."""
    name = p.at("project-name") or {}
    box = (p.at("sidebar-box") or {}).get("bounds")
    ends = [p.at(k) for k in ("session-people", "capture")]
    inside = box is not None and all(
        n is not None and n["bounds"][0] + n["bounds"][2] <= box[0] + box[2] + 0.5 for n in ends)
    wide = name.get("bounds", [0, 0, 0, 0])[2]
    return name.get("lines") == 1 and wide >= 80 and inside, wide


def faces(p):
    """Each face of the capsule: (label, tooltip)."""
    return [(f.get("label"), f.get("tooltip")) for f in under(p.at("session-people") or {}, "session-face-")
            if f["key"].count("-") == 2]


def lamps_owner(tmp):
    """Ada on this display, with the northwind-lamps repository as her
    recent project; and the folder of that repository, as envs["repo"]."""
    name = "northwind-lamps"
    envs = {}

    def lamps_home(home):
        env = desktop.environment(home)
        repo, root = desktop.make_repo(home, name)
        desktop.remember(env, [(repo, name, root)])
        envs["repo"] = repo
        return env

    return person(tmp, "Ada", os.environ["DISPLAY"], lamps_home), envs


def join_part(app, server, tmp, second):
    ada, envs = lamps_owner(tmp)
    bo = person(tmp, "Bo", second, desktop.environment)
    try:
        ada.start(app)
        bo.start(app)
        open_project(ada, envs["repo"])
        invite = shared.share(ada, server)
        check(invite.startswith("tandrel://join/"), "Ada shares the project and copies its invite link (%r)" % invite)
        if not invite:
            return
        at = invite[len("tandrel://join/"):].split("?")[0]

        # A server that is down is named by its address; the words leave with
        # the next link's sheet.
        down = invite.replace(at, "127.0.0.1:%d" % closed_port())
        check(join_from_link(app, bo, down), "a link opened from outside waits in Bo's join sheet for Join")
        with bo.x():
            said = lambda: " ".join(texts(bo.at("open-error")))  # noqa: E731
            want = "Couldn't join the session: Tandrel couldn't reach the server at %s." % down.split("/")[3].split("?")[0]
            check(bo.settle(lambda: said() == want, 30), "the start page says %r (%r)" % (want, said()))
        shared.open_link(app, bo, invite)
        with bo.x():
            check(bo.settle(lambda: bo.at("join-sheet") is not None and bo.at("open-error") is None, 20),
                  "the next link's join sheet opens with no earlier error under it (%r)"
                  % texts(bo.at("open-error") or {}))
            bo.fill("join-name-field", bo.name)
            bo.click(desktop.wait_for("Join", lambda: settled(bo.d, "join-go"), 10))
        check(shared.joined(bo), "Bo joins from the invite link")

        # Both project lines keep the name readable beside the faces.
        for who in (ada, bo):
            with who.x():
                ok = who.settle(lambda: len(faces(who)) == 2 and room_for_the_name(who)[0], 20)
                check(ok, "at %s, the project's name keeps its room beside two faces (%.0f points)"
                      % (who.name, room_for_the_name(who)[1]))

        # A join to a room the server does not know fails in Bo's session, and
        # Join Session… is offered again.
        unknown = invite.replace(invite.split("room=")[1][:36], "0" * 36)
        check(join_from_link(app, bo, unknown), "in the session, another link waits in the join sheet for Join")
        with bo.x():
            notice = lambda: " ".join(texts(bo.at("notice-words")))  # noqa: E731
            check(bo.settle(lambda: notice().startswith(
                "Couldn't join the session: This room does not take that key."), 30),
                "the notice says the room refused (%r)" % notice())
            row = bo.menu("Session", "Join Session…")
            check(row == (True, ""), "Session › Join Session… is on again (%r)" % (row,))
            check(bo.settle(lambda: bo.at("join-sheet") is not None, 10), "and it opens the join sheet")
            desktop.keys("Escape")
            bo.settle(lambda: bo.at("join-sheet") is None, 10)

        # The room's streams drop; once both have joined again Bo's own face
        # is his and Ada is still the owner.
        dropped = [who.logged("joining again") for who in (ada, bo)]
        check(server.control("drop") == "ok", "the room server drops every stream")
        check(desktop.poll(lambda: all(who.logged("joining again") > n for who, n in zip((ada, bo), dropped)), 20),
              "both programs join again")
        check(server.control("members 2") == "ok", "the room has its two members back")
        want = [("Ada, owner", "Follow Ada"), ("Bo", "You")]
        with bo.x():
            check(bo.settle(lambda: sorted(faces(bo)) == want, 20),
                  "after the drop Bo's faces read %r (%r)" % (want, faces(bo)))
    finally:
        ada.end()
        bo.end()


# --- ended ------------------------------------------------------------------------------


ENDED = "The owner ended this session."


def ended_part(app, server, tmp, second):
    """The server ends the room with both people in it: each capsule reads
    Ended and each notice says the end in the server's words, never that
    someone left."""
    ada, envs = lamps_owner(tmp)
    bo = person(tmp, "Bo", second, desktop.environment)
    try:
        ada.start(app)
        bo.start(app)
        open_project(ada, envs["repo"])
        invite = shared.share(ada, server)
        check(invite.startswith("tandrel://join/"), "Ada shares the project and copies its invite link (%r)" % invite)
        if not invite:
            return
        check(join_from_link(app, bo, invite), "the invite link waits in Bo's join sheet for Join")
        check(shared.joined(bo), "Bo joins from the invite link")
        for who in (ada, bo):
            with who.x():
                check(who.settle(lambda: len(faces(who)) == 2, 20), "%s sees two faces" % who.name)
        check(server.control("end " + ENDED) == "ok", "the room server ends the room")
        for who in (ada, bo):
            with who.x():
                seen = []

                def ended():
                    words = notice_words(who)
                    if words and (not seen or seen[-1] != words):
                        seen.append(words)
                    return capsule_label(who).endswith(", Ended") and words == ENDED
                check(who.settle(ended, 30), "at %s the capsule reads Ended and the notice says %r (%r, %r)"
                      % (who.name, ENDED, capsule_label(who), seen))
                check(not [w for w in seen if "left" in w], "at %s nobody is said to have left (%r)" % (who.name, seen))
    finally:
        ada.end()
        bo.end()


# --- rejoin, retrying ------------------------------------------------------------------


def capsule_label(p):
    return (p.at("session-capsule") or {}).get("label", "")


def queued(p):
    """What each edit queue of the person's joined rooms holds, by its copy's
    folder (replica-v1, or copy-N beside it): each queued edit's arguments as
    text, oldest first; a queue busy this moment is read again."""
    out = {}
    for db in sorted(glob.glob(os.path.join(p.env["TANDREL_CACHE_DIR"], "joined", "*", "*", "edits.db"))):
        for _ in range(20):
            try:
                with contextlib.closing(sqlite3.connect("file:%s?mode=ro" % db, uri=True, timeout=5)) as c:
                    rows = c.execute("SELECT args FROM pending_edits ORDER BY position").fetchall()
                out[os.path.basename(os.path.dirname(db))] = [bytes(a).decode("utf-8", "replace") for (a,) in rows]
                break
            except sqlite3.OperationalError:
                time.sleep(0.1)
    return out


def holding(p, words):
    """Which of the words each of the person's edit queues holds, in the
    queue's order: {copy folder: [words…]}, queues holding none left out."""
    got = {}
    for folder, rows in queued(p).items():
        held = [w for row in rows for w in words if w in row]
        if held:
            got[folder] = held
    return got


def temp_copies(p):
    """The temporary copies beside the person's saved ones."""
    return glob.glob(os.path.join(p.env["TANDREL_CACHE_DIR"], "joined", "*", "copy-*"))


def in_session(p):
    """Whether the person's window shows a session that runs, opened and not ended."""
    return (p.at("opening") is None and p.at("session-people") is not None and
            not capsule_label(p).endswith(", Ended"))


@contextlib.contextmanager
def relayed(app, tandrel, runs_script, appdrive, server, tmp, second):
    """Ada shares the shop, whose first screen holds Cy's comment; Bo joins it
    through a relay that can take the server's address away, and opens Cy's
    thread. Gives (ada, bo, relay, invite, link): the invite to the server
    itself and the one through the relay; None when the session didn't open."""
    ada, shop = shop_owner(tmp, tandrel, runs_script)
    bo = person(tmp, "Bo", second, desktop.environment)
    relay = None
    try:
        check(cy_comment(appdrive, ada.env, shop) is not None, "Cy comments on the shop's first screen")
        ada.start(app)
        bo.start(app)
        open_project(ada, shop)
        with ada.x():
            desktop.wait_for("the shop's map", lambda: desktop.settled_frames(ada.d), 90)
        invite = shared.share(ada, server)
        check(invite.startswith("tandrel://join/"), "Ada shares the shop and copies its invite link (%r)" % invite)
        if not invite:
            yield None
            return
        # Bo reaches the server through a relay that can take its address away.
        at = invite[len("tandrel://join/"):].split("?")[0]
        host, port = at.rsplit(":", 1)
        relay = shared.Relay(host, int(port))
        link = invite.replace(at, "127.0.0.1:%d" % relay.port)
        check(join_from_link(app, bo, link) and shared.joined(bo), "Bo joins from the invite link")
        with bo.x():
            desktop.wait_for("the shared map", lambda: desktop.settled_frames(bo.d), 60)
        check(open_thread(bo, "The cart icon overlaps"), "Bo opens Cy's comment")
        yield ada, bo, relay, invite, link
    finally:
        if relay:
            relay.cut()
        ada.end()
        bo.end()


def arrived_in_order(ada, bo, words):
    """At both people, Cy's thread shows the words once each, in that order,
    none of them waiting: the check of each."""
    for who in (ada, bo):
        if who is ada:
            check(open_thread(ada, "The cart icon overlaps"), "Ada opens Cy's comment")
        got = desktop.poll(lambda: [r for r in replies(who) if words[-1] in r and "Waiting" not in r], 30)
        said = [r for r in replies(who) if any(w in r for w in words)]
        order = [next(w for w in words if w in r) for r in said]
        check(got and order == words and not any("Waiting to be sent" in r for r in said),
              "at %s, the replies came once each, in order %r (%r)" % (who.name, words, said))


def reply_away(bo, relay, kept, silent=False):
    """The server's address taken away (silent: taking connections it never
    answers), then each of the replies written in Bo's thread: each shows in
    it as waiting to be sent."""
    relay.cut(silent)
    for words in kept:
        reply(bo, words)
        got = shown_reply(bo, words)
        check(got is not None and "Waiting to be sent" in got,
              "with the server away, Bo's reply %r shows in the thread as waiting to be sent (%r)" % (words, got))


def queue_emptied(bo, kept):
    """Bo's queues let the kept replies go once they arrived, and no copy
    besides the saved one was made."""
    left = desktop.poll(lambda: queued(bo) if not holding(bo, kept) else None, 30)
    check(left is not None and not any(left.values()) and not temp_copies(bo),
          "Bo's queue is empty once the replies arrived, and no other copy was made (%r, %r)"
          % (left, temp_copies(bo)))


def rejoin_part(app, tandrel, runs_script, appdrive, server, tmp, second):
    with relayed(app, tandrel, runs_script, appdrive, server, tmp, second) as got:
        if not got:
            return
        ada, bo, relay, _, link = got
        kept = ["Queued E1", "Queued E2"]
        reply_away(bo, relay, kept)
        with bo.x():
            check(bo.settle(lambda: capsule_label(bo).endswith(", Ended"), 60),
                  "Bo's session reads Ended (%r)" % capsule_label(bo))
        for words in kept:
            got = shown_reply(bo, words)
            check(got is not None and "Waiting to be sent" in got, "after Ended %r still waits (%r)" % (words, got))
        before = holding(bo, kept)
        check(before == {"replica-v1": kept}, "the saved copy's queue holds both replies in order (%r)" % before)

        # A join through the link while the server is still away fails, each
        # time: the ended session stays open with its replies waiting, and the
        # words say so.
        notice = lambda: " ".join(texts(bo.at("notice-words")))  # noqa: E731
        want = ("Couldn't join the session: Tandrel couldn't reach the server at 127.0.0.1:%d. Your edits waiting "
                "to be sent are kept and go out when you join this session again." % relay.port)
        failed = "app: join 127.0.0.1:%d:" % relay.port
        for attempt in (1, 2):
            check(join_from_link(app, bo, link), "join %d: the link waits in Bo's join sheet for Join" % attempt)
            with bo.x():
                check(bo.settle(lambda: bo.logged(failed) == attempt and notice() == want, 30),
                      "join %d fails and the notice says %r (%r)" % (attempt, want, notice()))
                check(bo.settle(lambda: bo.at("opening") is None and capsule_label(bo).endswith(", Ended"), 10),
                      "join %d: Bo is still in the ended session (%r)" % (attempt, capsule_label(bo)))
            for words in kept:
                got = shown_reply(bo, words)
                check(got is not None and "Waiting to be sent" in got,
                      "after failed join %d %r still shows waiting (%r)" % (attempt, words, got))
            after = holding(bo, kept)
            check(after == before, "the queue still holds both replies after failed join %d (%r)" % (attempt, after))

        # The server is back at its address; Bo joins again from the ended
        # session through the link, once.
        relay.open()
        check(join_from_link(app, bo, link), "the link opened from outside waits in Bo's join sheet for Join")
        with bo.x():
            check(bo.settle(lambda: in_session(bo), 90), "Bo is in the session again (%r)" % capsule_label(bo))
            desktop.wait_for("the shared map", lambda: desktop.settled_frames(bo.d), 60)
        check(open_thread(bo, "The cart icon overlaps"), "Bo opens Cy's comment again")
        reply(bo, "Newer reply")
        arrived_in_order(ada, bo, kept + ["Newer reply"])
        queue_emptied(bo, kept)


def retrying_part(app, tandrel, runs_script, appdrive, server, tmp, second):
    with relayed(app, tandrel, runs_script, appdrive, server, tmp, second) as got:
        if not got:
            return
        ada, bo, relay, invite, _ = got
        # Bo's reply waits while the session is still joining again.
        kept = "Queued C"
        # Silent, so that each reconnection waits out its dial's limit and the
        # session is still joining again when Bo's join starts.
        reply_away(bo, relay, [kept], silent=True)
        before = holding(bo, [kept])
        check(before == {"replica-v1": [kept]}, "the saved copy's queue holds the reply (%r)" % before)
        check(not capsule_label(bo).endswith(", Ended"), "the session still joins again (%r)" % capsule_label(bo))

        # Bo joins the same room through the server's own link meanwhile: the
        # join takes the session's copy over and sends the kept reply, which
        # the room holds unanswered for now.
        check(server.control("hold-edits") == "ok", "the room holds its edits")
        check(join_from_link(app, bo, invite), "the server's own link waits in Bo's join sheet for Join")
        with bo.x():
            check(bo.settle(lambda: in_session(bo), 90), "Bo is in the session again (%r)" % capsule_label(bo))
            desktop.wait_for("the shared map", lambda: desktop.settled_frames(bo.d), 60)
        check(not temp_copies(bo), "the join took the saved copy, no other (%r)" % temp_copies(bo))
        check(open_thread(bo, "The cart icon overlaps"), "Bo opens Cy's comment in the new session")
        got = shown_reply(bo, kept)
        check(got is not None and "Waiting to be sent" in got,
              "in the new session, the kept reply shows as waiting to be sent (%r)" % got)
        check(server.control("take-edits") == "ok", "the room takes its edits again")
        seen = []

        def sent():
            rs = [r for r in replies(bo) if kept in r]
            seen.append(rs)
            return rs and all("Waiting to be sent" not in r for r in rs)

        went = desktop.poll(sent, 30)
        check(went and all(seen), "the thread shows the kept reply until it is sent (%r)" % seen[-3:])
        reply(bo, "Newer C")
        arrived_in_order(ada, bo, [kept, "Newer C"])
        queue_emptied(bo, [kept])


KEPT = "Your edits waiting to be sent are kept and go out when you join this session again."
STAYS_LOCAL = "The project stays as it was, not shared."


def notice_words(p):
    return (p.at("notice-words") or {}).get("text", "")


def notice_whole(p):
    """Whether the notice draws all its words: held to no line count, inside
    its bubble, the bubble inside the window."""
    root = (p.tree() or {}).get("bounds")
    words, bubble = p.at("notice-words"), p.at("canvas-notice")
    if not (root and words and bubble) or "max_lines" in words or words.get("wrap") is False:
        return False

    def inside(a, b):
        return (a[0] >= b[0] - 0.5 and a[1] >= b[1] - 0.5 and a[0] + a[2] <= b[0] + b[2] + 0.5 and
                a[1] + a[3] <= b[1] + b[3] + 0.5)

    action = p.at("notice-action")
    return (inside(words["bounds"], bubble["bounds"]) and inside(bubble["bounds"], root) and
            (action is None or inside(action["bounds"], bubble["bounds"])))


def action_width(p):
    """The width of the notice's button, None without one."""
    action = p.at("notice-action")
    return action["bounds"][2] if action else None


def window_at(p, w, h):
    """The person's window resized to w×h, once its tree has that size."""
    xdo("windowsize", p.win, w, h)
    return p.settle(lambda: ((p.tree() or {}).get("bounds") or [0, 0, 0, 0])[2:] == [w, h], 20)


def cut_part(app, tandrel, runs_script, appdrive, server, tmp, second):
    with relayed(app, tandrel, runs_script, appdrive, server, tmp, second) as got:
        if not got:
            return
        ada, bo, relay, _, link = got
        kept = ["Queued W"]
        reply_away(bo, relay, kept)
        with bo.x():
            check(bo.settle(lambda: capsule_label(bo).endswith(", Ended"), 60),
                  "Bo's session reads Ended (%r)" % capsule_label(bo))
        before = queued(bo)
        check(holding(bo, kept) == {"replica-v1": kept}, "the saved copy's queue holds the reply (%r)" % before)

        # The room welcomes the next join and holds its project's load; the
        # relay is cut once the ended session has closed for the join. Twice:
        # the second time from the session the first one opened again.
        for attempt in (1, 2):
            check(server.control("hold-snapshots") == "ok", "join %d: the room holds its snapshots" % attempt)
            relay.open()
            check(join_from_link(app, bo, link), "join %d: the link waits in Bo's join sheet for Join" % attempt)
            with bo.x():
                check(bo.settle(lambda: bo.at("project-name") is None and bo.at("opening") is not None, 30),
                      "join %d: at the welcome the ended session closes for the join (%r)"
                      % (attempt, texts(bo.at("opening") or {})))
            relay.cut()
            want = ("Couldn't join the session: The connection to the server at 127.0.0.1:%d was lost while the "
                    "project was opening. %s" % (relay.port, KEPT))
            with bo.x():
                check(bo.settle(lambda: notice_words(bo) == want, 60),
                      "join %d: the notice says %r (%r)" % (attempt, want, notice_words(bo)))
                check(bo.settle(lambda: bo.at("opening") is None and capsule_label(bo).endswith(", Ended"), 20),
                      "join %d: the ended session is open again (%r)" % (attempt, capsule_label(bo)))
            got = shown_reply(bo, kept[0])
            check(got is not None and "Waiting to be sent" in got,
                  "join %d: its thread is still open with the reply waiting to be sent (%r)" % (attempt, got))
            check(queued(bo) == before, "join %d: the queue is as it was (%r)" % (attempt, queued(bo)))
            check(server.control("take-snapshots") == "ok", "join %d: the room takes its snapshots again" % attempt)

            # The notice is whole at both sizes, its Dismiss button one size
            # at both (the words take the room), and stays until dismissed.
            with bo.x():
                widths = []
                for w, h in ((1440, 900), (800, 560)):
                    check(window_at(bo, w, h) and
                          bo.settle(lambda: notice_words(bo) == want and notice_whole(bo), 20),
                          "join %d: at %d×%d the notice shows all its words (%r)"
                          % (attempt, w, h, bo.at("notice-words")))
                    widths.append(action_width(bo))
                check(widths[0] and widths[0] >= 40 and abs(widths[0] - widths[1]) < 0.5,
                      "join %d: Dismiss keeps its size at both sizes (%r)" % (attempt, widths))
                check(window_at(bo, 1440, 900), "the window is 1440×900 again")
                dismiss = desktop.wait_for("Dismiss", lambda: settled(bo.d, "notice-action"), 10)
                bo.click(dismiss)
                check(bo.settle(lambda: bo.at("notice-words") is None, 10), "join %d: Dismiss takes the notice away"
                      % attempt)

        # The next join keeps the thread open and sends the reply once.
        relay.open()
        check(join_from_link(app, bo, link), "the link waits in Bo's join sheet for Join again")
        with bo.x():
            check(bo.settle(lambda: in_session(bo), 90), "Bo is in the session again (%r)" % capsule_label(bo))
            check(bo.settle(lambda: bo.at("pane-ticket") is not None, 20),
                  "the session opens with Cy's thread as Bo had it")
        check(open_thread(ada, "The cart icon overlaps"), "Ada opens Cy's comment")

        def once(who):
            rs = [r for r in replies(who) if kept[0] in r]
            return len(rs) == 1 and "Waiting to be sent" not in rs[0]

        for who in (ada, bo):
            check(desktop.poll(lambda: once(who), 30), "at %s, the reply came once and waits no more (%r)"
                  % (who.name, [r for r in replies(who) if kept[0] in r]))
        queue_emptied(bo, kept)


def leave_part(app, tandrel, runs_script, appdrive, server, tmp, second):
    with relayed(app, tandrel, runs_script, appdrive, server, tmp, second) as got:
        if not got:
            return
        _, bo, relay, _, _ = got
        kept = ["Queued L"]
        reply_away(bo, relay, kept)
        with bo.x():
            check(bo.menu("Session", "Leave Session") == (True, ""), "Session › Leave Session is on")
            said = lambda: " ".join(texts(bo.at("open-error") or {}))  # noqa: E731
            want = "You left the session. " + KEPT
            check(bo.settle(lambda: bo.at("project-name") is None and said() == want, 20),
                  "the start page says %r (%r)" % (want, said()))
        check(holding(bo, kept) == {"replica-v1": kept}, "the saved copy's queue keeps the reply (%r)" % queued(bo))


def damaged_part(app, tandrel, runs_script, appdrive, server, tmp, second):
    with relayed(app, tandrel, runs_script, appdrive, server, tmp, second) as got:
        if not got:
            return
        ada, bo, relay, _, link = got
        check(open_thread(ada, "The cart icon overlaps"), "Ada opens Cy's comment")
        joined = os.path.join(bo.env["TANDREL_CACHE_DIR"], "joined")
        for attempt in (1, 2):
            kept = ["Damaged W%d" % attempt]
            reply_away(bo, relay, kept)
            with bo.x():
                check(bo.menu("Session", "Leave Session") == (True, ""), "Session › Leave Session is on")
                said = lambda: " ".join(texts(bo.at("open-error") or {}))  # noqa: E731
                check(bo.settle(lambda: bo.at("project-name") is None and said() == "You left the session. " + KEPT,
                                20), "round %d: leaving says the reply is kept (%r)" % (attempt, said()))
            check(holding(bo, kept) == {"replica-v1": kept}, "round %d: the saved copy's queue keeps the reply (%r)"
                  % (attempt, queued(bo)))
            dbs = glob.glob(os.path.join(joined, "*", "replica-v1", "copy.db"))
            check(len(dbs) == 1, "round %d: one saved copy (%r)" % (attempt, dbs))
            for db in dbs:
                os.truncate(db, 3000)

            relay.open()
            check(join_from_link(app, bo, link), "round %d: the link waits in Bo's join sheet for Join" % attempt)
            with bo.x():
                check(bo.settle(lambda: in_session(bo), 90), "round %d: Bo is in the session again (%r, %r)"
                      % (attempt, capsule_label(bo), notice_words(bo)))
            asides = glob.glob(os.path.join(joined, "*", "replica-v1", "copy.db.damaged-*"))
            asides = [a for a in asides if not a.endswith(("-wal", "-shm", "-journal"))]
            check(len(asides) == attempt, "round %d: the cut copy is set aside, each kept (%r)" % (attempt, asides))
            check(not temp_copies(bo), "round %d: the join made the saved copy again, no other (%r)"
                  % (attempt, temp_copies(bo)))

            def once(who):
                rs = [r for r in replies(who) if kept[0] in r]
                return len(rs) == 1 and "Waiting to be sent" not in rs[0]

            check(open_thread(bo, "The cart icon overlaps"), "round %d: Bo's copy holds Cy's comment again" % attempt)
            for who in (ada, bo):
                check(desktop.poll(lambda: once(who), 30), "round %d: at %s, the reply came once (%r)"
                      % (attempt, who.name, [r for r in replies(who) if kept[0] in r]))
            queue_emptied(bo, kept)


def share_part(app, server, tmp):
    ada, envs = lamps_owner(tmp)
    silent = socket.socket()
    silent.bind(("127.0.0.1", 0))
    silent.listen(8)  # the kernel takes connections; nothing answers
    closing = socket.socket()
    closing.bind(("127.0.0.1", 0))
    closing.listen(8)

    def close_each():
        # Each connection closed as soon as it is taken, mid-handshake.
        with contextlib.suppress(OSError):
            while True:
                closing.accept()[0].close()

    threading.Thread(target=close_each, daemon=True).start()
    try:
        ada.start(app)
        open_project(ada, envs["repo"])
        at = server.link[len("tandrel://server/"):].split("?")[0]
        down, mute, cut = closed_port(), silent.getsockname()[1], closing.getsockname()[1]
        for port, want in ((down, "Couldn't share the project: Tandrel couldn't reach the server at 127.0.0.1:%d."),
                           (mute, "Couldn't share the project: The server at 127.0.0.1:%d took the connection but "
                                  "didn't answer within 20 s."),
                           (cut, "Couldn't share the project: The connection to the server at 127.0.0.1:%d closed "
                                 "before the project was shared.")):
            want = want % port + " " + STAYS_LOCAL
            with ada.x():
                check(ada.menu("Session", "Share Project…") == (True, ""), "Session › Share Project… is on")
                ada.fill("share-server-field", server.link.replace(at, "127.0.0.1:%d" % port))
                ada.fill("share-name-field", ada.name)
                ada.click(desktop.wait_for("Share", lambda: settled(ada.d, "share-project-go"), 10))
                check(ada.settle(lambda: notice_words(ada) == want, 60),
                      "the notice says %r (%r)" % (want, notice_words(ada)))
                check(ada.at("project-name") is not None and ada.at("session-people") is None,
                      "the project stays open and unshared")
                check(ada.logged("app: share 127.0.0.1:%d:" % port) >= 1, "the raw words go to the log")
    finally:
        silent.close()
        with contextlib.suppress(OSError):
            closing.shutdown(socket.SHUT_RDWR)
        closing.close()
        ada.end()


# --- layout ---------------------------------------------------------------------------


def tiled(p):
    """The panes the window tiles, by key, sorted."""
    return sorted(c["key"] for c in (p.at("tiles") or {}).get("children", [])
                  if c.get("key", "").startswith("pane-"))


def stored_panes(p):
    """The pane layout the project's app.json holds, None when it holds none."""
    for f in glob.glob(os.path.join(p.env["TANDREL_DATA_DIR"], "projects", "*", "app.json")):
        with contextlib.suppress(OSError, ValueError), open(f) as fh:
            return json.load(fh).get("panes")
    return None


def layout_part(app, tandrel, runs_script, appdrive, server, tmp):
    ada, shop = shop_owner(tmp, tandrel, runs_script)
    try:
        made = cy_comment(appdrive, ada.env, shop)
        check(made is not None, "Cy comments on the shop's first screen")
        frame = made[0] if made else ""
        ada.start(app)
        open_project(ada, shop)
        with ada.x():
            desktop.wait_for("the shop's map", lambda: desktop.settled_frames(ada.d), 90)
            for kind in ("tasks", "components", "plan"):
                ada.click(desktop.wait_for("the %s toggle" % kind, lambda: settled(ada.d, "toggle-" + kind), 20))
                check(ada.settle(lambda: ada.at("pane-" + kind) is not None, 20), "the %s pane opens" % kind)
        own = tiled(ada)
        check(len(own) == 4, "the project tiles its own four panes (%r)" % own)
        kept = desktop.poll(lambda: stored_panes(ada) if "plan" in json.dumps(stored_panes(ada)) else None, 20)
        check(kept is not None, "app.json holds the project's layout (%r)" % stored_panes(ada))

        # Shared twice, the second time after the project came back.
        for n in (1, 2):
            invite = shared.share(ada, server)
            check(invite.startswith("tandrel://join/"), "share %d: Ada shares the shop (%r)" % (n, invite))
            if not invite:
                return
            with ada.x():
                desktop.wait_for("the shared map", lambda: desktop.settled_frames(ada.d), 60)
                opened = desktop.click_pin(ada.d, ada.win, frame, 0.5, 0.6, lambda: ada.at("pane-ticket") is not None)
                check(opened, "share %d: Cy's pin opens its ticket beside the map (%r)" % (n, tiled(ada)))
                check(ada.menu("Session", "Leave Session") == (True, ""), "Session › Leave Session is on")
            open_project(ada, shop)
            with ada.x():
                check(ada.settle(lambda: tiled(ada) == own, 30),
                      "share %d: the project opens again with its own layout %r (%r)" % (n, own, tiled(ada)))
            check(stored_panes(ada) == kept,
                  "share %d: app.json still holds the project's layout (%r)" % (n, stored_panes(ada)))
    finally:
        ada.end()


# --- pictures -------------------------------------------------------------------------


def nodes(n):
    yield n
    for c in n.get("children", []):
        yield from nodes(c)


def picture_card(p, route):
    """The real pointer rested on the Screens row of route, from the window's
    far corner: whether its card shows with the screen's picture decoded."""
    with p.x():
        size = p.d.tree()[0]["bounds"]
        xdo("mousemove", "--window", p.win, int(size[2]) - 2, int(size[3]) - 2)
        p.settle(lambda: p.at("fw-tooltip") is None and p.at("screen-card-" + route) is None, 5)
        row = desktop.poll(lambda: settled(p.d, "screen-" + route), 20)
        check(row is not None, "Bo's Screens tab lists the row %s (%r)" % (
            route, [n["key"] for n in nodes(p.tree()) if n.get("key", "").startswith("screen-row-")]))
        if row is None:
            return False
        x, y = center(row)
        xdo("mousemove", "--window", p.win, x + 1, y)
        p.d.idle()
        xdo("mousemove", "--window", p.win, x, y)
        card = lambda: p.at("screen-card-" + route)  # noqa: E731
        check(p.settle(lambda: card() is not None, 5), "resting on %s shows its card" % route)
        picture = lambda: next((n for n in nodes(card() or {}) if n.get("kind") == "image"), None)  # noqa: E731
        return p.settle(lambda: picture() is not None and picture()["bounds"][2] > 0, 30)


def pictures_part(app, tandrel, runs_script, appdrive, server, tmp, second):
    ada, shop = shop_owner(tmp, tandrel, runs_script)
    bo = person(tmp, "Bo", second, desktop.environment)
    try:
        ada.start(app)
        bo.start(app)
        open_project(ada, shop)
        with ada.x():
            desktop.wait_for("the shop's map", lambda: desktop.settled_frames(ada.d), 90)
        invite = shared.share(ada, server)
        check(invite.startswith("tandrel://join/"), "Ada shares the shop and copies its invite link (%r)" % invite)
        if not invite:
            return
        check(shared.join_sheet(bo, invite) and shared.joined(bo), "Bo joins from Session › Join Session…")
        with bo.x():
            desktop.wait_for("the shared map", lambda: desktop.settled_frames(bo.d), 60)
            tab = desktop.wait_for("the Screens tab", lambda: settled(bo.d, "sidebar-tabs-1"), 20)
            bo.click(tab)
        for n in (1, 2):
            check(picture_card(bo, "cart"), "%d: Bo's card of /cart shows the screen's picture, decoded" % n)
    finally:
        ada.end()
        bo.end()


def main():
    app, tandrel, runs_script, room_server, appdrive, part = sys.argv[1:7]
    if desktop.skipped(("xdotool", "xclip", "xdpyinfo", "openssl", "node")):
        return 77
    with desktop.scratch("tandrel-session-") as tmp:
        try:
            with shared.room_server(room_server, tmp) as server, shared.x_server() as second:
                if part == "replies":
                    replies_part(app, tandrel, runs_script, appdrive, server, tmp, second)
                elif part == "rejoin":
                    rejoin_part(app, tandrel, runs_script, appdrive, server, tmp, second)
                elif part == "retrying":
                    retrying_part(app, tandrel, runs_script, appdrive, server, tmp, second)
                elif part == "cut":
                    cut_part(app, tandrel, runs_script, appdrive, server, tmp, second)
                elif part == "leave":
                    leave_part(app, tandrel, runs_script, appdrive, server, tmp, second)
                elif part == "damaged":
                    damaged_part(app, tandrel, runs_script, appdrive, server, tmp, second)
                elif part == "share":
                    share_part(app, server, tmp)
                elif part == "layout":
                    layout_part(app, tandrel, runs_script, appdrive, server, tmp)
                elif part == "ended":
                    ended_part(app, server, tmp, second)
                elif part == "pictures":
                    pictures_part(app, tandrel, runs_script, appdrive, server, tmp, second)
                else:
                    join_part(app, server, tmp, second)
        except desktop.NotInTime as e:
            check(False, str(e))
    return check.end()


if __name__ == "__main__":
    sys.exit(main())
