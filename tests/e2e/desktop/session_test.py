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
           reply waits in the thread, the session reads Ended, and once the
           server is back Bo joins again through the link from the ended
           session: the kept reply arrives once, before his newer one.
  join     Bo joins from invite links opened as another program opens them: a
           server that is down is named by its address, and its error leaves
           with the next link's sheet; in the session both project lines keep
           the name readable; a join to an unknown room fails and Join
           Session… is offered again; after the room's streams drop, Bo is
           still himself and Ada still the owner.

Usage: session_test.py PATH/TO/tandrel-app PATH/TO/tandrel PATH/TO/make_map_runs.py
       PATH/TO/room-server PATH/TO/tandrel-appdrive replies|rejoin|join"""
import os
import socket
import sqlite3
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ui"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drive import Checks, find, settled  # noqa: E402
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


def agent_reply(tandrel, appdrive, env, shop, words):
    """A comment by Cy on the shop's first screen, written through
    tandrel-appdrive, and a coding agent's reply on it through the official
    MCP client over `tandrel mcp`; whether both landed."""
    with sqlite3.connect("file:%s?mode=ro" % desktop.store_of(env["TANDREL_DATA_DIR"]), uri=True) as c:
        frame = c.execute("SELECT id FROM frames ORDER BY id LIMIT 1").fetchone()[0]
    made = desktop.comment_as(appdrive, env, shop, "Cy", frame, "The cart icon overlaps")
    if not made:
        return False
    script = os.path.join(desktop.ROOT, "tests", "e2e", "mcp_card.mjs")
    ran = subprocess.run(["node", script, tandrel, shop, "claude-code", made["id"], "reply:" + words], env=env,
                         capture_output=True, text=True, timeout=120)
    if ran.returncode != 0:
        print(ran.stdout, ran.stderr)
    return ran.returncode == 0


def replies_part(app, tandrel, runs_script, appdrive, server, tmp, second):
    envs = {}

    def shop_home(home):
        env, shop = desktop.shop_env(home, tandrel, runs_script)
        envs["shop"] = shop
        return env

    ada = person(tmp, "Ada", os.environ["DISPLAY"], shop_home)
    bo = person(tmp, "Bo", second, desktop.environment)
    try:
        check(agent_reply(tandrel, appdrive, ada.env, envs["shop"], "Looking into it"),
              "a coding agent replies on Cy's comment through tandrel mcp")
        ada.start(app)
        bo.start(app)
        open_project(ada, envs["shop"])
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


def join_part(app, server, tmp, second):
    name = "northwind-lamps"
    envs = {}

    def lamps_home(home):
        env = desktop.environment(home)
        repo, root = desktop.make_repo(home, name)
        desktop.remember(env, [(repo, name, root)])
        envs["repo"] = repo
        return env

    ada = person(tmp, "Ada", os.environ["DISPLAY"], lamps_home)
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


# --- rejoin ---------------------------------------------------------------------------


def capsule_label(p):
    return (p.at("session-capsule") or {}).get("label", "")


def rejoin_part(app, tandrel, runs_script, appdrive, server, tmp, second):
    envs = {}

    def shop_home(home):
        env, shop = desktop.shop_env(home, tandrel, runs_script)
        envs["shop"] = shop
        return env

    ada = person(tmp, "Ada", os.environ["DISPLAY"], shop_home)
    bo = person(tmp, "Bo", second, desktop.environment)
    relay = None
    try:
        check(agent_reply(tandrel, appdrive, ada.env, envs["shop"], "Looking into it"),
              "a coding agent replies on Cy's comment through tandrel mcp")
        ada.start(app)
        bo.start(app)
        open_project(ada, envs["shop"])
        with ada.x():
            desktop.wait_for("the shop's map", lambda: desktop.settled_frames(ada.d), 90)
        invite = shared.share(ada, server)
        check(invite.startswith("tandrel://join/"), "Ada shares the shop and copies its invite link (%r)" % invite)
        if not invite:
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

        # The server goes away; Bo's reply while it is retried waits, and says so.
        relay.cut()
        away = "Reply while the server is away"
        reply(bo, away)
        got = shown_reply(bo, away)
        check(got is not None and "Waiting to be sent" in got,
              "before Ended, Bo's reply shows in the thread as waiting to be sent (%r)" % got)
        with bo.x():
            check(bo.settle(lambda: capsule_label(bo).endswith(", Ended"), 60),
                  "Bo's session reads Ended (%r)" % capsule_label(bo))
        got = shown_reply(bo, away)
        check(got is not None and "Waiting to be sent" in got, "after Ended the reply still waits (%r)" % got)

        # The server is back at its address; Bo joins again from the ended
        # session through the link, once.
        relay.open()
        check(join_from_link(app, bo, link), "the link opened from outside waits in Bo's join sheet for Join")
        with bo.x():
            check(bo.settle(lambda: bo.at("session-people") is not None and
                            not capsule_label(bo).endswith(", Ended"), 90),
                  "Bo is in the session again (%r)" % capsule_label(bo))
            desktop.wait_for("the shared map", lambda: desktop.settled_frames(bo.d), 60)
        check(open_thread(bo, "The cart icon overlaps"), "Bo opens Cy's comment again")
        reply(bo, "Newer reply")
        for who in (ada, bo):
            if who is ada:
                check(open_thread(ada, "The cart icon overlaps"), "Ada opens Cy's comment")
            got = desktop.poll(lambda: [r for r in replies(who) if "Newer reply" in r and "Waiting" not in r], 30)
            said = [r for r in replies(who) if away in r or "Newer reply" in r]
            order = [away if away in r else "Newer reply" for r in said]
            check(got and order == [away, "Newer reply"] and not any("Waiting to be sent" in r for r in said),
                  "at %s, the kept reply came once, before the newer one (%r)" % (who.name, said))
    finally:
        if relay:
            relay.cut()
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
                else:
                    join_part(app, server, tmp, second)
        except desktop.NotInTime as e:
            check(False, str(e))
    return check.end()


if __name__ == "__main__":
    sys.exit(main())
